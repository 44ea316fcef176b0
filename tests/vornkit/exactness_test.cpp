// The dump reads back every module the compiler writes: for the example scripts and the
// scripts of the case tables, in every option set, the dump's instruction lines are the
// lines of the compiler's code listing (-d), the label marks aside.
#include <gtest/gtest.h>

#include <sstream>

#include "support/process.h"
#include "vornkit/programs.h"
#include "vornkit/vornkit_run.h"

namespace {

std::vector<Program> programs() {
    std::vector<Program> all = examplePrograms();
    for (Program& p : casePrograms()) all.push_back(std::move(p));
    return all;
}

// "%c%5d: ...": a mark, the position right-aligned, a colon and a blank.
bool isInstructionLine(const std::string& line) {
    if (line.empty() || (line[0] != ' ' && line[0] != '>')) return false;
    size_t digits = line.find_first_not_of(' ', 1);
    size_t colon = line.find_first_not_of("0123456789", digits);
    return digits != std::string::npos && colon != digits && colon != std::string::npos &&
           line.compare(colon, 2, ": ") == 0;
}

// Instruction lines without their first character, the label mark.
std::vector<std::string> instructionLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (isInstructionLine(line)) lines.push_back(line.substr(1));
    return lines;
}

class Exactness : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Exactness, DumpListsTheCodeAsTheCodeListingDoes) {
    static const std::vector<Program> all = programs();
    for (const Program& p : all) {
        SCOPED_TRACE(p.where);
        TempDir dir;
        for (const auto& f : p.files) dir.write(f.first, f.second);
        std::vector<std::string> args = GetParam();
        args.push_back("-d");
        args.push_back(p.source);
        RunOptions o;
        o.cwd = dir.path();
        // Thousands of runs: the sanitizer build skips the leak check at each exit here,
        // which the other tests of both programs keep.
        o.env = {"ASAN_OPTIONS=detect_leaks=0"};
        RunResult compiled = runVorn("vorn_d", args, o);
        ASSERT_FALSE(compiled.signaled);
        if (p.compiles) {
            ASSERT_EQ(0, compiled.status) << compiled.err;
        }
        if (compiled.status != 0) continue;  // scripts of error cases
        std::string base = p.source.substr(0, p.source.size() - 4);
        RunResult dump = runVornkit({"dump", base + ".bin"}, o);
        ASSERT_EQ(0, dump.status) << dump.err;
        std::vector<std::string> listed = instructionLines(dir.read(base + ".lsd"));
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed, instructionLines(dump.out));
    }
}

INSTANTIATE_TEST_SUITE_P(OptionSets, Exactness, ::testing::ValuesIn(moduleOptionSets()),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             std::string name = "plain";
                             for (const std::string& o : info.param) name += "_" + o.substr(1);
                             return name;
                         });

}  // namespace
