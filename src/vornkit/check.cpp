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
#include "reports/findings.h"
#include "reports/report.h"
#include "project/files.h"
#include "project/scripts.h"
#include "text/encoding.h"
#include "text/string_text.h"
#include "vornkit/subcommand.h"

namespace {

struct CheckOptions {
    std::vector<std::string> paths;
    std::string builtins;
    std::optional<SourceEncoding> encoding;
    std::string format = "gcc";
    std::vector<std::string> warningSwitches;
    bool werror = false;
    bool full = false, bigEndian = false, pascalStrings = false, lineRecords = false;
    unsigned jobs = 0;
};

// "" for a known switch ("all", a code, either with "no-" before it), else why not.
std::string checkWarningSwitch(const std::string& s) {
    std::string name = s.rfind("no-", 0) == 0 ? s.substr(3) : s;
    if (name == "all" || checkWarningIndex(name) >= 0) return "";
    std::string known = "all";
    for (const CheckWarning& w : checkWarnings()) known += std::string(", ") + w.code;
    return "unknown warning \"" + s + "\" (known: " + known + ")";
}

// All on, then the switches in the order given.
std::vector<bool> enabledWarnings(const std::vector<std::string>& switches) {
    const size_t kWarningCount = checkWarnings().size();
    std::vector<bool> on(kWarningCount, true);
    for (const std::string& s : switches) {
        bool enable = s.rfind("no-", 0) != 0;
        std::string name = enable ? s : s.substr(3);
        if (name == "all")
            on.assign(kWarningCount, enable);
        else
            on[size_t(checkWarningIndex(name))] = enable;
    }
    return on;
}

struct Checker {
    const CheckOptions& o;
    std::vector<bool> warningsOn;
    ProjectCache project;

    bool on(const char* code) const { return warningsOn[size_t(checkWarningIndex(code))]; }

    FileReport check(const std::string& path, SjisToUtf8& conv) {
        FileReport report;
        report.path = path;
        ScriptSettings settings{o.builtins};
        settings.encoding = o.encoding;
        LoadedScript script = loadScript(path, settings, project);
        if (script.failed != LoadedScript::Failure::None) {
            report.failures.push_back(script.failure);
            return report;
        }
        for (const SourceProblem& p : script.problems) report.findings.push_back(findingOf(p, *script.text));
        vorn::Request req;
        req.source = script.source;
        req.name = path;
        req.builtins = script.builtins.table;
        req.options = vorn::Options::restricted();
        if (o.full) {
            req.options.bigEndian = o.bigEndian;
            req.options.pascalStrings = o.pascalStrings;
            req.options.lineRecords = o.lineRecords;
        }
        req.want.allErrors = true;
        req.want.module = false;
        req.want.warnings = std::find(warningsOn.begin(), warningsOn.end(), true) != warningsOn.end();
        bool encodingCheck = script.encoding == SourceEncoding::ShiftJis && on("encoding");
        req.want.tokens = encodingCheck;
        vorn::Result res = vorn::compile(req);

        text::Lines lines(script.source);
        const text::SourceText* own = script.text.get();
        for (const vorn::Diagnostic& d : res.diagnostics)
            report.findings.push_back(findingOf(d, lines, false, conv, own));
        for (const vorn::Diagnostic& w : res.warnings)
            if (on(w.code.c_str())) report.findings.push_back(findingOf(w, lines, o.werror, conv, own));
        if (encodingCheck)
            if (auto w = utf8TextWarning(script.source, res.outline)) report.findings.push_back(findingOf(*w, lines, o.werror, conv));
        sortFindings(report.findings);
        return report;
    }
};

int runCheck(const CheckOptions& o) {
    std::vector<std::string> failures;
    std::vector<std::string> scripts = collectScripts(o.paths, &failures);
    for (const std::string& line : failures) std::fprintf(stderr, "%s\n", line.c_str());

    Checker checker{o, enabledWarnings(o.warningSwitches), {}};
    Format format = o.format == "json" ? Format::Json : o.format == "sarif" ? Format::Sarif : Format::Gcc;
    const char* noColor = std::getenv("NO_COLOR");
    bool colour = format == Format::Gcc && ::isatty(STDOUT_FILENO) && !(noColor && *noColor);

    // Workers take the next script; the main thread prints the reports in order as they
    // are done, so that the output is the same for any number of threads.
    std::vector<FileReport> reports(scripts.size());
    std::vector<char> done(scripts.size(), 0);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    auto work = [&] {
        SjisToUtf8 conv;  // iconv state is not to be shared
        for (size_t i; (i = next++) < scripts.size();) {
            FileReport r = checker.check(scripts[i], conv);
            std::lock_guard<std::mutex> lock(mutex);
            reports[i] = std::move(r);
            done[i] = 1;
            ready.notify_all();
        }
    };
    unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::min<size_t>(jobs, scripts.size()); t++) threads.emplace_back(work);

