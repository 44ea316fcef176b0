// The generated automaton: the grammar's size and its single, expected conflict.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(GrammarAutomaton, Has152StatesAndOnlyTheDanglingElseConflict) {
    std::ifstream in(VORN_PARSER_REPORT);
    ASSERT_TRUE(in) << VORN_PARSER_REPORT;
    int last = -1, count = 0;
    std::vector<std::string> conflicts;
    const std::string statePrefix = "State ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(statePrefix, 0) != 0) continue;
        size_t colon = line.find(" conflicts: ");
        if (colon != std::string::npos) {
            conflicts.push_back(line.substr(colon + 12));
        } else {
            last = std::stoi(line.substr(statePrefix.size()));
            count++;
        }
    }
    // States 0 to 151, the accepting state reached by shifting the end of input included.
    EXPECT_EQ(152, count);
    EXPECT_EQ(151, last);
    ASSERT_EQ(1u, conflicts.size());
    EXPECT_EQ("1 shift/reduce", conflicts[0]);
}

}  // namespace
