// The playground's door into the library: one exported function taking a JSON request and
// giving a JSON answer, so the page needs no bindings generator. Everything the page shows
// comes from the code the command-line tools run: the analysis the language server
// answers from for diagnostics, completion and hovers, the compiler for listings and module, vornkit dump's
// renderer, and vornkit play's machine and answering rules.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "vorn/compiler.h"
#include "project/builtin_names.h"
#include "project/scripts.h"
#include "project/settings.h"
#include "vorn/module.h"
#include "text/string_text.h"
#include "reports/render.h"
#include "analysis/analysis.h"
#include "analysis/features.h"
#include "player/answers.h"
#include "player/load.h"
#include "player/machine.h"
#include "player/text.h"

using json = nlohmann::json;

namespace {

// A page shows this many outputs of one run at most; a loop that prints for ever stops here.
constexpr size_t kMostEvents = 20000;

struct Session {
    std::shared_ptr<text::Encoding> encoding = std::make_shared<text::Encoding>("shiftjis");
    std::shared_ptr<analysis::Analysis> analysis;
    int version = 0;
};
Session& session() {
    static Session s;
    return s;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out += char(hexValue(text[i]) * 16 + hexValue(text[i + 1]));
    return out;
}

// The page's words for the analysis's answers: positions as the editor counts them
// (lines from 0, UTF-16 units), kinds and severities by name.
json rangeJson(const text::Range& r) {
    return {{"start", {{"line", r.start.line}, {"character", r.start.character}}},
            {"end", {{"line", r.end.line}, {"character", r.end.character}}}};
}

json diagnosticJson(const analysis::Diagnostic& d) {
    json related = json::array();
    for (const analysis::Related& r : d.related) related.push_back({{"range", rangeJson(r.range)}, {"message", r.message}});
    return {{"range", rangeJson(d.range)},
            {"severity", d.severity == analysis::Severity::Error ? "error" : "warning"},
            {"code", d.code},
            {"message", d.message},
            {"related", related}};
}

json completionJson(const std::vector<analysis::Completion>& items) {
    static const char* const kinds[] = {"function", "keyword", "constant", "tag", "label"};
    json out = json::array();
    for (const analysis::Completion& c : items)
        out.push_back({{"label", c.label}, {"kind", kinds[int(c.kind)]}, {"detail", c.detail},
                       {"documentation", c.documentation}});
    return out;
}

struct Table {
    std::shared_ptr<const vorn::Builtins> table;
    json error;  // the diagnostic of a bltin.def the compiler refuses
};

Table builtinsOf(const std::string& bytes) {
    Table t{vorn::Builtins::fromText(bytes), nullptr};
    if (!t.table->ok()) t.error = diagnosticJson(analysis::builtinsDiagnostic(*t.table->error()));
    return t;
}

// The panes a check fills besides the module: each costs time on a large script, so the
// page asks only for the one it shows.
struct Panes {
    bool tree = false, code = false, dump = false;
    static Panes of(const json& q) {
        const std::vector<std::string> want = q.value("panes", std::vector<std::string>{"tree", "code", "dump"});
        auto has = [&](const char* p) { return std::find(want.begin(), want.end(), p) != want.end(); };
        return {has("tree"), has("code"), has("dump")};
    }
};

// What the page shows for the compiler's run in the chosen option set: its first error as
// the command line prints it, the listings, the module, and vornkit dump's view of it.
json compiled(const std::string& source, const std::string& name, const Table& builtins, uint32_t options,
              const std::string& defBytes, Panes panes) {
    Session& s = session();
    if (!builtins.table->ok()) {
        const std::string printed = vorn::render(*builtins.table->error(), name);
        return {{"ok", false}, {"error", s.encoding->decode(printed)}, {"errorBytes", hex(printed)}};
    }
    vorn::Request req;
    req.source = source;
    req.name = name;
    req.builtins = builtins.table;
    // The listings follow the panes; the module's letters come as main.js's optionLetters bits.
    req.options.treeListing = panes.tree;
    req.options.codeListing = panes.code;
    req.options.lineRecords = (options & 0x04) != 0;
    req.options.bigEndian = (options & 0x08) != 0;
    req.options.pascalStrings = (options & 0x10) != 0;
    req.options.encode = (options & 0x20) != 0;
    vorn::Result r = vorn::compile(req);
    json out = {{"ok", r.ok},
                {"tree", s.encoding->decode(r.tree_listing)},
                {"code", s.encoding->decode(r.code_listing)}};
    if (!r.ok) {
        const std::string printed = vorn::render(r.diagnostics.front(), name);
        out["error"] = s.encoding->decode(printed);
        out["errorBytes"] = hex(printed);
        return out;
    }
    std::string bytes(r.module.begin(), r.module.end());
    out["module"] = hex(bytes);
    const vorn::ModuleReadResult read = vorn::readModule(bytes);
    if (!read.module) throw std::logic_error("the compiler's module does not read back: " + read.error);
    const vorn::Module& m = *read.module;
    out["header"] = {{"flags", m.flags},          {"crc", m.storedCrc},           {"main", m.mainEntry},
                     {"event", m.eventEntry},     {"strings", m.stringsOffset},   {"init", m.initCount},
                     {"codeSize", m.codeSize()},  {"stringAreaSize", m.stringAreaSize()}};
    if (panes.dump) {
        std::string base = name.substr(0, name.rfind('.'));
        out["dump"] = s.encoding->decode(dumpText(base + ".bin", m, builtinNames(defBytes)));
    }
    return out;
}

// The page's vorn.toml, read as the tools read the file.
SettingsRead settingsOf(const json& q) { return parseSettings(q.value("settings", ""), "vorn.toml"); }

// The diagnostics of the script (the language server's), of bltin.def and of vorn.toml,
// and, when all three can be compiled, what the compiler makes of them.
json check(const json& q) {
    Session& s = session();
    const SettingsRead settings = settingsOf(q);
    const auto def = text::SourceText::fromUtf8(q.value("bltin", ""), *s.encoding);
    const std::string& defBytes = def->bytes();
    Table builtins = builtinsOf(defBytes);
    if (!def->unencodable().empty()) {
        // bltin.def holds names: a character beyond Shift_JIS is refused where it stands.
        const BadSequence& bad = def->unencodable().front();
        const text::Pos at = def->positionOf(bad.offset);
        builtins.error = diagnosticJson({{at, {at.line, at.character + 1}},
                                         analysis::Severity::Error,
                                         text::noFormMessage(def->utf8(), bad.offset, bad.length, s.encoding->name()),
                                         ""});
    }
    const std::string name = q.value("name", "script.src");
    analysis::BuiltinsSource source{"bltin.def", builtins.table, "", std::nullopt};
    if (!builtins.error.is_null()) {
        source.table = nullptr;
        source.error = "bltin.def: " + builtins.error.value("message", "");
    }
    auto script = text::SourceText::fromUtf8(q.value("text", ""), *s.encoding);
    // The page holds text, not a file's bytes: what a project read as Shift_JIS would
    // make of UTF-8 text pasted in as it was shown (mojibake) is warned about as there.
    const bool sjis = settings.settings.encoding == SourceEncoding::ShiftJis;
    s.analysis = analysis::analyze(script, ++s.version, name, s.encoding, source, sjis);
    json diagnostics = json::array();
    for (const analysis::Diagnostic& d : s.analysis->diagnostics) diagnostics.push_back(diagnosticJson(d));
    json out = {{"diagnostics", diagnostics}, {"bltinError", builtins.error}, {"settingsError", nullptr}};
    if (settings.problem) {
        out["settingsError"] = diagnosticJson(analysis::settingsDiagnostic(*settings.problem, q.value("settings", "")));
        out["settingsLine"] = settings.error;
    } else if (builtins.error.is_null() && script->unencodable().empty()) {
        out["build"] = compiled(script->bytes(), name, builtins, q.value("options", 0u), defBytes, Panes::of(q));
    }
    return out;
}

// A script file as the project saves it (vorn.toml's encoding), and back: the page's
// Save and Open.
// The error of a conversion, as the tools print it, or `done` when it converted.
json convertedOr(const json& q, const Converted& c, json done) {
    if (c.error.empty()) return done;
    return {{"error", q.value("name", "script.src") + ":" + std::to_string(c.line) + ":" + std::to_string(c.column) +
                          ": " + c.error}};
}

json saveScript(const json& q) {
    const SettingsRead settings = settingsOf(q);
    if (!settings.error.empty()) return {{"error", settings.error}};
    std::string text = q.value("text", "");
    if (settings.settings.encoding == SourceEncoding::Utf8) return {{"bytes", hex(text)}};
    const Converted c = convertScript(text, SourceEncoding::ShiftJis);
    return convertedOr(q, c, {{"bytes", hex(c.bytes)}});
}

json openScript(const json& q) {
    const SettingsRead settings = settingsOf(q);
    if (!settings.error.empty()) return {{"error", settings.error}};
    const Converted c = decodeScript(unhex(q.value("bytes", "")), settings.settings.encoding);
    return convertedOr(q, c, {{"text", c.bytes}});
}

// The test's door: the compiler on exact bytes, as vorn_d runs it.
json bytes(const json& q) {
    const std::string def = unhex(q.value("bltin", ""));
    return compiled(unhex(q.value("source", "")), q.value("name", "prog.src"), builtinsOf(def), q.value("options", 0u),
                    def, Panes::of(q));
}

json feature(const json& q) {
    Session& s = session();
    if (!s.analysis) return nullptr;
    text::Pos at{q.value("line", 0), q.value("character", 0)};
    if (q.value("op", "") == "complete") return completionJson(analysis::completion(*s.analysis, at));
    std::optional<analysis::Hover> h = analysis::hover(*s.analysis, at);
    if (!h) return nullptr;
    return {{"markdown", h->markdown}, {"range", rangeJson(h->range)}};
}

// ---------------------------------------------------------------------------------------
// Playing: the page runs the script again from the start after every answer it gives,
// with the answers so far; the machine is deterministic, so each run repeats the last one
// and goes on to the next call nobody has answered yet.

// A colour piece's `a` is given as its xterm colour number, as the terminal player shows it.
json piecesJson(const std::vector<play::Piece>& pieces) {
    static const char* const kinds[] = {"text",  "newline", "newpage",      "keywait", "colour",
                                        "colour24", "defaultcolour", "speed", "defaultspeed", "marker"};
    json out = json::array();
    for (const play::Piece& p : pieces) {
        int a = p.kind == play::PieceKind::Colour ? play::paletteColour(p.a) : p.a;
        out.push_back({{"kind", kinds[int(p.kind)]}, {"text", p.text}, {"a", a}, {"b", p.b}, {"c", p.c}});
    }
    return out;
}

class PageHost : public play::Host {
public:
    PageHost(play::Answerer& answerer, const std::vector<std::string>& given) : answerer_(answerer), given_(given) {}
    json events = json::array();
    json question;  // set when the run stopped at a call nobody has answered

