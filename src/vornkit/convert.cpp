// vornkit convert: scripts rewritten from Shift_JIS to UTF-8 or back, all or none.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "project/files.h"
#include "project/scripts.h"
#include "vornkit/subcommand.h"

namespace {

// A script above 0x7FFFFFFF bytes makes readWholeFile throw, and it is reported as an unreadable
// file.
constexpr size_t kLargestScript = 0x7FFFFFFF;

// Filled by the options in setupConvert; to holds the --to name as typed.
struct ConvertOptions {
    std::vector<std::string> paths;
    std::string to;
};

int runConvert(const ConvertOptions& o) {
    // The --to value has already passed sourceEncodingCheck at parse time, so the lookup is
    // dereferenced without a test.
    SourceEncoding to = *sourceEncodingNamed(o.to);
    std::vector<std::string> failures;
    std::vector<std::string> scripts = collectScripts(o.paths, &failures);
    // Every script is converted before any is written: one that cannot be leaves them all
    // as they are.
    bool unusable = !failures.empty();
    // Holds one entry per script read, in the same order, so converted[i] belongs to scripts[i]
    // when the writing loop runs; a script whose conversion reported an error still adds its bytes
    // here.
    std::vector<std::string> converted;
    for (const std::string& path : scripts) {
        try {
            Converted c = convertScript(readWholeFile(path, kLargestScript), to);
            // An error with a line is given through problemLine, with the column serving as both
            // start and end; one without a line becomes "path: error".
            if (!c.error.empty())
                failures.push_back(c.line ? problemLine(path, {c.line, c.column, c.column, c.error}) : path + ": " + c.error);
            converted.push_back(std::move(c.bytes));
        } catch (const FileError& e) {
            failures.push_back(path + ": " + e.what());
            // A file that cannot be read turns the exit status into a usage error, as a path
            // collectScripts could not read does.
            unusable = true;
        }
    }
    for (const std::string& line : failures) std::fprintf(stderr, "%s\n", line.c_str());
    if (!failures.empty()) {
        std::fprintf(stderr, "vornkit convert: nothing was written\n");
        // Any failure means nothing is written: status 2 when some file could not be read, else 1
        // for scripts that could not be converted.
        return unusable ? EXIT_USAGE : EXIT_BAD_INPUT;
    }
    for (size_t i = 0; i < scripts.size(); i++) {
        // Files are written one by one; a failure stops at that script, so those before it are
        // already rewritten and those after it are not.
        std::string why = writeOutputFile(scripts[i], converted[i]);
        if (!why.empty()) {
            std::fprintf(stderr, "%s: cannot write: %s\n", scripts[i].c_str(), why.c_str());
            return EXIT_USAGE;
        }
    }
    return finishOutput("vornkit convert", EXIT_OK);
}

}  // namespace

SubcommandRun setupConvert(CLI::App* app) {
    auto o = std::make_shared<ConvertOptions>();
    app->add_option("PATH", o->paths, "Script, or folder whose *.src files are converted")->required()->type_name("");
    app->add_option("--to", o->to, "The encoding to save them in: utf-8 or shift_jis (from the other one)")
        ->required()
        ->check(sourceEncodingCheck())
        ->type_name("NAME");
    app->footer(
        "Each script is rewritten in place (atomically, keeping its mode). A character with no\n"
        "form in the target, bytes that are not in the source encoding, or a script already in\n"
        "the target leave every script untouched. Set the project's encoding in vorn.toml to\n"
        "match afterwards.\n"
        "Exit status: 0 converted; 1 a script that cannot be converted (nothing was written);\n"
        "2 a usage error, or a file that cannot be read or written.");
    // The options sit in a shared_ptr captured by the returned callable, so what parsing fills is
    // still alive when the run reads it.
    return [o] { return runConvert(*o); };
}
