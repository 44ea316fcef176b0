// Runs the cases of play.vcase: scripts and modules, played off a terminal, and exactly
// what the player shows, reports and writes.
#include <gtest/gtest.h>

#include <sstream>

#include "support/case_file.h"
#include "support/module_reader.h"
#include "support/process.h"
#include "vornkit/vornkit_run.h"

namespace {

// Definitions written as bltin.def into every case's folder; a case's own "file" section named
// bltin.def is written later and replaces them.
const char kBuiltins[] = "ask         v\nchoose      ...\nwait        v\nsound       -\n";

// Splits on whitespace only, with no quoting: "-b  prog.src" gives {"-b", "prog.src"}, and an
// empty string gives no words.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

class PlayTable : public ::testing::TestWithParam<CaseSpec> {};

TEST_P(PlayTable, Output) {
    const CaseSpec& c = GetParam();
    SCOPED_TRACE(c.source + ": " + c.name);
    TempDir dir;
    dir.write("bltin.def", kBuiltins);
    bool expectStderr = false;
    int status = -1;
    // Files and modules are written before any compile step runs, so compile sections can name
    // them; a later status section overrides an earlier one.
    for (const CaseSection& s : c.sections) {
        if (s.kind == "file") dir.write(s.name, s.content);
        if (s.kind == "module") dir.write(s.name, sealModule(parseHex(s.content)));
        if (s.kind == "stderr") expectStderr = true;
        if (s.kind == "status") status = std::stoi(s.name);
    }
    RunOptions o;
    o.cwd = dir.path();
    for (const CaseSection& s : c.sections)
        if (s.kind == "compile") {
            RunResult r = runVorn("vorn_d", words(s.content), o);
            ASSERT_EQ(0, r.status) << r.err;
        }
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "play");
    RunResult r = runVornkit(args, o);
    ASSERT_FALSE(r.signaled) << r.err;
    // An explicit status wins; otherwise a stderr section means exit 1 and no stderr section means
    // exit 0.
    EXPECT_EQ(status >= 0 ? status : expectStderr ? 1 : 0, r.status);
    std::string out, err;
    // A missing stdout or stderr section means that stream must be empty.
    for (const CaseSection& s : c.sections) {
        if (s.kind == "stdout") out = s.content;
        if (s.kind == "stderr") err = s.content;
    }
    EXPECT_EQ(out, r.out);
    EXPECT_EQ(err, r.err);
    // Each "out" section names a file the player must have written with exactly that content.
    for (const CaseSection& s : c.sections)
        if (s.kind == "out") {
            SCOPED_TRACE("section at line " + std::to_string(s.line));
            ASSERT_TRUE(dir.exists(s.name));
            EXPECT_EQ(s.content, dir.read(s.name));
        }
}

INSTANTIATE_TEST_SUITE_P(Play, PlayTable, ::testing::ValuesIn(loadCaseFile(VORNKIT_PLAY_TABLE)),
                         [](const ::testing::TestParamInfo<CaseSpec>& info) {
                             return caseTestName(info.param);
                         });

}  // namespace
