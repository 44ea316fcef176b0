/*
 * Compiles one version of a document with every error, warnings and tokens asked for and no
 * module, and turns what the compiler says into an editor's diagnostics. analyze fills an Analysis
 * in a fixed order: unencodable byte sequences as errors, an error when the built-in table is
 * unusable, the compiler's errors, then its warnings, then a possible UTF-8-text warning, all
 * capped at kMostDiagnostics and closed by a count of the rest. The Analysis methods map the
 * compiler's 1-based lines and byte columns to the editor's 0-based lines and UTF-16 units and
 * back. builtinsDiagnostic and settingsDiagnostic place refusals of bltin.def and vorn.toml within
 * those files.
 */
#include "analysis/analysis.h"

#include "project/scripts.h"

#include <algorithm>

namespace analysis {

namespace {

// The cap is checked before each push, so the list holds at most this many before the closing
// "more problems" line.
constexpr size_t kMostDiagnostics = 500;
constexpr Severity kError = Severity::Error, kWarning = Severity::Warning;

Diagnostic diagnostic(const Range& r, Severity severity, const std::string& message, const std::string& code = {}) {
    Diagnostic d;
    d.range = r;
    d.severity = severity;
    d.message = message;
    d.code = code;
    return d;
}

// A quoted token as the command line shows it: a line end as "\n".
std::string visible(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

}  // namespace

Pos Analysis::pos(vorn::Position p) const {
    if (p.line < 1) return {0, 0};
    size_t line = std::min(size_t(p.line - 1), text->lineCount() - 1);
    return {int(line), text->atByte(line, std::max(0, p.column - 1)).utf16};
}

Range Analysis::range(vorn::Position p, int bytes) const {
    Pos start = pos(p);
    // The end is the same line with the column moved on by `bytes`; when that lands on another
    // line or before the start, the range collapses to an empty one at the start.
    Pos end = pos({p.line, p.column + std::max(0, bytes)});
    if (end.line != start.line || end.character < start.character) end = start;
    return {start, end};
}

vorn::Position Analysis::position(Pos p) const {
    // Any line past the text (a client's may be 2^31 - 1) is the one after its last.
    if (p.line < 0) return {0, 1};
    if (size_t(p.line) >= text->lineCount()) return {int(text->lineCount()) + 1, 1};
    // The editor's UTF-16 character becomes a byte offset within the line, then 1-based.
    return {p.line + 1, text->atUtf16(size_t(p.line), p.character).byte + 1};
}

const vorn::Diagnostic* Analysis::origin(const Diagnostic& d) const {
    // Origins number the errors first and then the warnings: with 2 errors and 3 warnings, origin
    // 3 is warnings[1], and -1 or 5 give null.
    size_t i = size_t(d.origin), errors = result.diagnostics.size();
    if (d.origin < 0 || i >= errors + result.warnings.size()) return nullptr;
    return i < errors ? &result.diagnostics[i] : &result.warnings[i - errors];
}

std::shared_ptr<Analysis> analyze(std::shared_ptr<const text::SourceText> text, int version, const std::string& name,
                                  std::shared_ptr<text::Encoding> encoding, BuiltinsSource builtins,
                                  bool savedAsShiftJis) {
    auto a = std::make_shared<Analysis>();
    a->text = std::move(text);
    a->version = version;
    a->encoding = std::move(encoding);
    a->builtins = std::move(builtins);

    // Unencodable sequences are taken before compiling; they count toward the total the "more
    // problems" line reports.
    const std::vector<BadSequence>& bad = a->text->unencodable();
    vorn::Request req;
    req.source = a->text->bytes();
    req.name = name;
    // With no usable table the script still compiles, against an empty one, so the outline and the
    // other errors remain.
    req.builtins = a->builtins.table ? a->builtins.table : vorn::Builtins::fromText("");
    req.want.module = false;
    req.want.allErrors = true;
    req.want.warnings = true;
    req.want.tokens = true;
    a->result = vorn::compile(req);

    std::vector<Diagnostic> diags;
    // Each unencodable sequence becomes an error spanning exactly its bytes, converted to editor
    // positions.
    for (const BadSequence& u : bad) {
        if (diags.size() == kMostDiagnostics) break;
        Pos start = a->text->positionOf(u.offset);
        Pos end = a->text->positionOf(u.offset + u.length);
        diags.push_back(diagnostic({start, end}, kError,
                                   text::noFormMessage(a->text->utf8(), u.offset, u.length, a->encoding->name())));
    }
    // This error carries a default range, the start of the document.
    if (!a->builtins.table)
        diags.push_back(diagnostic({}, kError, "the built-in functions are unknown: " + a->builtins.error));
    // The token a message quotes, where it stands; else one byte.
    auto tokenRange = [&](const vorn::Range& at) {
        // The quoted token's width in bytes; a range without an end column marks one byte.
        int length = at.end_column > at.column ? at.end_column - at.column : 1;
        return a->range({at.line, at.column}, length);
    };
    auto add = [&](const vorn::Diagnostic& d, int origin) {
        // Where the compiler shows tools the problem, not always the line it names.
        const vorn::Range at = d.toolRange();
        Range r;
        // A line with no column marks that whole line, clamped to the text's last; a position with
        // no line keeps the default range.
        if (at.line >= 1 && at.column < 1) {
            Pos start{std::min(at.line - 1, int(a->text->lineCount()) - 1), 0};
            r = {start, {start.line, text::utf16Length(a->text->line(size_t(start.line)))}};
        } else if (at.line >= 1) {
            r = tokenRange(at);
        }
        std::string message = d.message;
        // The scanner's and the parser's messages name no token; the others quote theirs.
        bool quotes = d.kind == vorn::DiagnosticKind::Scanner || d.kind == vorn::DiagnosticKind::Syntax;
        // The token is decoded from the script's encoding and its line ends shown as \n, so a
        // message can end in "\n" in quotes.
        if (quotes && !d.args.empty() && !d.args[0].empty()) message += " \"" + visible(a->encoding->decode(d.args[0])) + "\"";
        if (!d.explanation.empty()) message += ": " + d.explanation;
        bool warning = d.severity == vorn::Severity::Warning;
        diags.push_back(diagnostic(r, warning ? kWarning : kError, message, d.code));
        // The origin lets codeActions find the compiler's diagnostic behind this one.
        diags.back().origin = origin;
        // Notes without a line and column are dropped, not placed at the document start.
        for (const vorn::Note& n : d.notes)
            if (n.range.line >= 1 && n.range.column >= 1) diags.back().related.push_back({tokenRange(n.range), n.message});
    };
    // Past a few hundred, more diagnostics help nobody and cost the editor dearly.
    size_t total = a->result.diagnostics.size() + a->result.warnings.size();
    int origin = 0;
    for (const vorn::Diagnostic& d : a->result.diagnostics) {
        // parsed turns false on any scanner or syntax error, even one past the cap that is not
        // shown.
        if (d.kind == vorn::DiagnosticKind::Scanner || d.kind == vorn::DiagnosticKind::Syntax) a->parsed = false;
        if (diags.size() < kMostDiagnostics) add(d, origin);
        // The origin advances even for a skipped diagnostic, so it stays the index into
        // result.diagnostics and result.warnings.
        origin++;
    }
    for (const vorn::Diagnostic& d : a->result.warnings) {
        if (diags.size() < kMostDiagnostics) add(d, origin);
        origin++;
    }
    if (savedAsShiftJis && diags.size() < kMostDiagnostics)
        if (auto w = utf8TextWarning(a->text->bytes(), a->result.outline)) add(*w, -1);
    // With 600 compiler diagnostics, no bad sequences and 500 shown, this adds "100 more problems
    // are not shown".
    if (diags.size() < total + bad.size())
        diags.push_back(diagnostic({}, kWarning, std::to_string(total + bad.size() - diags.size()) +
                                                     " more problems are not shown"));
    a->diagnostics = std::move(diags);
    return a;
}

Diagnostic builtinsDiagnostic(const vorn::Diagnostic& d) {
    // bltin.def holds names and parameter words: ASCII, so byte columns are the client's.
    Pos start{std::max(0, d.line - 1), std::max(0, d.column - 1)};
    const std::string token = d.args.empty() ? "" : d.args[0];
    Pos end{start.line, start.character + int(token.size())};
    std::string message = d.message;
    // The token is appended in quotes only when the message does not already contain it.
    if (!token.empty() && message.find(token) == std::string::npos) message += " \"" + token + "\"";
    return diagnostic({start, end}, kError, message, d.code);
}

namespace {

// A line and a column in characters (both 1-based) as an editor's position.
Pos characterPos(const text::Lines& lines, int line, int column) {
    // A position with no line is the document's start.
    if (line < 1) return {};
    std::string_view l = lines[size_t(line - 1)];
    size_t i = 0;
    // Steps over column - 1 UTF-8 characters, stopping at the line's end, then measures that
    // prefix in UTF-16: column 3 on "éab" passes "éa", 3 bytes, giving character 2.
    for (int n = 1; n < column && i < l.size(); ++n) {
        size_t length;
        text::decodeUtf8(l, i, &length);
        i += length;
    }
    return {line - 1, text::utf16Length(l.substr(0, i))};
}

}  // namespace

Diagnostic settingsDiagnostic(const SettingsError& e, std::string_view text) {
    text::Lines lines(text);
    Pos start = characterPos(lines, e.line, e.column);
    Pos end = characterPos(lines, e.endLine, e.endColumn);
    // An end before the start collapses the range to the start.
    if (end.line < start.line || (end.line == start.line && end.character < start.character)) end = start;
    // A key, when the error names one, leads the message as "key: message".
    return diagnostic({start, end}, kError, e.key.empty() ? e.message : e.key + ": " + e.message);
}

}  // namespace analysis
