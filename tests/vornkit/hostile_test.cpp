// Damaged modules and unreadable files. A module cut short or with a bit flipped ends in
// a dump or in one error line with exit 1, never in a crash or a hang; a file that cannot
// be read is exit 2.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.h"
#include "vornkit/vornkit_run.h"

namespace {

// Either a dump (exit 0, nothing on standard error; with --json one object naming the
// module) or one error line with exit 1.
void expectDumpOrOneLine(const RunResult& r, const std::string& file, bool json = false) {
    ASSERT_FALSE(r.signaled) << "killed by signal " << r.status - 128 << "\n" << r.err;
    if (r.status == 0) {
        EXPECT_EQ("", r.err);
        if (json) {
            nlohmann::json dumped = nlohmann::json::parse(r.out, nullptr, false);
            ASSERT_TRUE(dumped.is_object()) << r.out.substr(0, 200);
            EXPECT_EQ(file, dumped.value("module", ""));
        } else {
            EXPECT_EQ(0u, r.out.rfind(file + "\n", 0)) << r.out.substr(0, 200);
        }
    } else {
        expectOneErrorLine(r, file, 1);
    }
}

// The menu example compiled with one option set, in a folder to damage it in.
class DamagedModule : public ::testing::TestWithParam<std::vector<std::string>> {
protected:
    void SetUp() override {
        for (const char* f : {"menu.src", "bltin.def"})
            dir.write(f, readFileBytes(std::string(VORN_EXAMPLES_DIR) + "/" + f));
        std::vector<std::string> args = GetParam();
        args.push_back("menu.src");
        RunResult r = runVorn("vorn_d", args, here());
        ASSERT_EQ(0, r.status) << r.err;
        module = dir.read("menu.bin");
        ASSERT_GT(module.size(), 100u);
    }

    RunOptions here() const {
        RunOptions o;
        o.cwd = dir.path();
        return o;
    }

    RunResult dump(const std::string& bytes, bool force) {
        dir.write("bad.bin", bytes);
        std::vector<std::string> args = {"dump", "bad.bin"};
        if (force) args.insert(args.begin() + 1, "--force");
        return runVornkit(args, here());
    }

    TempDir dir;
    std::string module;
};

// Forced reads of every cut and every flipped bit walk the reader's own checks; without
// --force a sample shows the header and CRC checks refusing each kind of damage.
bool sampled(size_t i) { return i < 32 || i % 7 == 0; }

TEST_P(DamagedModule, EveryTruncationIsRefusedAndForcedReadsStayWhole) {
    for (size_t n = 0; n < module.size(); n++) {
        SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
        std::string cut = module.substr(0, n);
        if (sampled(n)) expectOneErrorLine(dump(cut, false), "bad.bin", 1);
        expectDumpOrOneLine(dump(cut, true), "bad.bin");
    }
}

// CRC-32 catches every single-bit fault (and, through the xor chain, the two neighbouring
// faults one stored bit makes in an encoded module); past the CRC the reader's own checks
// hold the line.
TEST_P(DamagedModule, EveryBitFlipIsRefusedAndForcedReadsStayWhole) {
    for (size_t i = 0; i < module.size(); i++) {
        SCOPED_TRACE("bit " + std::to_string(i % 8) + " of byte " + std::to_string(i));
        std::string flipped = module;
        flipped[i] = char(flipped[i] ^ (1 << (i % 8)));
        if (sampled(i)) expectOneErrorLine(dump(flipped, false), "bad.bin", 1);
        expectDumpOrOneLine(dump(flipped, true), "bad.bin");
    }
}

INSTANTIATE_TEST_SUITE_P(Menu, DamagedModule,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-b", "-p", "-e", "-g"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             return info.param.empty() ? "plain" : "big_endian_pascal_encoded_lines";
                         });

// The reader and both renderers on every input in one process, with the fuzz target's own
// checks of what the reader gives (it aborts when one fails); in the sanitizer build this
// is the replay that runs under the sanitizers.
TEST(ModuleFuzzRegressions, EveryFindingKeepsTheReadersPromises) {
    std::vector<std::string> inputs = corpusInputs(VORNKIT_FUZZ_CORPUS);
    // A missing or emptied corpus would make this test pass without replaying anything.
    ASSERT_FALSE(inputs.empty()) << VORNKIT_FUZZ_CORPUS << " holds no inputs";
    RunResult r = runProgram(VORNKIT_MODULE_FUZZ_REPLAY, "vornkit_module_fuzz_replay", inputs, RunOptions());
    EXPECT_FALSE(r.signaled) << r.err;
    EXPECT_EQ(0, r.status) << r.err;
}

