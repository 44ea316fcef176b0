// Inputs that once made the compiler fail under the fuzzer: each must now end in a
// module or in exactly one error line.
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

const char kRestrictedUsage[] =
    "Usage: vorn [option] <file>\n"
    "Option:\n"
    "  -V                display version\n";

TEST(FuzzRegressions, TheCorpusIsThere) { EXPECT_GT(corpusInputs(VORN_FUZZ_CORPUS).size(), 20u) << VORN_FUZZ_CORPUS; }

TEST(FuzzRegressions, EveryInputEndsInAModuleOrOneErrorLine) {
    for (const std::string& input : corpusInputs(VORN_FUZZ_CORPUS)) {
        SCOPED_TRACE(input);
        TempDir scratch;
        RunOptions opts;
        // A leak check at each of these thousand exits would cost minutes in the sanitizer
        // build; the in-process replay below checks every input for leaks in one run.
        opts.env = {"VORN_FUZZ_TMP=" + scratch.path(), "ASAN_OPTIONS=detect_leaks=0"};
        RunResult r = runProgram(VORN_FUZZ_REPLAY, "vorn_fuzz", {input}, opts);
        ASSERT_FALSE(r.signaled) << "signal " << r.status - 128 << "\n" << r.err;
        if (r.status == 0) {
            EXPECT_EQ("", r.err);
        } else if (r.err != kRestrictedUsage) {  // option letters given to the restricted name
            EXPECT_EQ(1, r.status) << r.err;
            ASSERT_FALSE(r.err.empty());
            EXPECT_EQ(0u, r.err.rfind("prog.src: ", 0)) << r.err;
            EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "not one line: " << r.err;
        }
        EXPECT_TRUE(listFolder(scratch.path()).empty()) << "scratch folder left behind";
    }
}

// The library's own target keeps its promises on every input (it aborts when one fails).
TEST(FuzzRegressions, EveryInputKeepsTheLibrarysPromises) {
    RunResult r = runProgram(VORN_LIBFUZZ_REPLAY, "vorn_libfuzz_replay", corpusInputs(VORN_FUZZ_CORPUS), RunOptions());
    EXPECT_FALSE(r.signaled) << "signal " << r.status - 128 << "\n" << r.err;
    EXPECT_EQ(0, r.status) << r.err;
}

}  // namespace
