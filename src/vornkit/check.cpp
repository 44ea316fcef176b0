// vornkit check: every error and chosen warnings of many scripts, compiled on several
// threads, printed in the order of the paths whatever the number of threads.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "vorn/compiler.h"
#include "analysis/fixes.h"
#include "reports/diff.h"
#include "reports/findings.h"
#include "reports/report.h"
#include "project/files.h"
#include "project/scripts.h"
#include "text/encoding.h"
#include "text/string_text.h"
#include "vornkit/subcommand.h"

namespace {

// Filled by setupCheck's options and only read afterwards. jobs stays 0 when -j is not given, and
// bigEndian, pascalStrings and lineRecords are read only when full is set.
struct CheckOptions {
    std::vector<std::string> paths;
    std::string builtins;
    std::optional<SourceEncoding> encoding;
    std::string format = "gcc";
    std::vector<std::string> warningSwitches;
    bool werror = false;
    bool fix = false, diff = false;
    bool full = false, bigEndian = false, pascalStrings = false, lineRecords = false;
    unsigned jobs = 0;
};

// "" for a known switch ("all", a code, either with "no-" before it), else why not.
std::string checkWarningSwitch(const std::string& s) {
    // A leading "no-" is stripped before the lookup, so "no-all" and "no-CODE" are accepted
    // exactly when "all" and "CODE" are. The message quotes the switch as it was given.
    std::string name = s.rfind("no-", 0) == 0 ? s.substr(3) : s;
    if (name == "all" || checkWarningIndex(name) >= 0) return "";
    std::string known = "all";
    // The list of known names starts with "all" and follows the order of checkWarnings().
    for (const CheckWarning& w : checkWarnings()) known += std::string(", ") + w.code;
    return "unknown warning \"" + s + "\" (known: " + known + ")";
}

// All on, then the switches in the order given.
std::vector<bool> enabledWarnings(const std::vector<std::string>& switches) {
    // Every warning starts on and the switches apply left to right, so a later switch wins. For
    // example, "-W no-all -W encoding" leaves only encoding on, while "-W encoding -W no-all"
    // leaves none on.
    const size_t kWarningCount = checkWarnings().size();
    std::vector<bool> on(kWarningCount, true);
    for (const std::string& s : switches) {
        bool enable = s.rfind("no-", 0) != 0;
        std::string name = enable ? s : s.substr(3);
        // Each switch must already have passed checkWarningSwitch, the -W validator, so that
        // checkWarningIndex finds the name.
        if (name == "all")
            on.assign(kWarningCount, enable);
        else
            on[size_t(checkWarningIndex(name))] = enable;
    }
    return on;
}

// Rounds of fixes at most: each fixes what the last check found certain fixes for, which
// can bring a function's next error to light.
constexpr int kFixRounds = 16;

// For example, counted(1, "fix", "fixes") gives "1 fix", and counted(0, "fix", "fixes") gives "0
// fixes".
std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A script's problems, the errors first: what a fix must lessen.
struct Tally {
    size_t errors = 0, warnings = 0;
    explicit Tally(const FileReport& r) {
        for (const Finding& f : r.findings) (f.error ? errors : warnings)++;
    }
    // Errors decide and warnings only break a tie. So 2 errors and 9 warnings is less than 3
    // errors and 0 warnings, and 2 and 3 is less than 2 and 4.
    bool operator<(const Tally& o) const { return errors != o.errors ? errors < o.errors : warnings < o.warnings; }
    std::string said() const { return counted(errors, "error", "errors") + " and " + counted(warnings, "warning", "warnings"); }
};

// One check of a script's text: its report and the fixes that are certain.
struct Checked {
    // certain holds the edits of every finding that had exactly one fix offered. certainFixes
    // counts those findings, not their edits, and fixed() adds it up for its "fixes applied"
    // remark.
    FileReport report;
    std::vector<vorn::Fix> certain;  // the edits of the findings' certain fixes
    size_t certainFixes = 0;
};

// A single Checker serves every worker thread of runCheck. Each call brings its own converter, and
// o and warningsOn are not changed once it is built.
struct Checker {
    const CheckOptions& o;
    std::vector<bool> warningsOn;
    ProjectCache project;

    // code must be a known warning code, or the index taken from checkWarningIndex is not a valid
    // one.
    bool on(const char* code) const { return warningsOn[size_t(checkWarningIndex(code))]; }

