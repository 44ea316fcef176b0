// Inputs that once made the compiler fail under the fuzzer: each must now end in a
// module or in exactly one error line.
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

TEST(FuzzRegressions, EveryInputEndsInAModuleOrOneErrorLine) {
    std::vector<std::string> inputs = listFolder(VORN_FUZZ_CORPUS);
    for (const std::string& name : inputs) {
        if (name == "README.md") continue;
        SCOPED_TRACE(name);
        TempDir scratch;
        RunOptions opts;
        opts.env = {"VORN_FUZZ_TMP=" + scratch.path()};
        RunResult r = runProgram(VORN_FUZZ_REPLAY, "vorn_fuzz", {std::string(VORN_FUZZ_CORPUS) + "/" + name}, opts);
        ASSERT_FALSE(r.signaled) << "signal " << r.status - 128 << "\n" << r.err;
        if (r.status == 0) {
            EXPECT_EQ("", r.err);
        } else {
            EXPECT_EQ(1, r.status) << r.err;
            ASSERT_FALSE(r.err.empty());
            EXPECT_EQ(0u, r.err.rfind("prog.src: ", 0)) << r.err;
            EXPECT_EQ('\n', r.err.back());
        }
        EXPECT_TRUE(listFolder(scratch.path()).empty()) << "scratch folder left behind";
    }
}

}  // namespace
