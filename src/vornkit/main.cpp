// vornkit: tools around the compiler, one subcommand each, in the manner of git.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "vornkit/subcommand.h"

namespace {

struct Entry {
    const char* name;
    const char* description;
    SubcommandRun (*setup)(CLI::App*);
};

const Entry kSubcommands[] = {
#define VORNKIT_ENTRY(name, description, setup) {name, description, setup},
    VORNKIT_SUBCOMMANDS(VORNKIT_ENTRY)
#undef VORNKIT_ENTRY
};

// One line, naming the subcommand the words were meant for.
int usageError(const std::string& who, const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", who.c_str(), message.c_str(), who.c_str());
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    // A write beyond the file-size limit fails like any other (File too large), so that the
    // run ends with its one line and leaves no temporary file, rather than being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app("Tools for vorn scripts and the modules the compiler writes.", "vornkit");
    app.set_version_flag("--version", "vornkit " VORN_VERSION);
    app.require_subcommand(0, 1);
    std::vector<std::pair<CLI::App*, SubcommandRun>> subcommands;
    for (const Entry& e : kSubcommands) {
        CLI::App* sub = app.add_subcommand(e.name, e.description);
        subcommands.emplace_back(sub, e.setup(sub));
    }
    auto who = [&] {  // as a message names the subcommand the words were meant for
        std::string name = "vornkit";
        for (const auto& s : subcommands)
            if (s.first->parsed()) name += " " + s.first->get_name();
        return name;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help and --version: printed, exit 0
        std::ostringstream text;  // printed as every subcommand prints, failures checked
        int status = app.exit(e, text);
        printOut(text.str());
        return finishOutput(who(), status);
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        if (who() == "vornkit" && argc > 1 && argv[1][0] != '-')
            message = std::string(argv[1]) + " is not a subcommand";
        return usageError(who(), message);
    }
    for (const auto& s : subcommands)
        if (s.first->parsed()) return s.second();
    return usageError("vornkit", "a subcommand is required");
}
