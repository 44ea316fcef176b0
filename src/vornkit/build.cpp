// vornkit build: one script to one module through the library, with the built-ins and the
// output paths named on the command line, so that a build system can keep its modules in
// its own tree. The bytes are those vorn (restricted, the default) or vorn_d (--full)
// writes for the same script and option letters.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "vorn/compiler.h"
#include "project/files.h"
#include "project/scripts.h"
#include "strings/catalog.h"
#include "strings/translate.h"
#include "vornkit/subcommand.h"

namespace {

constexpr size_t kLargestScript = size_t(1) << 30;

struct BuildOptions {
    std::string script;
    std::string builtins;
    std::optional<SourceEncoding> encoding;
    std::string out;
    std::string listing;  // the code listing (-d)
    std::string tree;     // the parse-tree listing (-t)
    std::string strings;  // a translation file
    bool strict = false;
    bool pseudo = false;
    bool full = false;
    bool b = false, d = false, e = false, g = false, p = false, t = false;
};

// One output: where it goes and what it holds.
struct Output {
    std::string path;
    std::string bytes;
};

// As vorn names its outputs: the extension goes only when its '.' is in the last component.
std::string withoutExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return path;
    return path.substr(0, dot);
}

int fail(const std::string& file, const std::string& message, int status) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
    return status;
}

bool sameFile(const std::string& a, const struct stat& b) {
    struct stat st;
    return ::stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

// An output must never be one of the inputs (by name, or by a link to it), nor another
// output: refused before anything is written. Empty when every output is safe.
std::string refusal(const std::vector<std::string>& outputs, const std::string& script,
                    const std::string& builtins) {
    struct stat scriptStat, builtinsStat;
    bool haveScript = ::stat(script.c_str(), &scriptStat) == 0;
    bool haveBuiltins = ::stat(builtins.c_str(), &builtinsStat) == 0;
    for (size_t i = 0; i < outputs.size(); i++) {
        const std::string& out = outputs[i];
        if (out == script || (haveScript && sameFile(out, scriptStat)))
            return "output file would overwrite the source";
        if (out == builtins || (haveBuiltins && sameFile(out, builtinsStat)))
            return "output file would overwrite " + builtins;
        for (size_t j = 0; j < i; j++) {
            struct stat st;
            if (out == outputs[j] || (::stat(outputs[j].c_str(), &st) == 0 && sameFile(out, st)))
                return "two outputs named " + out;
        }
    }
    return "";
}

// A failed build leaves no module at OUT: one of an earlier run goes (a file, or a link
// itself, never what it points at).
void removeStale(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) ::unlink(path.c_str());
}

void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The texts of a translated or pseudo-localised module, put in the request: EXIT_OK, or the
// status (with what is wrong said) when the module must not be built. The units come from a
// first compilation that stops before the module; a script that fails there fails as usual.
int translate(const BuildOptions& o, vorn::Request& req) {
    vorn::Request first = req;
    first.want.strings = true;
    first.want.module = false;
    vorn::Result res = vorn::compile(first);
    if (!res.ok) throw res.diagnostics.front();
    std::vector<TextUnit> units = textUnitsOf(o.script, std::move(res.strings));
    bool lengthPrefixed = req.options.pascalStrings;
    if (o.pseudo) {
        req.string_texts = pseudoTexts(units, lengthPrefixed);
        return EXIT_OK;
    }
    std::optional<CatalogFormat> format = formatOfPath(o.strings);
    if (!format) {
        say(o.strings + ": a translation file is named .po, .csv or .json");
        return EXIT_USAGE;
    }
    std::string error;
    bool unreadable = false;
    std::optional<Catalog> catalog = readCatalogFile(o.strings, *format, &error, &unreadable);
    if (!catalog) {
        say(error);
        return unreadable ? EXIT_USAGE : EXIT_BAD_INPUT;
    }
    TranslatedTexts t = translateUnits(o.script, units, *catalog, o.strings, o.strict, lengthPrefixed);
    catalog.reset();  // the texts are all that is needed of it now
    for (const TranslatedTexts::Message& m : t.messages) say(m.text + (m.error ? "" : " (warning)"));
    size_t shown = t.messages.size(), all = t.errors + t.warnings;
    if (all > shown) {
        size_t shownErrors = size_t(std::count_if(t.messages.begin(), t.messages.end(),
                                                  [](const TranslatedTexts::Message& m) { return m.error; }));
        say(o.strings + ": " + std::to_string(all - shown) + " more not shown (" +
            std::to_string(t.errors - shownErrors) + " errors, " + std::to_string(t.warnings - (shown - shownErrors)) +
            " warnings)");
    }
    if (t.untranslated) {
        say(o.script + ": " + std::to_string(t.untranslated) + " of " + std::to_string(units.size()) +
            " strings have no translation in " + o.strings + " and keep their text" + (o.strict ? "" : " (warning)"));
    }
    if (t.failed() || (o.strict && t.untranslated)) return EXIT_BAD_INPUT;
    req.string_texts = std::move(t.texts);
    return EXIT_OK;
}

