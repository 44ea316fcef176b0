// Running the built vornkit as a user would, and the shape of its failures.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

inline RunResult runVornkit(const std::vector<std::string>& args, const RunOptions& opts = {}) {
    return runProgram(VORNKIT_BINARY, "vornkit", args, opts);
}

// A refused input: exit `status`, nothing on standard output, and exactly one line
// "FILE: message" on standard error.
inline void expectOneErrorLine(const RunResult& r, const std::string& file, int status) {
    ASSERT_FALSE(r.signaled) << "killed by signal " << r.status - 128 << "\n" << r.err;
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.rfind(file + ": ", 0)) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "more than one line: " << r.err;
}