    void print(const play::Value& v, bool newline) override {
        if (!room()) return;
        events.push_back({{"print", piecesJson(v.isString ? play::textPieces(v.text())
                                                          : std::vector<play::Piece>{{play::PieceKind::Text,
                                                                                      std::to_string(v.number)}})},
                          {"newline", newline}});
    }

    std::optional<play::Value> builtin(const play::BuiltinCall& c) override {
        if (!room()) return std::nullopt;
        json e = {{"call", play::callShown(c)}};
        std::optional<play::Value> v;
        if (c.valueUsed) {
            v = answerFor(c);
            if (!v) return std::nullopt;
            e["value"] = play::valueText(*v);
        }
        events.push_back(e);
        return c.valueUsed ? v : play::Value::integer(0);
    }

    std::string stopReason() override { return stop_; }

    void warning(const play::Warning& w) override {
        if (room()) events.push_back({{"warning", w.message}, {"kind", w.kind}, {"line", w.at.line}, {"position", w.at.position}});
    }

private:
    play::Answerer& answerer_;
    const std::vector<std::string>& given_;
    size_t next_ = 0;
    std::string stop_ = "stopped";

    bool room() {
        if (events.size() < kMostEvents) return true;
        stop_ = "the page shows at most " + std::to_string(kMostEvents) + " outputs of a run";
        return false;
    }

