#include "analysis/fixes.h"

#include <algorithm>
#include <cctype>

#include "text/distance.h"
#include "text/lines.h"
#include "vorn/language.h"

namespace analysis {

namespace {

using Token = vorn::Outline::Token;
using TokenKind = vorn::Outline::TokenKind;

// How many edits a name may be from the one meant: one for the shortest names, up to three
// for long ones, so that a short name is not offered for an unrelated one.
size_t typoLimit(size_t length) { return std::clamp<size_t>((length + 2) / 3, 1, 3); }

// A candidate `distance` edits from `written` is near enough when it is within the limit
// and keeps something of it: a name of one letter is never offered for another.
bool nearEnough(std::string_view written, std::string_view candidate, size_t distance, size_t cost) {
    return cost <= typoLimit(written.size()) && (distance == 0 || distance < std::max(written.size(), candidate.size()));
}

constexpr size_t kMostSuggestions = 3;

struct Candidate {
    size_t cost;
    size_t order;  // among equals, the earlier in the table or the script
    std::string text;
};

// The nearest `kMostSuggestions`, nearest first.
std::vector<Candidate> nearest(std::vector<Candidate> found) {
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.order < b.order;
    });
    if (found.size() > kMostSuggestions) found.resize(kMostSuggestions);
    return found;
}

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

bool tagChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '=' || c == ','; }

// A tag's parameter as the scanner reads one: octal from 0, hexadecimal from 0x, decimal.
bool tagNumber(std::string_view s) {
    if (s.empty()) return false;
    auto all = [](std::string_view t, int (*digit)(int)) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [&](char c) { return digit(static_cast<unsigned char>(c)) != 0; });
    };
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return all(s.substr(2), std::isxdigit);
    if (s[0] == '0') return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '7'; });
    return all(s, std::isdigit);
}

// A tag's inside as written, "name" or "name=p,p,p"; false when it is not of that form.
bool splitTag(std::string_view inner, std::string_view* name, std::vector<std::string_view>* params) {
    size_t eq = inner.find('=');
    *name = inner.substr(0, eq);
    if (name->empty() || std::isdigit(static_cast<unsigned char>((*name)[0])) || name->find(',') != std::string_view::npos)
        return false;
    if (eq == std::string_view::npos) return true;
    std::string_view rest = inner.substr(eq + 1);
    for (;;) {
        size_t comma = rest.find(',');
        params->push_back(rest.substr(0, comma));
        if (!tagNumber(params->back())) return false;
        if (comma == std::string_view::npos) return true;
        rest = rest.substr(comma + 1);
    }
}

size_t paramsOf(const vorn::TagDef& t) { return size_t(std::max<int>(0, t.count)); }

}  // namespace

std::vector<CodeFix> FixFinder::fixes(const vorn::Diagnostic& d) const {
    std::vector<CodeFix> out;
    for (const vorn::Fix& f : d.fixes)
        out.push_back({d.code == "string-not-closed" ? "close the string at the end of the line" : "apply the fix", {f}});
    // A statement missing its ";": the parser went on as if it were there, right after the
    // statement's last token, which is where the tools show the error.
    if (out.empty() && d.kind == vorn::DiagnosticKind::Syntax && d.explanation == "expected ';' after the statement") {
        const vorn::Range at = d.toolRange();
        if (at.line >= 1 && at.column >= 1) out.push_back({"insert \";\"", {{{at.line, at.column, at.column}, ";"}}});
        return out;
    }
    if (!out.empty() || d.line < 1 || d.column < 1 || size_t(d.line) > lines_.count()) return out;
    std::string_view line = lines_[size_t(d.line - 1)];
    if (size_t(d.column - 1) >= line.size()) return out;
    if (d.code == "function-not-defined") return names(d, line);
    if (d.code == "tag-error" || d.code == "invalid-tag-parameter" || d.code == "too-few-tag-parameters")
        return tags(d, line);
    if (d.code == "unused-label") return label(d, line);
    if (d.code == "empty-body" && line[size_t(d.column - 1)] == ';')
        out.push_back({"replace \";\" with \"{}\"", {{{d.line, d.column, d.column + 1}, "{}"}}});
    return out;
}

std::vector<CodeFix> FixFinder::names(const vorn::Diagnostic& d, std::string_view line) const {
    if (d.args.empty() || d.end_column <= d.column) return {};
    const std::string& written = d.args[0];
    if (line.substr(size_t(d.column - 1), size_t(d.end_column - d.column)) != written) return {};
    std::vector<Candidate> found;
    size_t limit = typoLimit(written.size());
    auto consider = [&](const std::string& name) {
        size_t distance = text::boundedDistance(written, name, limit);
        if (distance > 0 && nearEnough(written, name, distance, distance)) found.push_back({distance, found.size(), name});
    };
    if (s_.builtins)
        for (const vorn::Builtins::Function& f : s_.builtins->functions()) consider(f.name);
    for (const vorn::Outline::Function& f : s_.outline.functions) consider(f.name);
    std::vector<CodeFix> out;
    for (const Candidate& c : nearest(std::move(found)))
        out.push_back({"did you mean " + inQuotes(c.text) + "?", {{{d.line, d.column, d.end_column}, c.text}}});
    return out;
}