int runBuild(BuildOptions o) {
    if (!o.listing.empty()) o.d = true;
    if (!o.tree.empty()) o.t = true;
    if (o.out.empty()) o.out = withoutExtension(o.script) + ".bin";
    if (o.d && o.listing.empty()) o.listing = withoutExtension(o.out) + ".lsd";
    if (o.t && o.tree.empty()) o.tree = withoutExtension(o.out) + ".lst";
    std::string builtinsPath = builtinsPathFor(o.script, o.builtins);

    std::vector<std::string> paths{o.out};
    if (o.t) paths.push_back(o.tree);
    if (o.d) paths.push_back(o.listing);
    std::string refused = refusal(paths, o.script, builtinsPath);
    if (!refused.empty()) return fail(o.script, refused, EXIT_USAGE);

    vorn::Options options = vorn::Options::restricted();  // as vorn, unless --full
    if (o.full) {
        options.bigEndian = o.b;
        options.codeListing = o.d;
        options.encode = o.e;
        options.lineRecords = o.g;
        options.pascalStrings = o.p;
        options.treeListing = o.t;
    }
    std::vector<Output> outputs;
    // A file that cannot be used is a status of its own; what the script says is wrong is 1.
    std::string errorFile = o.script, error;
    int status = EXIT_USAGE;
    try {
        ProjectCache cache;
        ScriptSettings settings{o.builtins, kLargestScript};
        settings.encoding = o.encoding;
        LoadedScript script = loadScript(o.script, settings, cache);
        if (script.builtins.refusal) throw *script.builtins.refusal;  // named after the script, as vorn does
        if (script.failed != LoadedScript::Failure::None) {
            removeStale(o.out);
            std::fprintf(stderr, "%s\n", script.failure.c_str());
            return EXIT_USAGE;
        }
        status = EXIT_BAD_INPUT;
        if (!script.problems.empty()) {  // the module would hold "?" for them
            removeStale(o.out);
            std::fprintf(stderr, "%s\n", problemLine(o.script, script.problems.front()).c_str());
            return status;
        }

        vorn::Request req;
        req.source = script.source;
        req.name = o.script;
        req.options = options;
        req.builtins = script.builtins.table;
        if (!o.strings.empty() || o.pseudo) {
            if (int translated = translate(o, req); translated != EXIT_OK) {
                removeStale(o.out);
                return translated;
            }
        }
        vorn::Result res = vorn::compile(req);
        if (!res.ok) throw res.diagnostics.front();
        if (req.options.treeListing) outputs.push_back({o.tree, std::move(res.tree_listing)});
        if (req.options.codeListing) outputs.push_back({o.listing, std::move(res.code_listing)});
        outputs.push_back({o.out, std::string(res.module.begin(), res.module.end())});
    } catch (const vorn::Diagnostic& d) {
        error = vorn::render(d, o.script);
    } catch (const std::bad_alloc&) {
        error = o.script + ": out of memory";
    }
    // The module is written last: a build system that sees it sees its listings too.
    for (const Output& out : outputs) {
        if (!error.empty()) break;
        std::string why = writeOutputFile(out.path, out.bytes);
        if (!why.empty()) {
            errorFile = out.path;
            error = out.path + ": cannot write: " + why;
            status = EXIT_USAGE;
        }
    }
    if (error.empty()) return EXIT_OK;
    // A module that could not be written over is left as the writer left it: untouched.
    if (errorFile != o.out) removeStale(o.out);
    say(error);
    return status;
}

}  // namespace

SubcommandRun setupBuild(CLI::App* app) {
    auto o = std::make_shared<BuildOptions>();
    app->add_option("SCRIPT", o->script, "Script to compile")->required()->type_name("");
    app->add_option("-o,--output", o->out, "Where the module goes (default: SCRIPT with .bin for its extension)")
        ->type_name("OUT");
    app->add_option("--bltin", o->builtins,
                    "bltin.def to compile with (default: the one in the script's folder or the nearest above)")
        ->type_name("FILE");
    addSourceEncodingOption(app, o->encoding);
    // vorn takes no option letter: each of them needs vorn_d's option set.
    CLI::Option* full = app->add_flag("--full", o->full, "Take vorn_d's option set; without it the module is vorn's");
    app->add_flag("-b", o->b, "As vorn_d -b: header words big-endian")->needs(full);
    app->add_flag("-d", o->d, "As vorn_d -d: the code listing, beside OUT as .lsd unless --listing names it")
        ->needs(full);
    app->add_flag("-e", o->e, "As vorn_d -e: the module xor-chain encoded")->needs(full);
    app->add_flag("-g", o->g, "As vorn_d -g: line records in the code")->needs(full);
    app->add_flag("-p", o->p, "As vorn_d -p: strings with a 2-byte length instead of a NUL")->needs(full);
    app->add_flag("-t", o->t, "As vorn_d -t: the parse-tree listing, beside OUT as .lst unless --tree names it")
        ->needs(full);
    app->add_option("--listing", o->listing, "Where the code listing goes (implies -d)")
        ->type_name("FILE")
        ->needs(full);
    app->add_option("--tree", o->tree, "Where the parse-tree listing goes (implies -t)")
        ->type_name("FILE")
        ->needs(full);
    CLI::Option* strings =
        app->add_option("--strings", o->strings,
                        "Translate: each string's text from this PO, CSV or JSON file (made with vornkit strings)")
            ->type_name("FILE");
    app->add_flag("--strict", o->strict,
                  "With --strings: a string without a translation, a tag dropped or added, or an unknown ID "
                  "is an error, not a warning")
        ->needs(strings);
    app->add_flag("--pseudo", o->pseudo,
                  "Pseudo-localise: every shown text bracketed and a third longer, tags kept")
        ->excludes(strings);
    app->footer(
        "Exit status: 0 built; 1 the script does not compile or a translation is wrong; 2 a\n"
        "usage error, or a file that cannot be used (the script or bltin.def cannot be read,\n"
        "the compiler refuses bltin.def, an output cannot be written). One line on standard\n"
        "error says why, and nothing is left at OUT (but a file at OUT that may not be\n"
        "written, which is left untouched).");
    return [o] { return runBuild(*o); };
}
