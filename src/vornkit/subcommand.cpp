#include "vornkit/subcommand.h"

#include <CLI/CLI.hpp>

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

void addSourceEncodingOption(CLI::App* app, std::optional<SourceEncoding>& encoding) {
    app->add_option_function<std::string>(
           "--source-encoding", [&encoding](const std::string& name) { encoding = sourceEncodingNamed(name); },
           "How the scripts are saved: utf-8 or shift_jis (default: vorn.toml's [scripts] encoding, else shift_jis)")
        ->check(sourceEncodingCheck())
        ->type_name("NAME");
}

CLI::Validator sourceEncodingCheck() {
    return CLI::Validator(
        [](const std::string& name) {
            return sourceEncodingNamed(name) ? std::string() : "must be utf-8 or shift_jis, not \"" + name + "\"";
        },
        "", "");
}
