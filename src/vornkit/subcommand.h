// vornkit's subcommands. Each one lives in its own folder and is one line of the table
// below: its name, its one-line description, and a function that adds its options to the
// CLI::App it is given and returns what runs it (the result is the exit status).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "project/settings.h"

namespace CLI {
class App;
class Validator;
}

using SubcommandRun = std::function<int()>;

#define VORNKIT_SUBCOMMANDS(X)                                                        \
    X("build", "Compile one script to a module at a path of your choosing", setupBuild)  \
    X("check", "Report every error and warning of many scripts", setupCheck)            \
    X("convert", "Rewrite scripts from Shift_JIS to UTF-8 or back", setupConvert)       \
    X("dump", "Show a module's header, code and strings", setupDump)                   \
    X("lsp", "Serve editors over the language server protocol on stdin/stdout", setupLsp)  \
    X("play", "Play a module or script in the terminal, or explore every branch", setupPlay)  \
    X("stats", "Count the strings, characters and words of many scripts", setupStats)         \
    X("strings", "Export every string of many scripts for translators", setupStrings)

#define VORNKIT_DECLARE_SETUP(name, description, setup) SubcommandRun setup(CLI::App* app);
VORNKIT_SUBCOMMANDS(VORNKIT_DECLARE_SETUP)
#undef VORNKIT_DECLARE_SETUP

// Exit statuses shared by every subcommand.
enum ExitStatus { EXIT_OK = 0, EXIT_BAD_INPUT = 1, EXIT_USAGE = 2 };

// Standard output, written and checked the same way by every subcommand. printOut keeps the
// reason of the first write that fails; finishOutput flushes and, when anything written to
// standard output (by printOut or otherwise) was lost, says so in one line on standard
// error ("WHO: cannot write to standard output: REASON") and gives EXIT_USAGE, else
// `status`.
void printOut(std::string_view text);
int finishOutput(const std::string& who, int status);

// --source-encoding utf-8|shift_jis: how every script named is saved, over vorn.toml.
void addSourceEncodingOption(CLI::App* app, std::optional<SourceEncoding>& encoding);
// Accepts an encoding's name as vorn.toml does.
CLI::Validator sourceEncodingCheck();
