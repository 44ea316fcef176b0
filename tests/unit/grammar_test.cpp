// The generated automaton: the grammar's size and its single, expected conflict.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

TEST(GrammarAutomaton, Has169StatesAndOnlyTheDanglingElseConflict) {
    std::ifstream in(VORN_PARSER_REPORT);
    ASSERT_TRUE(in) << VORN_PARSER_REPORT;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string report = ss.str();
    std::regex state("\nState ([0-9]+)\n");
    int last = -1, count = 0;
    for (auto it = std::sregex_iterator(report.begin(), report.end(), state); it != std::sregex_iterator(); ++it) {
        last = std::stoi((*it)[1]);
        count++;
    }
    // States 0 to 168, the accepting state reached by shifting the end of input included.
    EXPECT_EQ(169, count);
    EXPECT_EQ(168, last);
    std::regex conflicts("State [0-9]+ conflicts: (.*)\n");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(report.begin(), report.end(), conflicts); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("1 shift/reduce", found[0]);
}

}  // namespace
