/*
 * Builds immutable SourceText objects from editor text or file bytes through Encoding's measuring.
 * It maps between offsets in the UTF-8 text, editors' UTF-16 positions and the encoding's byte
 * columns. An edit splices the UTF-8 and measures it again as a new shared text, so the bytes and
 * widths stay in step.
 */
#include "text/source_text.h"

namespace text {

SourceText::SourceText(Encoding::Measured m)
    : utf8_(std::move(m.utf8)), bytes_(std::move(m.bytes)), widths_(std::move(m.widths)),
      unencodable_(std::move(m.bad)), lines_(utf8_) {}

std::shared_ptr<const SourceText> SourceText::fromUtf8(std::string utf8, Encoding& encoding) {
    return std::shared_ptr<const SourceText>(new SourceText(encoding.measureUtf8(std::move(utf8))));
}

std::shared_ptr<const SourceText> SourceText::fromBytes(std::string bytes, Encoding& encoding, OnBad onBad,
                                                        BadSequence* bad) {
    Encoding::Measured m = encoding.measureBytes(std::move(bytes), onBad);
    // With Fail, measuring stopped at the first bad byte, and only that byte is reported.
    if (onBad == OnBad::Fail && !m.bad.empty()) {
        if (bad) *bad = m.bad.front();
        return nullptr;
    }
    m.bad.clear();  // a file's bad bytes are in the text as U+FFFD: nothing is unencodable
    return std::shared_ptr<const SourceText>(new SourceText(std::move(m)));
}

// Walks a line character by character while the count that `limit` bounds (bytes when
// byBytes, else UTF-16 units) is below it.
Columns SourceText::walk(size_t line, int limit, bool byBytes) const {
    Columns c;
    if (line >= lines_.count()) return c;
    std::string_view l = lines_[line];
    size_t start = lines_.start(line);
    // Stops once the count reaches limit, so a limit inside a character lands after it. For
    // example, byte column 1 on a line starting with a two-byte character like あ gives byte 2,
    // character 1, utf16 1 and utf8 3.
    for (size_t i = 0; i < l.size() && (byBytes ? c.byte : c.utf16) < limit;) {
        size_t n;
        uint32_t cp = decodeUtf8(l, i, &n);
        c.byte += widths_[start + i];
        c.character++;
        c.utf16 += cp >= 0x10000 ? 2 : 1;
        c.utf8 += int(n);
        i += n;
    }
    return c;
}

size_t SourceText::offsetOf(Pos p) const {
    if (p.line < 0) return 0;
    if (size_t(p.line) >= lines_.count()) return utf8_.size();
    std::string_view l = lines_[size_t(p.line)];
    size_t i = 0;
    int units = 0;
    // A column inside a surrogate pair ends after the pair, as in walk.
    while (i < l.size() && units < p.character) {
        size_t n;
        uint32_t cp = decodeUtf8(l, i, &n);
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return lines_.start(size_t(p.line)) + i;
}

Pos SourceText::positionOf(size_t offset) const {
    offset = std::min(offset, utf8_.size());
    size_t line = lines_.lineOf(offset);
    return {int(line), utf16Length(std::string_view(utf8_).substr(lines_.start(line), offset - lines_.start(line)))};
}

std::shared_ptr<const SourceText> SourceText::replaced(Range r, std::string_view with, Encoding& encoding) const {
    size_t a = offsetOf(r.start), b = offsetOf(r.end);
    // The swap makes a reversed range replace the same span.
    if (b < a) std::swap(a, b);
    std::string s;
    s.reserve(utf8_.size() - (b - a) + with.size());
    s.append(utf8_, 0, a);
    s.append(with);
    s.append(utf8_, b, std::string::npos);
    return fromUtf8(std::move(s), encoding);
}

}  // namespace text
