// Runs the cases of dump.vcase: modules, compiled or written byte by byte, and the exact
// text, JSON or error line vornkit dump gives for them.
#include <gtest/gtest.h>

#include <sstream>

#include "support/case_file.h"
#include "support/module_reader.h"
#include "support/process.h"
#include "vornkit/vornkit_run.h"

namespace {

// Splits on whitespace with no quoting, e.g. "prog.bin --json" gives two words, so a dump argument
// cannot contain a blank.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

class DumpTable : public ::testing::TestWithParam<CaseSpec> {};

TEST_P(DumpTable, Output) {
    const CaseSpec& c = GetParam();
    SCOPED_TRACE(c.source + ": " + c.name);
    TempDir dir;
    // compile is set when any file ends in .src; bltin is set when the case writes bltin.def
    // itself.
    bool compile = false, bltin = false, expectStderr = false;
    // The default dump target is prog.bin; a dump section replaces the whole argument list.
    std::vector<std::string> dumpArgs = {"prog.bin"};
    for (const CaseSection& s : c.sections) {
        if (s.kind == "file") {
            dir.write(s.name, s.content);
            // The size() > 4 test stops substr from going out of range on short names and means a
            // file named just .src does not count.
            compile |= s.name.size() > 4 && s.name.substr(s.name.size() - 4) == ".src";
            bltin |= s.name == "bltin.def";
        }
        if (s.kind == "hex") dir.write(s.name, parseHex(s.content));
        // A module section is parsed like a hex section, then passed through sealModule before it
        // is written.
        if (s.kind == "module") dir.write(s.name, sealModule(parseHex(s.content)));
        if (s.kind == "dump") dumpArgs = words(s.content);
        if (s.kind == "stderr") expectStderr = true;
    }
    // Compiling runs the case's own program and arguments, which must succeed before anything is
    // dumped; a missing bltin.def is written empty.
    if (compile) {
        if (!bltin) dir.write("bltin.def", "");
        RunOptions o;
        o.cwd = dir.path();
        RunResult r = runVorn(c.argv0, c.args, o);
        ASSERT_EQ(0, r.status) << r.err;
    }

    // A stderr section makes 1 the default status; a status section read in the loop below
    // overrides it in any order.
    int status = expectStderr ? 1 : 0;
    std::string err;
    for (const CaseSection& s : c.sections) {
        if (s.kind == "status") status = std::stoi(s.name);
        if (s.kind == "stderr") err = s.content;
    }
    RunOptions o;
    o.cwd = dir.path();
    // The text run happens even without a stdout section, so status and standard error are checked
    // for every case.
    dumpArgs.insert(dumpArgs.begin(), "dump");
    RunResult text = runVornkit(dumpArgs, o);
    ASSERT_FALSE(text.signaled) << text.err;
    EXPECT_EQ(status, text.status);
    EXPECT_EQ(err, text.err);
    for (const CaseSection& s : c.sections) {
        SCOPED_TRACE("section at line " + std::to_string(s.line));
        if (s.kind == "stdout") {
            EXPECT_EQ(s.content, text.out);
        }
        if (s.kind == "json") {
            std::vector<std::string> args = dumpArgs;
            // --json goes right after dump, ahead of the case's arguments.
            args.insert(args.begin() + 1, "--json");
            RunResult json = runVornkit(args, o);
            EXPECT_EQ(status, json.status);
            EXPECT_EQ(err, json.err);
            EXPECT_EQ(s.content, json.out);
        }
    }
    if (expectStderr) {
        // An error case must print nothing to standard output.
        EXPECT_EQ("", text.out);
    }
}

// One test per case in the file VORNKIT_DUMP_TABLE names, each named by caseTestName.
INSTANTIATE_TEST_SUITE_P(Dump, DumpTable, ::testing::ValuesIn(loadCaseFile(VORNKIT_DUMP_TABLE)),
                         [](const ::testing::TestParamInfo<CaseSpec>& info) {
                             return caseTestName(info.param);
                         });

}  // namespace
