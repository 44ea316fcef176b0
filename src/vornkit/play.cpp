// vornkit play: runs a module or a script in the terminal, answering its built-in calls
// from a file, the keyboard or a default; or, with --explore, runs it many ways and
// reports what no run reached.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "project/files.h"
#include "project/scripts.h"
#include "player/answers.h"
#include "player/explore.h"
#include "player/load.h"
#include "player/machine.h"
#include "vornkit/screen.h"
#include "player/text.h"
#include "vornkit/subcommand.h"

namespace {

// Size cap for the module or script given as INPUT, whether it is read here or through the script
// settings.
constexpr size_t kLargestInput = 0x7FFFFFFF;
// Files of answers and replays above 64 MiB are refused as unreadable.
constexpr size_t kLargestTextFile = size_t(64) << 20;

// Holds every option of play. The numeric defaults come from play::Limits and
// play::ExploreOptions, so the command's defaults follow the library's. defaultAnswer is parsed
// later by runPlay, and randomSeed is kept as text so it can be checked digit by digit.
struct PlayOptions {
    std::string input;
    std::string builtins;
    std::optional<SourceEncoding> encoding;
    std::string answers;
    std::vector<std::string> menus;
    std::string defaultAnswer = "0";
    std::string randomSeed;
    std::string transcript;
    std::string replay;
    bool noDelay = false;
    int64_t maxSteps = play::Limits().maxSteps;
    int32_t maxDepth = play::Limits().maxDepth;
    bool explore = false;
    bool json = false;
    bool failUnreached = false;
    bool failEndless = false;
    int32_t maxPaths = play::ExploreOptions().maxPaths;
    double maxSeconds = play::ExploreOptions().maxSeconds;
    int32_t maxAnswers = play::ExploreOptions().maxAnswers;
    // Kept in megabytes: the library's byte count is shifted right by 20, so 256 MiB shows as 256,
    // and runExplore shifts it back.
    int32_t maxMemory = int32_t(play::ExploreOptions().maxMemory >> 20);  // MB
};

std::string placeText(const play::Place& at) {
    std::string s = "code position " + std::to_string(at.position);
    return at.line > 0 ? "line " + std::to_string(at.line) + ", " + s : s;
}

// Connects a run to the terminal. Text goes to the screen and each built-in call is shown. A call
// whose value is used is answered first from the answerer's written answers, then by asking when
// interactive, else by the answerer's automatic rule.
class TerminalHost : public play::Host {
public:
    TerminalHost(play::Screen& screen, const std::string& file, play::Answerer& answerer)
        : screen_(screen), file_(file), answerer_(answerer) {}
    // Set by runPlay from the screen options after construction; while it is false, no answer is
    // asked for.
    bool interactive = false;

    // Strings are split into pieces by textPieces; a number is shown as one text piece of its
    // decimal form.
    void print(const play::Value& v, bool newline) override {
        screen_.show(v.isString ? play::textPieces(v.text())
                                : std::vector<play::Piece>{{play::PieceKind::Text, std::to_string(v.number), 0, 0, 0}});
        if (newline) screen_.newline();
    }

    std::optional<play::Value> builtin(const play::BuiltinCall& c) override {
        // A call whose value the script ignores is shown and answered with 0 without consulting
        // the answerer, so it uses up no written or replayed answer.
        if (!c.valueUsed) {
            screen_.call(play::callShown(c));
            return play::Value::integer(0);
        }
        std::optional<play::Value> v = answerFor(c);
        // When answerFor gives no value, nullopt is passed on, with stop_ holding the reason
        // stopReason returns.
        if (!v) return std::nullopt;
        screen_.call(play::callShown(c) + " = " + play::valueText(*v));
        screen_.answer(play::answerLine(c.name, c.args, *v));
        return v;
    }

    std::string stopReason() override { return stop_; }

    // Each warning goes both to standard error, prefixed by the file name, and to the screen as a
    // note.
    void warning(const play::Warning& w) override {
        std::string line = "warning (" + placeText(w.at) + "): " + w.message + " [" + w.kind + "]";
        std::fprintf(stderr, "%s: %s\n", file_.c_str(), line.c_str());
        screen_.note(line);
    }

private:
    play::Screen& screen_;
    std::string file_;
    play::Answerer& answerer_;
    // The reason returned by stopReason: "stopped" unless written or prompt replaces it.
    std::string stop_ = "stopped";