    bool unusable = !failures.empty(), errors = false;
    std::set<std::string> told;  // a broken bltin.def is said once, not once per script
    for (size_t i = 0; i < scripts.size(); i++) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return done[i] != 0; });
        }
        FileReport& r = reports[i];
        for (const std::string& line : r.failures) {
            unusable = true;
            if (told.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
        }
        for (const Finding& f : r.findings) errors |= f.error;
        if (format == Format::Gcc) {
            printOut(renderGcc(r, colour));
            r = FileReport();
        }
    }
    for (std::thread& t : threads) t.join();

    if (format != Format::Gcc) printOut(format == Format::Json ? renderJson(reports) : renderSarif(reports));
    return finishOutput("vornkit check", unusable ? EXIT_USAGE : errors ? EXIT_BAD_INPUT : EXIT_OK);
}

}  // namespace

SubcommandRun setupCheck(CLI::App* app) {
    auto o = std::make_shared<CheckOptions>();
    app->add_option("PATH", o->paths, "Script, or folder whose *.src files are checked")->required()->type_name("");
    app->add_option("--format", o->format, "Output: gcc (default), json or sarif")
        ->check(CLI::IsMember({"gcc", "json", "sarif"}))
        ->type_name("FORMAT");
    app->add_option("--bltin", o->builtins, "bltin.def for every script (default: the nearest one above it)")
        ->type_name("FILE");
    std::string warningHelp = "Switch a warning on (NAME) or off (no-NAME); NAME is all or one of:";
    for (const CheckWarning& w : checkWarnings()) warningHelp += std::string("\n  ") + w.code + ": " + w.summary;
    app->add_option("-W", o->warningSwitches, warningHelp)
        ->check(CLI::Validator(checkWarningSwitch, "", ""))
        ->type_name("NAME")
        ->allow_extra_args(false);
    app->add_flag("--werror", o->werror, "Treat warnings as errors");
    addSourceEncodingOption(app, o->encoding);
    app->add_option("-j", o->jobs, "Scripts checked at once (default: the number of cores)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    CLI::Option* full = app->add_flag("--full", o->full, "Check as vorn_d compiles (default: as vorn does)");
    app->add_flag("-b", o->bigEndian, "As vorn_d -b: big-endian module")->needs(full);
    app->add_flag("-p", o->pascalStrings, "As vorn_d -p: length-prefixed strings")->needs(full);
    app->add_flag("-g", o->lineRecords, "As vorn_d -g: line records in the code")->needs(full);
    app->footer(
        "Every error of each script, each once (checking goes on after a syntax error), and the\n"
        "warnings switched on are printed; nothing is written to disk.\n"
        "Exit status: 0 no error (warnings alone are no error without --werror); 1 errors; 2 a\n"
        "usage error, or a file that cannot be used (a script, folder or bltin.def that cannot\n"
        "be read, a bltin.def the compiler refuses, standard output that cannot be written).");
    return [o] { return runCheck(*o); };
}