// The command line on every input: exit statuses and error lines. (Three short processes
// per input; the normal build runs it.)
TEST(ModuleFuzzRegressions, EveryFindingEndsInADumpOrOneErrorLine) {
    std::vector<std::string> inputs = corpusInputs(VORNKIT_FUZZ_CORPUS);
    // A missing or emptied corpus would make this test pass without replaying anything.
    ASSERT_FALSE(inputs.empty()) << VORNKIT_FUZZ_CORPUS << " holds no inputs";
    for (const std::string& input : inputs) {
        // Each named as given in its own folder, as a user names a module.
        const std::string name = input.substr(input.rfind('/') + 1);
        SCOPED_TRACE(name);
        RunOptions o;
        o.cwd = VORNKIT_FUZZ_CORPUS;
        expectDumpOrOneLine(runVornkit({"dump", name}, o), name);
        expectDumpOrOneLine(runVornkit({"dump", "--force", name}, o), name);
        expectDumpOrOneLine(runVornkit({"dump", "--force", "--json", name}, o), name, true);
    }
}

TEST(UnreadableFiles, AreExitTwoWithOneLine) {
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("folder.bin").c_str(), 0755));
    dir.write("empty.def", "");
    RunOptions o;
    o.cwd = dir.path();
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"dump", "missing.bin"}, "missing.bin: cannot read: No such file or directory\n"},
        {{"dump", "folder.bin"}, "folder.bin: cannot read: Is a directory\n"},
        {{"dump", "--bltin", "missing.def", "folder.bin"}, "missing.def: cannot read: No such file or directory\n"},
        {{"dump", "--bltin", "empty.def", "missing.bin"}, "missing.bin: cannot read: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        RunResult r = runVornkit(c.args, o);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
    }
}

TEST(UnreadableFiles, PermissionDeniedIsExitTwo) {
    TempDir dir;
    chmod(dir.path().c_str(), 0777);  // the run drops root to user nobody, who must enter
    if (std::string why = nobodyCannotWorkIn(dir.path()); !why.empty()) GTEST_SKIP() << why;
    dir.write("locked.bin", "any bytes");
    ASSERT_EQ(0, chmod(dir.file("locked.bin").c_str(), 0));
    RunOptions o;
    o.cwd = dir.path();
    o.asNobody = true;
    RunResult r = runVornkit({"dump", "locked.bin"}, o);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("locked.bin: cannot read: Permission denied\n", r.err);
}

// Standard output that cannot be written is status 2 with one line, for every subcommand
// that prints.
TEST(OutputFailure, IsExitTwoWithOneLine) {
    TempDir dir;
    for (const char* f : {"menu.src", "bltin.def"})
        dir.write(f, readFileBytes(std::string(VORN_EXAMPLES_DIR) + "/" + f));
    RunOptions o;
    o.cwd = dir.path();
    ASSERT_EQ(0, runVorn("vorn_d", {"menu.src"}, o).status);
    dir.write("hello.src", "main() { println(\"Hello.\"); }\n");
    o.stdoutPath = "/dev/full";
    const std::string full = ": cannot write to standard output: No space left on device\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"dump", "menu.bin"}, "vornkit dump" + full},
        {{"dump", "--json", "menu.bin"}, "vornkit dump" + full},
        {{"check", "--format", "json", "menu.src"}, "vornkit check" + full},
        {{"strings", "menu.src"}, "vornkit strings" + full},
        {{"stats", "menu.src"}, "vornkit stats" + full},
        {{"stats", "--json", "menu.src"}, "vornkit stats" + full},
        // The player writes as it goes: the reason is lost by the time it ends.
        {{"play", "hello.src"}, "vornkit play: cannot write to standard output\n"},
        {{"play", "--explore", "hello.src"}, "vornkit play" + full},
        {{"play", "--explore", "--json", "hello.src"}, "vornkit play" + full},
        {{"--version"}, "vornkit" + full},
        {{"stats", "--help"}, "vornkit stats" + full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        RunResult r = runVornkit(c.args, o);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ(c.err, r.err);
    }
}

}  // namespace