    // written may set stop and write its own reason into stop_. In that case no value is returned,
    // rather than falling back to asking or to the automatic answer.
    std::optional<play::Value> answerFor(const play::BuiltinCall& c) {
        bool stop = false;
        if (std::optional<play::Value> v = answerer_.written(c, &stop, &stop_)) return v;
        if (stop) return std::nullopt;
        if (interactive) return prompt(c, answerer_.menuChoices(c));
        return answerer_.automatic(c);
    }

    // With menu choices, asks until a line parses as a value that acceptsChoice takes. Without
    // choices, an empty line takes the fallback and anything else must parse as a value. When ask
    // fails, as at the end of input, both loops end with no value and that reason.
    std::optional<play::Value> prompt(const play::BuiltinCall& c, const std::vector<std::string>& choices) {
        std::string line;
        if (!choices.empty()) {
            std::vector<std::vector<play::Piece>> lines;
            for (const std::string& c : choices) lines.push_back(play::textPieces(c));
            screen_.menu(lines);
            for (;;) {
                if (!screen_.ask("choice? ", &line)) break;
                std::optional<play::Value> v = play::parseValue(line);
                if (v && answerer_.acceptsChoice(choices, *v)) return v;
            }
        } else {
            const play::Value& fallback = answerer_.fallback();
            for (;;) {
                if (!screen_.ask(play::callShown(c) + " value (Enter: " + play::valueText(fallback) + ")? ", &line)) break;
                if (line.empty()) return fallback;
                if (std::optional<play::Value> v = play::parseValue(line)) return v;
            }
        }
        stop_ = "the input ended";
        return std::nullopt;
    }
};

int complain(const std::string& file, const std::string& message, int status) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
    return status;
}

// The size test comes first so compare never gets an offset before the start; "a.src" ends with
// ".src", "src" does not.
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The program to play, or an exit status with the reason printed.
int load(const PlayOptions& o, play::Loaded* out) {
    // Uses a fresh ProjectCache per call. An input ending in ".src" is compiled from source;
    // anything else is read as a module.
    ProjectCache cache;
    if (endsWith(o.input, ".src")) {
        ScriptSettings settings{o.builtins, kLargestInput};
        settings.encoding = o.encoding;
        LoadedScript script = loadScript(o.input, settings, cache);
        // A failure in the script or its settings is printed as the loader wrote it, and a refused
        // built-in list gets the command's name as its prefix; all three are status 2.
        if (script.failed == LoadedScript::Failure::Script || script.failed == LoadedScript::Failure::Settings) {
            std::fprintf(stderr, "%s\n", script.failure.c_str());
            return EXIT_USAGE;
        }
        if (script.failed == LoadedScript::Failure::Builtins) return complain("vornkit play", script.failure, EXIT_USAGE);
        for (const SourceProblem& p : script.problems)
            std::fprintf(stderr, "%s\n", problemLine(o.input, p).c_str());
        // Every problem is printed before giving up with status 1, so the user sees them all at
        // once.
        if (!script.problems.empty()) return EXIT_BAD_INPUT;
        std::vector<std::string> errors;
        if (!play::compileScript(script.source, o.input, script.builtins.table, out, &errors)) {
            for (const std::string& line : errors) std::fprintf(stderr, "%s\n", line.c_str());
            return EXIT_BAD_INPUT;
        }
        return EXIT_OK;
    }
    std::string bytes;
    try {
        bytes = readWholeFile(o.input, kLargestInput);
    } catch (const FileError& e) {
        return complain(o.input, e.what(), EXIT_USAGE);
    }
    std::shared_ptr<const vorn::Builtins> table;
    // For a module, the table is loaded only when --bltin names one; otherwise loadModule gets a
    // null table.
    if (!o.builtins.empty()) {
        BuiltinsCache::Entry e = cache.builtins.load(o.builtins);
        if (!e.table) return complain("vornkit play", e.error, EXIT_USAGE);
        table = e.table;
    }
    std::string error;
    if (!play::loadModule(bytes, table.get(), out, &error)) return complain(o.input, error, EXIT_BAD_INPUT);
    return EXIT_OK;
}

