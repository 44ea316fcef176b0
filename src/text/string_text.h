// The text of a string constant as the compiler stores it: plain bytes, Shift_JIS
// double-byte characters and the control-byte sequences of embedded tags (read piece by
// piece with vorn::textPieceAt), in the forms people read and write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/language.h"

// The value of a hexadecimal digit, or -1.
inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct SjisToUtf8;
struct Utf8ToSjis;

// The text as it would be written between the quotes of a literal: tags back as tags
// ("{c=5}", "{nl}", "{c3=255,255,0}"), Shift_JIS as UTF-8, quote, backslash and braces
// escaped as in a script, and every other byte that is not printable as "\xHH".
// Plain quotes leave a quote as it is, for files that do their own quoting (the text
// translators see).
enum class Quotes { Escaped, Plain };
std::string sourceForm(std::string_view text, Quotes quotes = Quotes::Escaped);
std::string sourceForm(std::string_view text, Quotes quotes, SjisToUtf8& conv);

// The code point of the UTF-8 sequence at text[i] and its length in bytes; length 0 when
// the bytes there are no well-formed UTF-8 (a stray or truncated sequence, an overlong
// form, a surrogate).
struct Utf8Char {
    uint32_t code;
    size_t length;
};
Utf8Char utf8At(std::string_view text, size_t i);

// Bytes as "\xHH" each (lower-case hex): the one form every tool shows a byte in that it
// cannot or must not show as it is.
std::string hexEscaped(std::string_view bytes);

// UTF-8 text from a file (a translation, an ID) for a message line: as it is, but every
// control character, Unicode format character (bidi overrides and isolates, zero-width
// marks, line and paragraph separators) and byte that is not UTF-8 as "\xHH" per byte, so
// that a terminal or a log shows what the file holds and acts on none of it.
std::string printable(std::string_view utf8);

// The bytes a text in that form (UTF-8) stands for: characters to Shift_JIS, "\xHH" to
// the byte, a quote escaped or not, and the rest (tags, escapes) read exactly as the
// compiler reads a literal. On failure `error` says why: a character with no Shift_JIS
// form, or the compiler's message for a broken tag.
struct TextBytes {
    bool ok = false;
    std::string bytes;
    std::string error;
};
TextBytes bytesOfForm(std::string_view text, Utf8ToSjis& conv);
