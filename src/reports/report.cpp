/*
 * Renders a check run's findings in three shapes: compiler-style text for a terminal (renderGcc,
 * one FileReport at a time), a flat JSON array, and a SARIF 2.1.0 log. The last two cover every
 * report at once. All three read the same Finding fields: severity from error, the warning code,
 * line and columns, message and explanation, notes and fixes. checkWarnings fixes the list of
 * warning codes once, and the SARIF rule table is built from it. As a result a finding's ruleIndex
 * is its position in that list plus one, after the leading "error" rule.
 */
#include "reports/report.h"
#include "project/files.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>

#include "vorn/compiler.h"

using Json = nlohmann::ordered_json;

namespace {

// Clang's colours: bold location and message, red errors, magenta warnings, green caret.
struct Style {
    // Each member is an escape sequence written before a piece of text, and reset ends it. kPlain
    // makes every member empty, so the same concatenations produce uncoloured text.
    const char *bold, *error, *warning, *note, *caret, *reset;
};
// ANSI SGR sequences: 1 is bold, 31 red, 35 magenta, 36 cyan, 32 green and 0 reset.
constexpr Style kColour = {"\033[1m", "\033[1;31m", "\033[1;35m", "\033[1;36m", "\033[1;32m", "\033[0m"};
constexpr Style kPlain = {"", "", "", "", "", ""};

std::string position(const Finding& f) {
    if (f.line <= 0) return "";
    std::string s = ":" + std::to_string(f.line);
    if (f.column > 0) s += ":" + std::to_string(f.column);
    return s;
}

// A message with what it expected, as the text and SARIF show it.
std::string explained(const Finding& f) { return f.explanation.empty() ? f.message : f.message + ": " + f.explanation; }

// The bracket after a message names the switch that governs it, as compilers do.
std::string switchNote(const Finding& f) {
    // A compile error has no code and so gets no bracket. An error that does have a code is a
    // warning promoted by --werror and is shown as -Werror=code.
    if (f.code.empty()) return "";
    return f.error ? " [-Werror=" + f.code + "]" : " [-W" + f.code + "]";
}

}  // namespace

const std::vector<CheckWarning>& checkWarnings() {
    // The lambda builds the list once, on the first call. The static stays valid for the program's
    // life, which checkWarningIndex and the SARIF rule indices rely on.
    static const std::vector<CheckWarning> all = [] {
        std::vector<CheckWarning> w;
        for (const vorn::WarningInfo& c : vorn::kWarnings) w.push_back({c.code, c.summary});
        // The tools' own warning is appended after every compiler warning, so it has the last
        // index.
        w.push_back({"encoding", "a Shift_JIS script whose strings hold UTF-8 text (saved as UTF-8?)"});
        return w;
    }();
    return all;
}

// Linear search by code; an empty or unknown code returns -1.
int checkWarningIndex(const std::string& code) {
    const std::vector<CheckWarning>& all = checkWarnings();
    for (size_t i = 0; i < all.size(); i++)
        if (code == all[i].code) return int(i);
    return -1;
}