// Returns the file's text, or nullopt after printing why; status is written only on failure.
std::optional<std::string> readText(const std::string& path, int* status) {
    try {
        return readWholeFile(path, kLargestTextFile);
    } catch (const FileError& e) {
        *status = complain(path, e.what(), EXIT_USAGE);
        return std::nullopt;
    }
}

// Only StepLimit has a name of its own; every other outcome is named run-error.
const char* outcomeName(play::Outcome o) {
    return o == play::Outcome::StepLimit ? "step-limit" : "run-error";
}

// None would come out as "memory"; both callers check for None first.
const char* boundName(play::Bound b) {
    return b == play::Bound::Paths ? "path" : b == play::Bound::Seconds ? "time" : "memory";
}

// Runs the exploration with the command's limits and prints its report as JSON or as lines of
// text. Exits 1 when any path failed and, with their flags, when code was unreached or a loop
// could not be left.
int runExplore(const PlayOptions& o, const play::Loaded& loaded, const play::Value& fallback) {
    play::ExploreOptions eo;
    eo.limits = {o.maxSteps, o.maxDepth};
    eo.maxPaths = o.maxPaths;
    eo.maxSeconds = o.maxSeconds;
    eo.maxAnswers = o.maxAnswers;
    // Converts back from megabytes to bytes in 64 bits: the largest allowed value, 1<<20 MB,
    // becomes 2^40 bytes without overflow.
    eo.maxMemory = int64_t(o.maxMemory) << 20;
    eo.defaultAnswer = fallback;
    play::ExploreReport r = play::explore(loaded, eo);
    auto functionText = [](const play::ScriptFunction& f) {
        return f.firstLine > 0 ? f.name + " (line " + std::to_string(f.firstLine) + ")" : f.name;
    };
    std::string out;
    if (o.json) {
        nlohmann::ordered_json j;
        j["input"] = o.input;
        j["paths"] = r.paths;
        // exhausted is true only when no bound stopped the search, and bound is written only then.
        j["exhausted"] = r.stoppedAt == play::Bound::None;
        if (r.stoppedAt != play::Bound::None) j["bound"] = boundName(r.stoppedAt);
        j["unreachedFunctions"] = nlohmann::ordered_json::array();
        for (const auto& f : r.unreachedFunctions) {
            nlohmann::ordered_json fj;
            fj["name"] = f.name;
            if (f.firstLine > 0) fj["line"] = f.firstLine;
            if (f.position >= 0) fj["position"] = f.position;
            j["unreachedFunctions"].push_back(fj);
        }
        // The JSON holds unreached lines when the report is by line, else unreached code ranges,
        // never both.
        if (r.byLine) j["unreachedLines"] = r.unreachedLines;
        else {
            j["unreachedCode"] = nlohmann::ordered_json::array();
            for (const auto& c : r.unreachedCode) j["unreachedCode"].push_back({{"from", c.from}, {"to", c.to}});
        }
        j["failures"] = nlohmann::ordered_json::array();
        for (const auto& f : r.failures) {
            nlohmann::ordered_json fj;
            fj["kind"] = outcomeName(f.outcome);
            fj["message"] = f.message;
            fj["position"] = f.at.position;
            if (f.at.line > 0) fj["line"] = f.at.line;
            fj["answers"] = f.answers;
            j["failures"].push_back(fj);
        }
        j["endlessLoops"] = nlohmann::ordered_json::array();
        for (const auto& l : r.endlessLoops) {
            nlohmann::ordered_json lj;
            lj["position"] = l.at.position;
            if (l.at.line > 0) lj["line"] = l.at.line;
            lj["answers"] = l.answers;
            lj["roundFrom"] = l.roundFrom;
            j["endlessLoops"].push_back(lj);
        }
        // Indented by two, with invalid UTF-8 replaced so a script's text cannot make the dump
        // throw.
        out = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else {
        out = o.input + ": " + std::to_string(r.paths) + " path(s) played, " +
              (r.stoppedAt == play::Bound::None ? "every branch found was tried"
                                                : "stopped at the " + std::string(boundName(r.stoppedAt)) + " bound") +
              "\n";
        for (const auto& f : r.unreachedFunctions) out += "unreached function " + functionText(f) + "\n";
        for (int32_t line : r.unreachedLines) out += "unreached statement at line " + std::to_string(line) + "\n";
        for (const auto& c : r.unreachedCode)
            out += "unreached code at positions " + std::to_string(c.from) + " to " + std::to_string(c.to - 1) + "\n";
        for (const auto& f : r.failures) {
            out += std::string(f.outcome == play::Outcome::StepLimit ? "step limit" : "run error") + " (" +
                   placeText(f.at) + "): " + f.message + "\n";
            // The answers that led to the failure follow it, one per line after "> ".
            for (const std::string& a : f.answers) out += "> " + a + "\n";
        }
        for (const auto& l : r.endlessLoops) {
            out += "endless loop (" + placeText(l.at) + "): no answer tried leads out of it\n";
            for (const std::string& a : l.answers) out += "> " + a + "\n";
        }
    }
    printOut(out);
    bool unreached = !r.unreachedFunctions.empty() || !r.unreachedLines.empty() || !r.unreachedCode.empty();
    // Failures always count; unreached code and endless loops count only with their flags.
    bool failed = !r.failures.empty() || (o.failUnreached && unreached) || (o.failEndless && !r.endlessLoops.empty());
    return finishOutput("vornkit play", failed ? EXIT_BAD_INPUT : EXIT_OK);
}

// Checks --default and --random before loading, so a bad option costs no reading or compiling.
int runPlay(const PlayOptions& o) {
    std::optional<play::Value> fallback = play::parseValue(o.defaultAnswer);
    if (!fallback) return complain("vornkit play", "--default takes an integer or a quoted string", EXIT_USAGE);
    // Up to nine digits keeps the seed below 10^9, inside uint32_t and within stoul's range;
    // signs, spaces and "1e5" are refused. An empty value means no seed.
    if (!o.randomSeed.empty() &&
        (o.randomSeed.size() > 9 || o.randomSeed.find_first_not_of("0123456789") != std::string::npos))
        return complain("vornkit play", "--random takes a number of up to 9 digits", EXIT_USAGE);
    play::Loaded loaded;
    // load returns 0 on success, so a nonzero status here already has its reason printed.
    if (int status = load(o, &loaded)) return status;
    // Exploring needs no screen, answers or replay; the --default value becomes the explorer's
    // defaultAnswer.
    if (o.explore) return runExplore(o, loaded, *fallback);

    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    const char* colourTerm = std::getenv("COLORTERM");
    play::ScreenOptions so;
    const bool tty = ::isatty(STDOUT_FILENO);
    // Asking needs a terminal on both ends and no replay, since a replay takes every answer from
    // its transcript.
    so.interactive = tty && ::isatty(STDIN_FILENO) && o.replay.empty();
    // Escapes are used only on a terminal, and not when NO_COLOR is set and non-empty or TERM is
    // "dumb"; an empty NO_COLOR still allows them.
    so.escapes = tty && !(noColor && *noColor) && !(term && std::strcmp(term, "dumb") == 0);
    // 24-bit colour is used only when COLORTERM is "truecolor" or "24bit".
    so.trueColour = colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0);
    so.delay = so.interactive && !o.noDelay;
    play::Screen screen(stdout, stdin, so);
    std::optional<uint32_t> seed;
    // The nine-digit check above keeps stoul from throwing and the value within uint32_t.
    if (!o.randomSeed.empty()) seed = uint32_t(std::stoul(o.randomSeed));
    play::Answerer answerer(o.menus, *fallback, seed);
    TerminalHost host(screen, o.input, answerer);
    host.interactive = so.interactive;
    int status = EXIT_OK;
    // Answers and replay are read and parsed before the run starts; a parse error names the file
    // and ends with status 2.
    if (!o.answers.empty()) {
        std::optional<std::string> text = readText(o.answers, &status);
        if (!text) return status;
        try {
            answerer.book = play::AnswerBook::parse(*text);
        } catch (const play::AnswersError& e) {
            return complain(o.answers, e.what(), EXIT_USAGE);
        }
    }
    if (!o.replay.empty()) {
        std::optional<std::string> text = readText(o.replay, &status);
        if (!text) return status;
        try {
            answerer.replay = play::Replay::parse(*text);
        } catch (const play::AnswersError& e) {
            return complain(o.replay, e.what(), EXIT_USAGE);
        }
    }
    play::RunResult r = play::run(loaded.program, host, play::Limits{o.maxSteps, o.maxDepth});
    screen.finish();
    std::string end;
    switch (r.outcome) {
    case play::Outcome::Finished: break;
    case play::Outcome::RunError: end = "run error (" + placeText(r.at) + "): " + r.message; break;
    case play::Outcome::StepLimit: end = "step limit (" + placeText(r.at) + "): " + r.message; break;
    // Any other outcome is reported as stopped, with the run's message.
    default: end = "stopped (" + placeText(r.at) + "): " + r.message; break;
    }
    // A run that did not finish is reported on standard error and on the screen, and makes the
    // status 1.
    if (!end.empty()) {
        std::fprintf(stderr, "%s: %s\n", o.input.c_str(), end.c_str());
        screen.note(end);
        status = EXIT_BAD_INPUT;
    }
    if (!o.transcript.empty()) {
        // The transcript is written even after a failed run; a write failure turns the status into
        // 2.
        std::string why = writeOutputFile(o.transcript, screen.transcript());
        if (!why.empty()) return complain(o.transcript, "cannot write: " + why, EXIT_USAGE);
    }
    return finishOutput("vornkit play", status);
}

}  // namespace