// The tag around the column the scanner stopped at: its inside runs from the brace
// before (every byte from there to the column is a tag's, so that brace opened it) to
// the closing brace.
std::vector<CodeFix> FixFinder::tags(const vorn::Diagnostic& d, std::string_view line) const {
    size_t open = size_t(d.column - 1);
    while (open > 0 && tagChar(line[open - 1])) open--;
    if (open == 0 || line[open - 1] != '{') return {};
    size_t close = open;
    while (close < line.size() && tagChar(line[close])) close++;
    if (close == line.size() || line[close] != '}') return {};
    std::string_view inner = line.substr(open, close - open), name;
    std::vector<std::string_view> params;
    if (!splitTag(inner, &name, &params)) return {};
    size_t limit = typoLimit(name.size());
    std::vector<Candidate> found;
    for (const vorn::TagDef& t : vorn::kTags) {
        // Parameters left out are not made up: a known tag without them has no fix.
        if (name == t.name && params.size() < paramsOf(t)) return {};
        if (params.size() < paramsOf(t)) continue;
        size_t distance = text::boundedDistance(name, t.name, limit);
        size_t cost = distance + params.size() - paramsOf(t);
        if (cost == 0 || !nearEnough(name, t.name, distance, cost)) continue;
        std::string tag = t.name;
        for (size_t i = 0; i < paramsOf(t); i++) tag += (i ? "," : "=") + std::string(params[i]);
        if (vorn::readLiteral("{" + tag + "}").ok) found.push_back({cost, found.size(), tag});
    }
    std::vector<CodeFix> out;
    int32_t from = int32_t(open) + 1, to = int32_t(close) + 1;
    for (const Candidate& c : nearest(std::move(found)))
        out.push_back({"did you mean " + inQuotes("{" + c.text + "}") + "?", {{{d.line, from, to}, c.text}}});
    return out;
}

std::vector<CodeFix> FixFinder::label(const vorn::Diagnostic& d, std::string_view line) const {
    const std::vector<Token>& t = s_.outline.tokens;
    auto k = std::lower_bound(t.begin(), t.end(), d, [](const Token& a, const vorn::Diagnostic& at) {
                 return a.at.line != at.line ? a.at.line < at.line : a.at.column < at.column;
             }) - t.begin();
    size_t i = size_t(k);
    if (i + 1 >= t.size() || t[i].at.line != d.line || t[i].at.column != d.column ||
        t[i].kind != TokenKind::Identifier || !is(t[i + 1], ":") || t[i + 1].at.line != d.line)
        return {};
    // The label's mark takes no bytes, but code generation looks at the last
    // instruction made (does a branch or a function end in a return, is a switch's
    // last jump needed): before a statement that makes no code, the mark would be it.
    if (!makesCode(i + 2)) return {};
    size_t from = size_t(d.column - 1), colon = size_t(t[i + 1].at.column), to = colon;
    while (to < line.size() && (line[to] == ' ' || line[to] == '\t')) to++;
    bool first = line.find_first_not_of(" \t") == from;
    std::string title = "remove the unused label " + inQuotes(d.args.empty() ? "" : d.args[0]);
    // A label alone on its line leaves the line empty; the line itself stays, so that no
    // line record moves. One that starts a line gives way to blanks, so that the statement
    // keeps its column; one after other code goes with the blanks after it.
    if (first && to == line.size()) return {{title, {{{d.line, 1, int32_t(to) + 1}, ""}}}};
    if (first) return {{title, {{{d.line, int32_t(from) + 1, int32_t(colon) + 1}, std::string(colon - from, ' ')}}}};
    return {{title, {{{d.line, int32_t(from) + 1, int32_t(to) + 1}, ""}}}};
}

bool FixFinder::is(const Token& t, std::string_view text) const {
    if (t.at.line < 1 || size_t(t.at.line) > lines_.count()) return false;
    std::string_view line = lines_[size_t(t.at.line - 1)];
    return size_t(t.at.column - 1) < line.size() && line.substr(size_t(t.at.column - 1), size_t(t.length)) == text;
}

// Whether the statement that starts at token i makes code: anything but ";", a block
// of nothing else, or labels before either.
bool FixFinder::makesCode(size_t i) const {
    const std::vector<Token>& t = s_.outline.tokens;
    int depth = 0;
    for (; i < t.size(); i++) {
        if (t[i].kind == TokenKind::Identifier && i + 1 < t.size() && is(t[i + 1], ":")) {
            i++;
            continue;
        }
        if (is(t[i], "{")) {
            depth++;
        } else if (is(t[i], "}")) {
            if (--depth <= 0) return false;
        } else if (is(t[i], ";")) {
            if (depth == 0) return false;
        } else {
            return true;
        }
    }
    return false;
}

}  // namespace analysis