    // Only builtins and encoding are set here. Every other field keeps ScriptSettings' defaults.
    ScriptSettings settings() const {
        ScriptSettings s;
        s.builtins = o.builtins;
        s.encoding = o.encoding;
        return s;
    }

    // A script that cannot be loaded gives a report holding only its failure line. runCheck prints
    // that line and exits with status 2.
    FileReport check(const std::string& path, SjisToUtf8& conv) {
        LoadedScript script = loadScript(path, settings(), project);
        if (script.failed != LoadedScript::Failure::None) {
            FileReport report;
            report.path = path;
            report.failures.push_back(script.failure);
            return report;
        }
        Checked now = examine(script, conv);
        // With --fix or --diff the script is moved into fixed(), which reloads it from its edited
        // text on each round.
        return o.fix || o.diff ? fixed(std::move(script), std::move(now), conv) : std::move(now.report);
    }

    Checked examine(const LoadedScript& script, SjisToUtf8& conv) {
        Checked c;
        FileReport& report = c.report;
        report.path = script.path;
        // Problems found while loading become findings before any compilation.
        for (const SourceProblem& p : script.problems) report.findings.push_back(findingOf(p, *script.text));
        vorn::Request req;
        req.source = script.source;
        req.name = script.path;
        req.builtins = script.builtins.table;
        req.options = vorn::Options::restricted();
        // Only these three of vorn_d's option letters apply. The rest of the restricted options
        // stand as vorn's.
        if (o.full) {
            req.options.bigEndian = o.bigEndian;
            req.options.pascalStrings = o.pascalStrings;
            req.options.lineRecords = o.lineRecords;
        }
        req.want.allErrors = true;
        req.want.module = false;
        // Warnings are asked for only when at least one is switched on, so "-W no-all" skips them
        // entirely.
        req.want.warnings = std::find(warningsOn.begin(), warningsOn.end(), true) != warningsOn.end();
        req.want.tokens = true;  // for the fixes of warnings and the encoding check
        vorn::Result res = vorn::compile(req);

        text::Lines lines(script.source);
        const text::SourceText* own = script.text.get();
        analysis::FixFinder finder({script.source, res.outline, script.builtins.table.get()});
        // A diagnostic with exactly one fix counts as certain, and its edits join c.certain. With
        // none or several, the fixes are only shown in the finding. werror is passed on for
        // warnings and is false for errors.
        auto add = [&](const vorn::Diagnostic& d, bool werror) {
            std::vector<analysis::CodeFix> fixes = finder.fixes(d);
            if (fixes.size() == 1) {
                c.certain.insert(c.certain.end(), fixes[0].edits.begin(), fixes[0].edits.end());
                c.certainFixes++;
            }
            report.findings.push_back(findingOf(d, lines, werror, conv, own, fixes));
        };
        // Errors are always reported. A warning is kept only when its code is switched on.
        for (const vorn::Diagnostic& d : res.diagnostics) add(d, false);
        for (const vorn::Diagnostic& w : res.warnings)
            if (on(w.code.c_str())) add(w, o.werror);
        // The encoding check applies only to Shift_JIS scripts with "encoding" on, and adds at
        // most one finding.
        if (script.encoding == SourceEncoding::ShiftJis && on("encoding"))
            if (auto w = utf8TextWarning(script.source, res.outline)) report.findings.push_back(findingOf(*w, lines, o.werror, conv));
        // Findings are sorted once all are in, so load problems, errors and warnings end up in
        // sortFindings' order rather than the order they were added.
        sortFindings(report.findings);
        return c;
    }