// Registers the options of play and returns the callable that main runs when play is chosen; the
// options live in a shared_ptr it captures.
SubcommandRun setupPlay(CLI::App* app) {
    auto o = std::make_shared<PlayOptions>();
    app->add_option("INPUT", o->input, "Module, or script (*.src) compiled in memory")->required()->type_name("");
    app->add_option("--bltin", o->builtins,
                    "bltin.def naming the built-ins (scripts: found as the compiler finds it)")
        ->type_name("FILE");
    addSourceEncodingOption(app, o->encoding);
    app->add_option("--answers", o->answers, "Built-in answers, one \"NAME(ARGS): VALUE\" a line")->type_name("FILE");
    app->add_option("--menu", o->menus, "Show this built-in's string arguments as a menu (repeatable)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    app->add_option("--default", o->defaultAnswer, "Answer of a call nothing else answers (default 0)")
        ->type_name("VALUE");
    app->add_option("--random", o->randomSeed, "Answer unanswered calls at random, from this seed")->type_name("SEED");
    app->add_option("--transcript", o->transcript, "Write what was shown and every answer to FILE")
        ->type_name("FILE");
    app->add_option("--replay", o->replay, "Take every answer from a transcript, in order")->type_name("FILE");
    app->add_flag("--no-delay", o->noDelay, "Show text at once, without the typewriter effect");
    app->add_option("--max-steps", o->maxSteps, "Stop a run after N instructions")
        ->type_name("N")->check(CLI::PositiveNumber);
    app->add_option("--max-depth", o->maxDepth, "Stop a run nested deeper than N calls")
        ->type_name("N")->check(CLI::PositiveNumber);
    app->add_flag("--explore", o->explore, "Play every branch the built-in answers can take; report");
    app->add_flag("--json", o->json, "Explore: the report as JSON");
    app->add_flag("--fail-unreached", o->failUnreached, "Explore: exit 1 when code was not reached");
    app->add_flag("--fail-endless", o->failEndless, "Explore: exit 1 when the answers can keep a loop going");
    app->add_option("--max-paths", o->maxPaths, "Explore: play at most N paths")
        ->type_name("N")->check(CLI::PositiveNumber);
    app->add_option("--max-seconds", o->maxSeconds, "Explore: stop starting paths after S seconds")
        ->type_name("S")->check(CLI::PositiveNumber);
    // Zero is allowed here, unlike the other counts.
    app->add_option("--max-answers", o->maxAnswers, "Explore: branch at the first N answered calls of a path")
        ->type_name("N")->check(CLI::NonNegativeNumber);
    // At most 1<<20 MB, so the shift back to bytes stays well inside 64 bits.
    app->add_option("--max-memory", o->maxMemory, "Explore: stop when the explorer's records pass MB megabytes")
        ->type_name("MB")->check(CLI::Range(1, 1 << 20));
    app->footer(
        "Exit status: 0 the run finished (explore: no path failed); 1 a run error, a limit,\n"
        "a replay the run left, a module or script that cannot be played (explore: a path\n"
        "failed, code was unreached with --fail-unreached, an endless loop with\n"
        "--fail-endless); 2 a usage error, or a file that cannot be used (the input,\n"
        "bltin.def or a file of answers that cannot be read, a bltin.def the compiler\n"
        "refuses, a transcript or standard output that cannot be written).");
    return [o] { return runPlay(*o); };
}
