// vornkit check beyond the case table: the same output for any number of threads, and
// colour only on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/process.h"
#include "vornkit/vornkit_run.h"

namespace {

// Scripts that give errors in several functions, warnings of every kind, or nothing.
void writeManyScripts(const TempDir& dir, int count) {
    // Every script calls say; under this bltin.def, say(1, 2) is reported as too many arguments,
    // as the colour test below shows.
    dir.write("bltin.def", "say v\n");
    for (int i = 0; i < count; i++) {
        std::string n = std::to_string(i);
        std::string body;
        // i % 4 picks one of four scripts: 0 passes say two arguments and calls an undefined
        // nosuchN; 1 has a statement after return and a spareN function; 2 is clean; 3 defines
        // only helperN with a label.
        switch (i % 4) {
            case 0: body = "main() { say(" + n + ", 1); }\nf() { nosuch" + n + "(); }\n"; break;
            case 1: body = "main() { return; say(" + n + "); }\nspare" + n + "() { if (0) ; }\n"; break;
            case 2: body = "main() { say(" + n + "); }\n"; break;
            default: body = "helper" + n + "() { l: say(1); }\n"; break;
        }
        // Adding 1000 and dropping the first digit gives three digits with leading zeros, e.g. i =
        // 7 gives 1007, then 007, then s007.src, so the names sort in number order for counts
        // below 1000.
        std::string name = "s" + std::to_string(1000 + i).substr(1) + ".src";
        // Scripts whose i is a multiple of 3 (0, 3, 6, …) go into sub/, so the run has to walk
        // into a subfolder.
        dir.write(i % 3 ? name : "sub/" + name, body);
    }
}

TEST(Check, OutputIsTheSameForEveryNumberOfThreads) {
    TempDir dir;
    // sub is made before any script is written into it.
    ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
    writeManyScripts(dir, 120);
    RunOptions o;
    o.cwd = dir.path();
    for (const char* format : {"gcc", "json", "sarif"}) {
        SCOPED_TRACE(format);
        // The single-thread run is the reference; the scripts hold errors, so exit status 1 is
        // expected.
        RunResult one = runVornkit({"check", "-j", "1", "--format", format, "."}, o);
        EXPECT_EQ(1, one.status) << one.err;
        EXPECT_EQ("", one.err);
        // Every script with something to say is in the output.
        EXPECT_NE(std::string::npos, one.out.find("nosuch0")) << one.out;
        EXPECT_NE(std::string::npos, one.out.find("helper119")) << one.out;
        for (const char* jobs : {"2", "8", "64"}) {
            RunResult many = runVornkit({"check", "-j", jobs, "--format", format, "."}, o);
            EXPECT_EQ(one.status, many.status) << jobs;
            EXPECT_EQ(one.err, many.err) << jobs;
            // Compared with == so that a failure prints only the job count, not two large outputs.
            EXPECT_TRUE(one.out == many.out) << "-j " << jobs << " differs from -j 1";
        }
    }
}

TEST(Check, ColourOnATerminalUnlessNoColor) {
    TempDir dir;
    dir.write("bltin.def", "say v\n");
    // say(1, 2) gives an error at column 10, and say(3) after return gives an unreachable warning
    // at column 29.
    dir.write("prog.src", "main() { say(1, 2); return; say(3); }\n");
    // The caret line has column − 1 spaces before the ^: 9 for column 10 and 28 for column 29.
    const std::string plain =
        "prog.src:1:10: error: too many arguments\n"
        "main() { say(1, 2); return; say(3); }\n"
        "         ^\n"
        "prog.src:1:29: warning: statement cannot be reached [-Wunreachable]\n"
        "main() { say(1, 2); return; say(3); }\n"
        "                            ^\n";
    // With a bare NO_COLOR entry the terminal run is expected in colour: a bold location, a red
    // error or magenta warning label, a bold message and a green caret, each reset with \033[0m.
    EXPECT_EQ(
        "\033[1mprog.src:1:10: \033[0m\033[1;31merror: \033[0m\033[1mtoo many arguments\033[0m\n"
        "main() { say(1, 2); return; say(3); }\n"
        "         \033[1;32m^\033[0m\n"
        "\033[1mprog.src:1:29: \033[0m\033[1;35mwarning: \033[0m\033[1mstatement cannot be reached "
        "[-Wunreachable]\033[0m\n"
        "main() { say(1, 2); return; say(3); }\n"
        "                            \033[1;32m^\033[0m\n",
        runOnTerminal({"check", "prog.src"}, dir.path(), {"NO_COLOR"}));
    // NO_COLOR set to a value turns colour off even on a terminal.
    EXPECT_EQ(plain, runOnTerminal({"check", "prog.src"}, dir.path(), {"NO_COLOR=1"}));
    // Not a terminal: no colour.
    RunOptions o;
    o.cwd = dir.path();
    EXPECT_EQ(plain, runVornkit({"check", "prog.src"}, o).out);
    // Only the gcc format is coloured.
    std::string json = runOnTerminal({"check", "--format", "json", "prog.src"}, dir.path(), {"NO_COLOR"});
    EXPECT_EQ(std::string::npos, json.find('\033')) << json;
}

}  // namespace