    std::optional<play::Value> answerFor(const play::BuiltinCall& c) {
        bool stop = false;
        if (std::optional<play::Value> v = answerer_.written(c, &stop, &stop_)) return v;
        if (stop) return std::nullopt;
        if (next_ < given_.size()) {
            std::optional<play::Value> v = play::parseValue(given_[next_++]);
            if (v) return v;
            stop_ = "an answer is neither a number nor a quoted string";
            return std::nullopt;
        }
        std::vector<std::string> choices = answerer_.menuChoices(c);
        json menu = json::array();
        for (const std::string& choice : choices) menu.push_back(piecesJson(play::textPieces(choice)));
        question = {{"call", play::callShown(c)}, {"menu", menu},
                    {"default", play::valueText(answerer_.fallback())}};
        stop_ = "waiting for an answer";
        return std::nullopt;
    }
};

json playScript(const json& q) {
    Session& s = session();
    const std::string defBytes = s.encoding->encode(q.value("bltin", ""), nullptr);
    auto table = vorn::Builtins::fromText(defBytes);
    play::Loaded loaded;
    std::vector<std::string> errors;
    if (!table->ok()) return {{"errors", {vorn::render(*table->error(), "bltin.def")}}};
    if (!play::compileScript(s.encoding->encode(q.value("text", ""), nullptr), q.value("name", "script.src"), table,
                          &loaded, &errors)) {
        json out = json::array();
        for (const std::string& e : errors) out.push_back(s.encoding->decode(e));
        return {{"errors", out}};
    }
    std::optional<play::Value> fallback = play::parseValue(q.value("default", "0"));
    if (!fallback) fallback = play::Value::integer(0);
    play::Answerer answerer(q.value("menus", std::vector<std::string>{}), *fallback);
    const std::vector<std::string> given = q.value("answers", std::vector<std::string>{});
    PageHost host(answerer, given);
    play::RunResult r = play::run(loaded.program, host, play::Limits{});
    static const char* const outcomes[] = {"finished", "run-error", "step-limit", "stopped", "repeated-state"};
    json out = {{"events", host.events}, {"outcome", outcomes[int(r.outcome)]}, {"message", r.message},
                {"line", r.at.line}, {"position", r.at.position}};
    if (!host.question.is_null()) out["question"] = host.question;
    return out;
}

json dispatch(const json& q) {
    const std::string op = q.value("op", "");
    if (op == "check") return check(q);
    if (op == "bytes") return bytes(q);
    if (op == "complete" || op == "hover") return feature(q);
    if (op == "play") return playScript(q);
    if (op == "save") return saveScript(q);
    if (op == "open") return openScript(q);
    if (op == "version") return vorn::compilerVersion();
    return {{"failure", "unknown request \"" + op + "\""}};
}

}  // namespace

extern "C" const char* vp_call(const char* request) {
    static std::string answer;
    json out;
    try {
        out = dispatch(json::parse(request));
    } catch (const std::exception& e) {
        out = {{"failure", e.what()}};
    }
    answer = out.dump(-1, ' ', false, json::error_handler_t::replace);
    return answer.c_str();
}
