#include "reports/findings.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "project/scripts.h"
#include "text/encoding.h"
#include "text/string_text.h"

namespace {

bool isControl(uint8_t c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Script text for the terminal and the JSON: Shift_JIS as UTF-8, a byte that is not
// Shift_JIS as "\xHH", one character at a time so that one bad byte spoils nothing else.
// `each` is told every character's bytes and whether it converted.
template <typename Each>
std::string utf8Of(std::string_view text, SjisToUtf8& conv, Each each) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = vorn::isLeadByte(uint8_t(text[i])) && i + 1 < text.size() ? 2 : 1;
        // A control byte is escaped too: a terminal or a CI log would act on it.
        bool ok = !(n == 1 && isControl(uint8_t(text[i]))) && conv.append(text.substr(i, n), out);
        if (!ok) out += hexEscaped(text.substr(i, n));
        each(i, text.substr(i, n), ok);
        i += n;
    }
    return out;
}

std::string utf8Of(std::string_view text, SjisToUtf8& conv) {
    std::string out;
    bool plain = std::none_of(text.begin(), text.end(), [](char c) { return isControl(uint8_t(c)); });
    if (plain && conv.append(text, out)) return out;
    out.clear();
    return utf8Of(text, conv, [](size_t, std::string_view, bool) {});
}

// A warning's message; an error's text as the command line prints it ("3: ...",
// "3 syntax error ...") without its line number.
std::string messageOf(const vorn::Diagnostic& d) {
    if (d.severity == vorn::Severity::Warning) return d.message;
    std::string text = vorn::render(d, "").substr(2);  // what follows "<name>: "
    if (d.line > 0) {
        std::string n = std::to_string(d.line);
        for (const std::string& prefix : {n + ": ", n + " "})
            if (text.rfind(prefix, 0) == 0) return text.substr(prefix.size());
    }
    return text;
}

// The finding's place in a UTF-8 file's own line: the column in its bytes and characters,
// the line as it is, and the caret under the column (each character as wide as its
// Shift_JIS form, which is how wide a terminal shows it; a tab stays a tab).
void placeInOwnText(Finding& f, const text::SourceText& own, int32_t fileColumn) {
    if (f.line < 1 || size_t(f.line) > own.lineCount() || fileColumn < 1) return;
    size_t lineIndex = size_t(f.line - 1);
    std::string_view line = own.line(lineIndex);
    f.column = fileColumn;
    f.charColumn = 1;
    for (size_t i = 0; i < line.size();) {
        size_t n;
        uint32_t cp = text::decodeUtf8(line, i, &n);
        bool control = cp < 0x20 ? cp != '\t' : cp == 0x7F;
        std::string shown = control || (cp == 0xFFFD && n == 1) ? hexEscaped(line.substr(i, n)) : std::string(line.substr(i, n));
        f.sourceLine += shown;
        if (int32_t(i) < fileColumn - 1) {
            f.charColumn++;
            size_t cells = shown.size() != n ? shown.size() : size_t(own.encodedLength(own.lineStart(lineIndex) + i));
            f.caretIndent += cp == '\t' ? std::string("\t") : std::string(cells, ' ');
        }
        i += n;
    }
    if (size_t(fileColumn - 1) > line.size()) {  // past the end of the line
        f.charColumn += int32_t(size_t(fileColumn - 1) - line.size());
        f.caretIndent += std::string(size_t(fileColumn - 1) - line.size(), ' ');
    }
}

// The characters (each a Shift_JIS piece, as the line is shown) in the first `bytes` bytes
// of a line, and past its end one for each byte.
int32_t charsBefore(std::string_view line, size_t bytes) {
    int32_t n = 0;
    size_t i = 0;
    for (; i < bytes && i < line.size(); n++) i += vorn::isLeadByte(uint8_t(line[i])) && i + 1 < line.size() ? 2 : 1;
    return n + int32_t(bytes > i ? bytes - i : 0);
}

