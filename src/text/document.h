// Documents as the client holds them (Unicode, positions in UTF-16 code units) and as the
// compiler reads them (bytes in the script's encoding, columns in bytes).
#pragma once
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lsp {

// A client's position: 0-based line, UTF-16 code units into the line.
struct Pos {
    int line = 0;
    int character = 0;
    bool operator==(const Pos& o) const { return line == o.line && character == o.character; }
};
struct Range {
    Pos start, end;
};

// The text of one version of a document, in UTF-8, with its lines indexed. Lines end at
// LF, as the compiler counts them (a CR before it belongs to no column anyone asks for).
struct Text {
    std::string utf8;
    std::vector<size_t> lineStarts;  // the offset of every line's first byte

    explicit Text(std::string s = {});
    size_t lineCount() const { return lineStarts.size(); }
    std::string_view line(size_t i) const;  // without its line end
    // The UTF-8 offset of a client position; positions past a line's end or the text's
    // end are taken as those ends.
    size_t offsetOf(Pos p) const;
    Pos positionOf(size_t offset) const;
    // The same text with [start, end) replaced.
    Text replaced(Pos start, Pos end, std::string_view with) const;
};

// The encoding of script files: converts document text to the bytes a file would hold,
// measures characters in it, and turns script bytes back into text for messages.
// Thread-safe.
class Encoding {
public:
    // A name as editors spell it ("shiftjis", "utf8", "eucjp", "windows1252") or as iconv
    // does; std::runtime_error when the C library has no such converter.
    explicit Encoding(const std::string& name);
    ~Encoding();
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;

    const std::string& name() const { return iconvName_; }

    // A character the encoding has no bytes for, by its place in the UTF-8 text.
    struct Unencodable {
        size_t offset;
        size_t length;
    };
    // The text's bytes; every unencodable character becomes "?" and is listed.
    std::string encode(std::string_view utf8, std::vector<Unencodable>* bad);
    // Script bytes as UTF-8; bytes that do not decode become U+FFFD.
    std::string decode(std::string_view bytes);

    // Column conversions within one line of the text: encoded bytes <-> UTF-16 units.
    // Columns past the line's end are clamped to it.
    int utf16FromByte(std::string_view utf8Line, int byteColumn);
    int byteFromUtf16(std::string_view utf8Line, int utf16Column);

private:
    std::pair<int, int> walk(std::string_view utf8Line, int limit, bool byBytes);
    int width(uint32_t codePoint, std::string_view utf8Char);  // encoded bytes, 1 if none
    std::mutex mutex_;
    std::string iconvName_;
    iconv_t to_;
    iconv_t from_;
    std::unordered_map<uint32_t, int> widths_;
};

// One code point of UTF-8 at s[i]: its value and length (1 for a stray byte).
uint32_t decodeUtf8(std::string_view s, size_t i, size_t* length);
// UTF-16 units of the UTF-8 text.
int utf16Length(std::string_view utf8);

}  // namespace lsp
