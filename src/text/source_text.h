// A script's text in both the forms it is met in: bytes in its encoding, as the compiler
// reads them (columns in bytes), and Unicode, as editors hold it (columns in characters
// and in UTF-16 code units). Every position the tools give or take is mapped here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoding.h"
#include "text/lines.h"

namespace text {

// An editor's position: 0-based line, UTF-16 code units into the line.
struct Pos {
    int line = 0;
    int character = 0;
    bool operator==(const Pos& o) const { return line == o.line && character == o.character; }
};
struct Range {
    Pos start, end;
};

// One place in a line, counted three ways from the line's start (all 0-based).
struct Columns {
    int byte = 0;       // bytes of the encoding
    int character = 0;  // code points (a byte that starts none counts as one)
    int utf16 = 0;      // UTF-16 code units
    int utf8 = 0;       // bytes of UTF-8
};

class SourceText {
public:
    // Text as an editor holds it: every character without a form in the encoding stands as
    // "?" in the bytes and is listed in unencodable().
    static std::shared_ptr<const SourceText> fromUtf8(std::string utf8, Encoding& encoding);
    // Bytes as a file holds them. A byte that starts no character reads as U+FFFD with
    // OnBad::Replace; with OnBad::Fail the text is refused (null) and `bad` says where.
    static std::shared_ptr<const SourceText> fromBytes(std::string bytes, Encoding& encoding, OnBad onBad,
                                                       BadSequence* bad = nullptr);

    SourceText(const SourceText&) = delete;
    SourceText& operator=(const SourceText&) = delete;

    const std::string& utf8() const { return utf8_; }
    const std::string& bytes() const { return bytes_; }
    // fromUtf8: the characters the bytes cannot hold, by their place in utf8().
    const std::vector<BadSequence>& unencodable() const { return unencodable_; }

    size_t lineCount() const { return lines_.count(); }
    std::string_view line(size_t i) const { return lines_[i]; }  // in UTF-8, without its end
    size_t lineStart(size_t i) const { return lines_.start(i); }  // its offset in utf8()
    // The length in the encoding of the character that starts at `offset` in utf8().
    int encodedLength(size_t offset) const { return offset < widths_.size() ? widths_[offset] : 1; }

    // A place in line `line` given in bytes or in UTF-16 units, in all three counts. A
    // place inside a character is taken as that character's end; one past the line's end,
    // or a line past the text's, as the end of the line.
    Columns atByte(size_t line, int byteColumn) const { return walk(line, byteColumn, true); }
    Columns atUtf16(size_t line, int utf16Column) const { return walk(line, utf16Column, false); }

    // Editors' positions and offsets in utf8(); positions past a line's end or the
    // text's end are taken as those ends.
    size_t offsetOf(Pos p) const;
    Pos positionOf(size_t offset) const;
    // The same text with [start, end) replaced.
    std::shared_ptr<const SourceText> replaced(Range r, std::string_view with, Encoding& encoding) const;

private:
    explicit SourceText(Encoding::Measured m);
    Columns walk(size_t line, int limit, bool byBytes) const;

    std::string utf8_, bytes_;
    std::vector<uint8_t> widths_;  // each character's length in bytes, at its first UTF-8 byte
    std::vector<BadSequence> unencodable_;
    Lines lines_;
};

}  // namespace text