namespace {

// The replace handler substitutes U+FFFD for invalid UTF-8 instead of throwing, so one badly
// encoded path or message cannot stop the whole output.
std::string dump(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace

// For each finding this writes its line, then each note, then a help line per fix. With colour
// false, every Style string is empty.
std::string renderGcc(const FileReport& report, bool colour) {
    const Style& s = colour ? kColour : kPlain;
    std::string out;
    // Writes "path:line:col: kind message". The source line and a caret follow only when both line
    // and column are known, and caretIndent keeps the source's tabs so the caret lines up.
    auto line = [&](const Finding& f, const char* style, const char* kind, const std::string& message) {
        out += s.bold + report.path + position(f) + ": " + s.reset;
        out += std::string(style) + kind + s.reset + s.bold + message + s.reset + "\n";
        if (f.line > 0 && f.column > 0) {
            out += f.sourceLine + "\n";
            out += f.caretIndent + s.caret + "^" + s.reset + "\n";
        }
    };
    for (const Finding& f : report.findings) {
        line(f, f.error ? s.error : s.warning, f.error ? "error: " : "warning: ", explained(f) + switchNote(f));
        // Notes use their own position and message, with no explanation and no switch bracket.
        for (const Finding& n : f.notes) line(n, s.note, "note: ", n.message);
        for (const FindingFix& x : f.fixes) {
            // A throwaway Finding carries only the position that position() needs. A fix without
            // edits points at the finding itself.
            Finding at;
            at.line = x.edits.empty() ? f.line : x.edits[0].line;
            at.column = x.edits.empty() ? f.column : x.edits[0].column;
            out += s.bold + report.path + position(at) + ": " + s.reset + s.note + "help: " + s.reset + s.bold + x.title +
                   s.reset + "\n";
        }
    }
    return out;
}

// One flat array over all files, each element naming its file; findings keep report order within
// each file.
std::string renderJson(const std::vector<FileReport>& reports) {
    Json all = Json::array();
    for (const FileReport& r : reports) {
        for (const Finding& f : r.findings) {
            // A position the message does not have is null rather than a 0 that reads as one.
            all.push_back({{"file", r.path},
                           {"line", f.line > 0 ? Json(f.line) : Json(nullptr)},
                           {"column", f.column > 0 ? Json(f.column) : Json(nullptr)},
                           {"severity", f.error ? "error" : "warning"},
                           {"code", f.code.empty() ? Json(nullptr) : Json(f.code)},
                           {"message", f.message}});
            // explanation, notes and fixes appear only when present, so consumers must test for
            // the key.
            if (!f.explanation.empty()) all.back()["explanation"] = f.explanation;
            if (!f.notes.empty()) {
                Json& notes = all.back()["notes"] = Json::array();
                // Notes give line and column exactly as stored, 0 included, unlike the finding's
                // own null.
                for (const Finding& n : f.notes)
                    notes.push_back({{"line", n.line}, {"column", n.column}, {"message", n.message}});
            }
            if (!f.fixes.empty()) {
                Json& fixes = all.back()["fixes"] = Json::array();
                for (const FindingFix& x : f.fixes) {
                    Json edits = Json::array();
                    for (const FindingEdit& e : x.edits)
                        edits.push_back({{"line", e.line}, {"column", e.column}, {"endColumn", e.endColumn}, {"text", e.text}});
                    fixes.push_back({{"title", x.title}, {"edits", std::move(edits)}});
                }
            }
        }
    }
    return dump(all);
}

std::string pathToUri(const std::string& path) {
    return (!path.empty() && path[0] == '/' ? "file://" : "") + percentEncodePath(path);
}

// SARIF 2.1.0 as code scanning reads it. Columns are counted in Unicode code points of the
// line (run.columnKind says so): the script's bytes are Shift_JIS, where a double-byte
// character is two bytes but one character, and every character the language takes is a
// single code point (in UTF-16 too).
std::string renderSarif(const std::vector<FileReport>& reports) {
    // Rule 0 is the compile-error rule, and the warning rules follow in checkWarnings order, which
    // is why ruleIndex adds one.
    Json rules = Json::array();
    rules.push_back({{"id", "error"},
                     {"shortDescription", {{"text", "The script does not compile"}}},
                     {"defaultConfiguration", {{"level", "error"}}}});
    for (const CheckWarning& w : checkWarnings())
        rules.push_back({{"id", w.code},
                         {"shortDescription", {{"text", w.summary}}},
                         {"defaultConfiguration", {{"level", "warning"}}}});
    // A finding with no code gets -1 + 1 = 0, the "error" rule. A known warning at index 3 gets 4.
    auto ruleIndex = [](const std::string& code) { return checkWarningIndex(code) + 1; };

    Json results = Json::array();
    for (const FileReport& r : reports) {
        for (const Finding& f : r.findings) {
            // Region is added only when a line is known, and startColumn only when the character
            // column is known, in line with columnKind unicodeCodePoints.
            auto locationOf = [&](const Finding& at) {
                Json location = {{"physicalLocation", {{"artifactLocation", {{"uri", pathToUri(r.path)}}}}}};
                if (at.line > 0) {
                    Json region = {{"startLine", at.line}};
                    if (at.charColumn > 0) region["startColumn"] = at.charColumn;
                    location["physicalLocation"]["region"] = region;
                }
                return location;
            };
            // Compile errors have no code, so their rule id is "error".
            std::string rule = f.code.empty() ? "error" : f.code;
            results.push_back({{"ruleId", rule},
                               {"ruleIndex", ruleIndex(f.code)},
                               {"level", f.error ? "error" : "warning"},
                               {"message", {{"text", explained(f)}}},
                               {"locations", Json::array({locationOf(f)})}});
            if (!f.notes.empty()) {
                Json& related = results.back()["relatedLocations"] = Json::array();
                for (const Finding& n : f.notes) {
                    Json location = locationOf(n);
                    // Related-location ids count from 0 in note order within each result.
                    location["id"] = related.size();
                    location["message"] = {{"text", n.message}};
                    related.push_back(location);
                }
            }
            // Each fix changes the one file, each edit a region of one line (an empty one
            // inserts), in the log's characters.
            if (!f.fixes.empty()) {
                Json& fixes = results.back()["fixes"] = Json::array();
                for (const FindingFix& x : f.fixes) {
                    Json replacements = Json::array();
                    for (const FindingEdit& e : x.edits)
                        replacements.push_back(
                            {{"deletedRegion", {{"startLine", e.line}, {"startColumn", e.charColumn}, {"endColumn", e.endCharColumn}}},
                             {"insertedContent", {{"text", e.text}}}});
                    Json change = {{"artifactLocation", {{"uri", pathToUri(r.path)}}}, {"replacements", replacements}};
                    fixes.push_back({{"description", {{"text", x.title}}}, {"artifactChanges", Json::array({change})}});
                }
            }
        }
    }
    // One run holds every result, and every rule is listed even when no finding uses it.
    Json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                {"version", "2.1.0"},
                {"runs", Json::array({{{"tool", {{"driver", {{"name", "vornkit"}, {"rules", rules}}}}},
                                       {"columnKind", "unicodeCodePoints"},
                                       {"results", results}}})}};
    return dump(log);
}
