// vornkit strings: every string unit of many scripts in one file for translators (PO,
// POT, CSV or JSON), or an existing PO file brought up to date with the scripts.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "project/files.h"
#include "strings/catalog.h"
#include "strings/units.h"
#include "vornkit/subcommand.h"

namespace {

// Filled by CLI11 during parsing and read by run; held in a shared_ptr so the closure returned at
// the end of setupStrings keeps it alive.
struct Options {
    std::vector<std::string> paths;
    StringsOptions strings;
    std::string format;
    std::string output;
    std::string update;
    std::string language;
};

// Prints the message after the command name on standard error and returns EXIT_USAGE, so callers
// can return it directly.
int usage(const std::string& message) {
    std::fprintf(stderr, "vornkit strings: %s\n", message.c_str());
    return EXIT_USAGE;
}

int run(const Options& o) {
    // An explicit --format wins, then --update means PO, then the output's extension; an extension
    // formatOfPath does not know, as in "-o out.txt", leaves the format empty and POT is used.
    std::optional<CatalogFormat> format;
    if (!o.format.empty()) format = formatNamed(o.format);
    else if (!o.update.empty()) format = CatalogFormat::Po;
    else if (!o.output.empty()) format = formatOfPath(o.output);
    if (!format) format = CatalogFormat::Pot;
    // Checked before any file is read, so "--update old.po --format csv" stops here.
    if (!o.update.empty() && *format != CatalogFormat::Po) return usage("--update merges into a PO file: --format po");

    Catalog old;
    if (!o.update.empty()) {
        std::string error;
        bool unreadable = false;
        std::optional<Catalog> read = readCatalogFile(o.update, CatalogFormat::Po, &error, &unreadable);
        // A file that cannot be read is a usage error (exit 2); a file that reads but is no PO
        // file exits 1 with the reader's message.
        if (!read && unreadable) return usage(error);
        if (!read) {  // as build --strings says it: the file and line, one line
            std::fprintf(stderr, "%s\n", error.c_str());
            return EXIT_BAD_INPUT;
        }
        old = std::move(*read);
    }

    StringsRun run = collectStrings(o.paths, o.strings);
    // Script errors are passed on as collected; the run goes on with the scripts that did compile.
    std::fwrite(run.errors.data(), 1, run.errors.size(), stderr);
    Catalog catalog = catalogOf(run.scripts);
    catalog.language = o.language;
    if (!o.update.empty()) {
        // A script left out would turn all its translations obsolete: nothing is written.
        if (run.failed) {
            std::fprintf(stderr, "vornkit strings: %s left as it was: not every script could be read\n",
                         o.update.c_str());
            // With --update a failed script means the old PO file is neither merged nor rewritten.
            return run.unusable ? EXIT_USAGE : EXIT_BAD_INPUT;
        }
        catalog = mergeCatalogs(std::move(catalog), std::move(old));
        // The merge prefers the old file's language, so --language is applied again to override
        // it.
        if (!o.language.empty()) catalog.language = o.language;
    }
    std::string text = writeCatalog(catalog, *format);
    // With --update and no -o, the merged result is written back over the file it was read from.
    std::string target = !o.output.empty() ? o.output : o.update;
    // Output is still written when scripts failed; the exit status reports the failure, 2 taking
    // precedence over 1.
    int status = run.unusable ? EXIT_USAGE : run.failed ? EXIT_BAD_INPUT : EXIT_OK;
    // No target, or "-", sends the text to standard output.
    if (target.empty() || target == "-") {
        printOut(text);
        return finishOutput("vornkit strings", status);
    }
    std::string why = writeOutputFile(target, text);
    if (!why.empty()) return usage(target + ": cannot write: " + why);
    return status;
}

}  // namespace

SubcommandRun setupStrings(CLI::App* app) {
    auto o = std::make_shared<Options>();
    app->add_option("PATH", o->paths, "Script, or folder whose *.src files are read")->required()->type_name("");
    app->add_option("--bltin", o->strings.builtins, "bltin.def for every script (default: the nearest one above it)")
        ->type_name("FILE");
    app->add_option("--format", o->format,
                    "po, pot, csv or json (default: from the output's extension; pot; po with --update)")
        ->check(CLI::IsMember({"po", "pot", "csv", "json"}))
        ->type_name("FORMAT");
    app->add_option("-o,--output", o->output, "Where the file goes (default: standard output)")->type_name("FILE");
    app->add_option("--update", o->update,
                    "Bring this PO file up to date: translations kept, changed texts marked fuzzy; "
                    "written back to it unless -o names another file")
        ->type_name("OLD.po");
    app->add_option("--language", o->language, "The language the PO file is for (its Language header)")
        ->type_name("LANG");
    app->add_flag("--full", o->strings.full, "Compile as vorn_d does (default: as vorn does)");
    addSourceEncodingOption(app, o->strings.encoding);
    app->footer(
        "Every string the compiled code uses, once per use, in source order, with an ID that\n"
        "stays the same while the rest of the script changes. Texts are UTF-8 with tags as\n"
        "written in scripts ({nl}, {c=5}).\n"
        "Exit status: 0 done; 1 a script does not compile (reported as check reports it; its\n"
        "strings are left out) or the --update file is no PO file (one line names its line);\n"
        "2 a usage error, or a file that cannot be used (a script, folder, bltin.def or PO\n"
        "file that cannot be read or written, a bltin.def the compiler refuses).");
    // The closure runs after parsing, reading the Options that CLI11 filled.
    return [o] { return run(*o); };
}
