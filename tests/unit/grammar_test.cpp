// The generated automaton: the grammar's size and its single, expected conflict.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// 165 states: the 152 of the grammar without error rules, and 13 that checking every error
// adds, each reached by the error token or by a token the error rules stand in for: after
// the error token between functions, in a function's header (2), in a statement (3), for a
// do's missing while, and for a statement's ';', a condition's ')' and a case's ':' as
// read or missing (6). The error rules bring no conflict.
TEST(GrammarAutomaton, Has165StatesAndOnlyTheDanglingElseConflict) {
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
    // States 0 to 164, the accepting state reached by shifting the end of input included.
    EXPECT_EQ(165, count);
    EXPECT_EQ(164, last);
    ASSERT_EQ(1u, conflicts.size());
    EXPECT_EQ("1 shift/reduce", conflicts[0]);
}

}  // namespace