// A fix's edit placed in the file: a Shift_JIS script's columns as the compiler gives them,
// a UTF-8 one's in its own text.
FindingEdit editOf(const vorn::Fix& f, const text::Lines& lines, SjisToUtf8& conv, const text::SourceText* own) {
    FindingEdit e;
    e.line = f.range.line;
    e.text = utf8Of(f.replacement, conv);
    if (own && f.range.line >= 1) {
        text::Columns from = own->atByte(size_t(f.range.line - 1), f.range.column - 1);
        text::Columns to = own->atByte(size_t(f.range.line - 1), f.range.end_column - 1);
        e.column = from.utf8 + 1;
        e.endColumn = to.utf8 + 1;
        e.charColumn = from.character + 1;
        e.endCharColumn = to.character + 1;
    } else if (f.range.line >= 1) {
        std::string_view line = lines[size_t(f.range.line - 1)];
        e.column = f.range.column;
        e.endColumn = f.range.end_column;
        e.charColumn = charsBefore(line, size_t(f.range.column - 1)) + 1;
        e.endCharColumn = charsBefore(line, size_t(f.range.end_column - 1)) + 1;
    }
    return e;
}

}  // namespace

Finding findingOf(const SourceProblem& p, const text::SourceText& own) {
    Finding f;
    f.line = p.line;
    f.message = p.message;
    placeInOwnText(f, own, p.column);
    return f;
}

Finding findingOf(const vorn::Diagnostic& d, const text::Lines& lines, bool werror, SjisToUtf8& conv,
                  const text::SourceText* own, const std::vector<analysis::CodeFix>& fixes) {
    Finding f;
    f.error = d.severity == vorn::Severity::Error || werror;
    f.code = d.severity == vorn::Severity::Warning ? d.code : "";  // errors are shown by their words
    // Placed where the compiler shows tools the problem; the message stays the command line's.
    const vorn::Range at = d.toolRange();
    f.line = at.line;
    f.column = at.column;
    f.message = utf8Of(messageOf(d), conv);
    f.explanation = d.explanation;
    if (own && at.line > 0 && at.column > 0) {
        placeInOwnText(f, *own, own->atByte(size_t(at.line - 1), at.column - 1).utf8 + 1);
    } else if (at.line > 0 && at.column > 0) {
        // The caret goes under the column as the line is shown: a Shift_JIS character is
        // as wide on a terminal as it is long in bytes (a double-byte character takes two
        // cells), an escaped byte four, a tab stays a tab. For SARIF, the characters
        // before the column are counted: each is one code point.
        size_t before = size_t(at.column - 1);
        f.charColumn = 1;
        std::string_view line = lines[size_t(at.line - 1)];
        f.sourceLine = utf8Of(line, conv, [&](size_t at, std::string_view c, bool ok) {
            if (at >= before) return;
            f.charColumn++;
            f.caretIndent += c == "\t" ? std::string("\t") : std::string(ok ? c.size() : 4 * c.size(), ' ');
        });
        if (before > line.size()) {  // past the end of the line: the line end, or beyond
            f.charColumn += int32_t(before - line.size());
            f.caretIndent += std::string(before - line.size(), ' ');
        }
    }
    for (const vorn::Note& n : d.notes) {
        vorn::Diagnostic at;  // a warning's message is shown as it is
        at.severity = vorn::Severity::Warning;
        at.line = n.range.line;
        at.column = n.range.column;
        at.message = n.message;
        f.notes.push_back(findingOf(at, lines, false, conv, own));
        f.notes.back().error = false;
    }
    for (const analysis::CodeFix& x : fixes) {
        f.fixes.push_back({utf8Of(x.title, conv), {}});
        for (const vorn::Fix& e : x.edits) f.fixes.back().edits.push_back(editOf(e, lines, conv, own));
    }
    return f;
}


void sortFindings(std::vector<Finding>& findings) {
    // By position; a message without a line (the linker's) after the others; at one
    // position the errors first, as the compiler gave them.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        auto key = [](const Finding& f) { return std::make_pair(f.line > 0 ? f.line : INT32_MAX, f.column); };
        return key(a) < key(b);
    });
}

FileReport errorReport(const std::string& path, std::string_view source,
                       const std::vector<vorn::Diagnostic>& diagnostics, SjisToUtf8& conv,
                       const text::SourceText* own) {
    FileReport report;
    report.path = path;
    text::Lines lines(source);
    for (const vorn::Diagnostic& d : diagnostics) report.findings.push_back(findingOf(d, lines, false, conv, own));
    sortFindings(report.findings);
    return report;
}