    // The script with its certain fixes made, checked again after each round, kept (written,
    // or shown as a diff) only when it has fewer problems than before.
    FileReport fixed(LoadedScript script, Checked first, SjisToUtf8& conv) {
        const std::string path = script.path, before = fileBytes(script);
        std::string after = before;
        Checked now = first;
        size_t applied = 0;
        // The loop stops when no certain fix is left, after kFixRounds rounds, or when the edits
        // change nothing.
        for (int round = 0; round < kFixRounds && !now.certain.empty(); round++) {
            std::string next = withEdits(script, now.certain);
            // Edits that give the same bytes again would otherwise repeat until the round limit.
            if (next == after) break;
            // applied sums findings across rounds. For example, 3 fixes in the first round and 1
            // in the second gives "4 fixes applied".
            applied += now.certainFixes;
            after = std::move(next);
            // The edited text is loaded as if it were the file at path, so the next examine sees
            // the positions in the new text.
            script = loadScriptText(path, after, settings(), project);
            // If the edited text cannot be loaded, every edit is dropped and the first report
            // stands.
            if (script.failed != LoadedScript::Failure::None) return std::move(first.report);
            now = examine(script, conv);
        }
        if (after == before) return std::move(first.report);
        Tally was(first.report), is(now.report);
        // Kept only when strictly fewer by Tally. Going from 2 errors to 1 error is kept even if
        // warnings rise from 0 to 5, but 2 and 3 to 2 and 3 is refused with a remark.
        if (!(is < was)) {
            first.report.remarks.push_back(path + ": not fixed: the fixes leave " + is.said() + ", no fewer than now");
            return std::move(first.report);
        }
        // --diff returns the report of the unchanged script together with the diff, and writes
        // nothing.
        if (o.diff) {
            first.report.diff = unifiedDiff(path, before, after);
            return std::move(first.report);
        }
        std::string why = writeOutputFile(path, after);
        if (!why.empty()) {
            first.report.failures.push_back(path + ": cannot write: " + why);
            return std::move(first.report);
        }
        // The report returned describes the script as written, so the exit status reflects the
        // scripts after the run.
        now.report.remarks.push_back(path + ": " + counted(applied, "fix", "fixes") + " applied");
        return std::move(now.report);
    }
};

int runCheck(const CheckOptions& o) {
    std::vector<std::string> failures;
    std::vector<std::string> scripts = collectScripts(o.paths, &failures);
    // Paths that could not be collected are printed first, and they later make the status 2.
    for (const std::string& line : failures) std::fprintf(stderr, "%s\n", line.c_str());

    Checker checker{o, enabledWarnings(o.warningSwitches), {}};
    // --format is limited to gcc, json or sarif by the CLI check, so anything other than json or
    // sarif is gcc.
    Format format = o.format == "json" ? Format::Json : o.format == "sarif" ? Format::Sarif : Format::Gcc;
    const char* noColor = std::getenv("NO_COLOR");
    // Colour is used only for gcc output to a terminal, and only when NO_COLOR is unset or empty.
    bool colour = format == Format::Gcc && ::isatty(STDOUT_FILENO) && !(noColor && *noColor);

    // Workers take the next script; the main thread prints the reports in order as they
    // are done, so that the output is the same for any number of threads.
    std::vector<FileReport> reports(scripts.size());
    // reports[i] and done[i] are written and read only under mutex, and a worker fills them only
    // after its check is complete.
    std::vector<char> done(scripts.size(), 0);
    std::mutex mutex;
    std::condition_variable ready;
    // next hands each index out once across all threads, by fetch-and-increment.
    std::atomic<size_t> next{0};
    auto work = [&] {
        SjisToUtf8 conv;  // iconv state is not to be shared
        // Each worker takes indexes until one is past the end. The check itself runs outside the
        // lock.
        for (size_t i; (i = next++) < scripts.size();) {
            FileReport r = checker.check(scripts[i], conv);
            std::lock_guard<std::mutex> lock(mutex);
            reports[i] = std::move(r);
            done[i] = 1;
            // notify_all wakes the main thread, which waits for one particular index.
            ready.notify_all();
        }
    };
    // hardware_concurrency() may return 0, and the max keeps at least one thread.
    unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    // No more threads start than there are scripts. With no scripts none start, and the loop below
    // does nothing.
    for (unsigned t = 0; t < std::min<size_t>(jobs, scripts.size()); t++) threads.emplace_back(work);

    bool unusable = !failures.empty(), errors = false;
    std::set<std::string> told;  // a broken bltin.def is said once, not once per script
    for (size_t i = 0; i < scripts.size(); i++) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waiting for script i itself keeps the printing in path order even when a later
            // script finishes first.
            ready.wait(lock, [&] { return done[i] != 0; });
        }
        FileReport& r = reports[i];
        for (const std::string& line : r.failures) {
            unusable = true;
            // The set prints each distinct failure line once, such as the same broken bltin.def
            // reached from many scripts.
            if (told.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
        }
        for (const std::string& line : r.remarks) std::fprintf(stderr, "%s\n", line.c_str());
        // errors turns true if any finding of any script has its error flag set.
        for (const Finding& f : r.findings) errors |= f.error;
        if (o.diff) {
            printOut(r.diff);
            // A printed diff or gcc report is cleared to free its memory. json and sarif keep
            // every report for one rendering at the end.
            r = FileReport();
        } else if (format == Format::Gcc) {
            printOut(renderGcc(r, colour));
            r = FileReport();
        }
    }
    for (std::thread& t : threads) t.join();

