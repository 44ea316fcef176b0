// vornkit's command line: help and version on standard output with exit 0; every usage
// error one line on standard error with exit 2.
#include <gtest/gtest.h>

#include "vornkit/vornkit_run.h"

namespace {

// Each help request must exit 0 with nothing on standard error.
TEST(Cli, HelpAndVersion) {
    const struct {
        std::vector<std::string> args;
        // Checked with find, so each text may appear anywhere and in any order.
        std::vector<std::string> shows;  // texts the output holds
    } cases[] = {
        {{"--help"}, {"Usage: vornkit", "check", "dump", "lsp", "--version"}},
        {{"-h"}, {"Usage: vornkit", "dump"}},
        {{"dump", "--help"}, {"Usage: vornkit dump", "MODULE", "--json", "--force", "--bltin"}},
        {{"dump", "prog.bin", "--help"}, {"Usage: vornkit dump"}},
        {{"check", "--help"},
         {"Usage: vornkit check", "PATH", "--format", "--bltin", "-W", "unreachable", "empty-body", "--werror", "-j",
          "--full", "Exit status"}},
        {{"lsp", "--help"}, {"Usage: vornkit lsp", "--stdio", "encoding", "bltinDef"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // runVornkit is called without RunOptions here, since no case reads a file.
        RunResult r = runVornkit(c.args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        for (const std::string& text : c.shows) EXPECT_NE(std::string::npos, r.out.find(text)) << text;
    }
    // The version line is exact; VORN_VERSION must be a string literal, since it is joined to the
    // others at compile time.
    RunResult v = runVornkit({"--version"});
    EXPECT_EQ(0, v.status);
    EXPECT_EQ("vornkit " VORN_VERSION "\n", v.out);
}

// Every message has the form "vornkit[ SUB]: reason (see vornkit[ SUB] --help)", pointing at the
// help of the subcommand that failed.
TEST(Cli, UsageErrorsAreOneLineAndExitTwo) {
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{}, "vornkit: a subcommand is required (see vornkit --help)\n"},
        {{"undump", "prog.bin"}, "vornkit: undump is not a subcommand (see vornkit --help)\n"},
        {{"--bogus"}, "vornkit: The following argument was not expected: --bogus (see vornkit --help)\n"},
        {{"dump"}, "vornkit dump: MODULE is required (see vornkit dump --help)\n"},
        {{"dump", "a.bin", "b.bin"},
         "vornkit dump: The following argument was not expected: b.bin (see vornkit dump --help)\n"},
        {{"dump", "--jsn", "a.bin"},
         "vornkit dump: The following argument was not expected: --jsn (see vornkit dump --help)\n"},
        {{"dump", "a.bin", "--bltin"}, "vornkit dump: --bltin: 1 required FILE missing (see vornkit dump --help)\n"},
        {{"check"}, "vornkit check: PATH is required (see vornkit check --help)\n"},
        {{"check", "-W", "unreached", "a.src"},
         "vornkit check: -W: unknown warning \"unreached\" (known: all, unreachable, unused-label, unused-function, "
         "constant-condition, empty-body, encoding) (see vornkit check --help)\n"},
        {{"check", "-Wno-", "a.src"},
         "vornkit check: -W: unknown warning \"no-\" (known: all, unreachable, unused-label, unused-function, "
         "constant-condition, empty-body, encoding) (see vornkit check --help)\n"},
        {{"check", "--format", "xml", "a.src"},
         "vornkit check: --format: xml not in {gcc,json,sarif} (see vornkit check --help)\n"},
        {{"check", "-j", "0", "a.src"}, "vornkit check: -j: Value 0 not in range 1 to 1024 (see vornkit check --help)\n"},
        {{"check", "-b", "a.src"}, "vornkit check: -b requires --full (see vornkit check --help)\n"},
        {{"check", "-g", "a.src"}, "vornkit check: -g requires --full (see vornkit check --help)\n"},
        {{"lsp", "scene.src"}, "vornkit lsp: The following argument was not expected: scene.src (see vornkit lsp --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        RunResult r = runVornkit(c.args);
        // Status 2, exactly the one expected line on standard error, and nothing on standard
        // output.
        EXPECT_EQ(2, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
    }
}

}  // namespace
