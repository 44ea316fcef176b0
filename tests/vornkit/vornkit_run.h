// Running the built vornkit as a user would, and the shape of its failures.
#pragma once
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// Runs vornkit with its standard input, output and error on a pseudo-terminal; what the
// terminal shows, its CR LF line ends back to LF. `env` sets "NAME=VALUE" and unsets "NAME".
inline std::string runOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                                 const std::vector<std::string>& env) {
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return "forkpty failed";
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                ::unsetenv(e.c_str());
            else
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> argv = {const_cast<char*>("vornkit")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VORNKIT_BINARY, argv.data());
        ::_exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the child has gone
        out.append(buf, size_t(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string lf;
    for (char c : out)
        if (c != '\r') lf += c;
    return lf;
}
