// vornkit lsp: the language server, speaking over stdin and stdout.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "lsp/server.h"
#include "vornkit/subcommand.h"

namespace {

size_t readStdin(char* buf, size_t capacity) {
    for (;;) {
        ssize_t n = ::read(0, buf, capacity);
        if (n >= 0) return size_t(n);
        if (errno != EINTR) return 0;
    }
}

// A client that went away leaves nobody to tell: the rest is dropped until the input ends.
void writeStdout(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(1, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

}  // namespace

SubcommandRun setupLsp(CLI::App* app) {
    app->add_flag("--stdio", "Talk over stdin and stdout (the only way; accepted for clients that pass it)");
    app->footer(
        "Started by an editor, not by hand. initializationOptions: \"encoding\" (of script files, default "
        "shiftjis), \"bltinDef\" (the built-in table for every script, else the nearest bltin.def above "
        "each script, else the workspace's), \"debounceMs\" (the wait after a change before checking, "
        "default 150).");
    return [] {
        std::signal(SIGPIPE, SIG_IGN);
        lsp::MessageReader in(readStdin);
        lsp::MessageWriter out(writeStdout);
        lsp::Server server(out);
        return server.run(in);
    };
}