    if (format != Format::Gcc && !o.diff) printOut(format == Format::Json ? renderJson(reports) : renderSarif(reports));
    // A file that cannot be used (status 2) outranks errors (status 1), which outrank success
    // (status 0).
    return finishOutput("vornkit check", unusable ? EXIT_USAGE : errors ? EXIT_BAD_INPUT : EXIT_OK);
}

}  // namespace

SubcommandRun setupCheck(CLI::App* app) {
    // The options live in a shared_ptr captured by the returned callable, so they outlast this
    // function until parsing fills them and the run reads them.
    auto o = std::make_shared<CheckOptions>();
    app->add_option("PATH", o->paths, "Script, or folder whose *.src files are checked")->required()->type_name("");
    CLI::Option* format = app->add_option("--format", o->format, "Output: gcc (default), json or sarif")
                              ->check(CLI::IsMember({"gcc", "json", "sarif"}))
                              ->type_name("FORMAT");
    app->add_option("--bltin", o->builtins, "bltin.def for every script (default: the nearest one above it)")
        ->type_name("FILE");
    std::string warningHelp = "Switch a warning on (NAME) or off (no-NAME); NAME is all or one of:";
    for (const CheckWarning& w : checkWarnings()) warningHelp += std::string("\n  ") + w.code + ": " + w.summary;
    // The validator rejects an unknown name during parsing, which enabledWarnings and Checker::on
    // need. Each -W takes a single name.
    app->add_option("-W", o->warningSwitches, warningHelp)
        ->check(CLI::Validator(checkWarningSwitch, "", ""))
        ->type_name("NAME")
        ->allow_extra_args(false);
    app->add_flag("--werror", o->werror, "Treat warnings as errors");
    CLI::Option* fix = app->add_flag("--fix", o->fix, "Apply the certain fixes to the scripts when that leaves fewer problems");
    // --diff cannot be combined with --fix or --format, so a diff is always printed as plain text.
    app->add_flag("--diff", o->diff, "Print what --fix would change as a unified diff, and write nothing")
        ->excludes(fix)
        ->excludes(format);
    addSourceEncodingOption(app, o->encoding);
    // When -j is absent, jobs stays 0 and runCheck uses the number of cores instead.
    app->add_option("-j", o->jobs, "Scripts checked at once (default: the number of cores)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    // -b, -p and -g are accepted only together with --full.
    CLI::Option* full = app->add_flag("--full", o->full, "Check as vorn_d compiles (default: as vorn does)");
    app->add_flag("-b", o->bigEndian, "As vorn_d -b: big-endian module")->needs(full);
    app->add_flag("-p", o->pascalStrings, "As vorn_d -p: length-prefixed strings")->needs(full);
    app->add_flag("-g", o->lineRecords, "As vorn_d -g: line records in the code")->needs(full);
    app->footer(
        "Every error of each script, each once (checking goes on after a syntax error), and the\n"
        "warnings switched on are printed, with the fixes offered for them (help: lines). Nothing\n"
        "is written to disk but by --fix, which makes each fix that is certain (a warning's, or\n"
        "the only name or tag near the one written), checks the script again, and writes it in\n"
        "its own encoding only when it then has fewer errors (or as many and fewer warnings);\n"
        "the problems left are printed. --diff prints that change as a diff and writes nothing.\n"
        "Exit status: 0 no error (warnings alone are no error without --werror), in the scripts\n"
        "as they are after the run; 1 errors; 2 a usage error, or a file that cannot be used (a\n"
        "script, folder or bltin.def that cannot be read, a bltin.def the compiler refuses, a\n"
        "script --fix cannot write, standard output that cannot be written).");
    return [o] { return runCheck(*o); };
}
