#include "vornkit/subcommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int outputError = 0;  // the reason of the first write to standard output that failed

}  // namespace

void printOut(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && !outputError) outputError = errno;
}

int finishOutput(const std::string& who, int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 && !outputError) outputError = errno;
    if (!outputError && !std::ferror(stdout)) return status;
    // A write that failed out of sight, in a stream of many, leaves no reason behind.
    std::string reason = outputError ? std::string(": ") + std::strerror(outputError) : "";
    std::fprintf(stderr, "%s: cannot write to standard output%s\n", who.c_str(), reason.c_str());
    return EXIT_USAGE;
}
