// Text in a script's encoding and in UTF-8: one iconv wrapper for every conversion the
// tools make (Shift_JIS strings for messages and translators, editors' text for the
// compiler), failing on a sequence that does not convert or replacing it.
#pragma once
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One sequence of an input that did not convert, by its place in that input.
struct BadSequence {
    size_t offset;
    size_t length;
};

enum class OnBad { Fail, Replace };

// One direction of one iconv converter. Not to be shared between threads.
class Recoder {
public:
    // std::runtime_error when the C library has no such converter.
    Recoder(const std::string& to, const std::string& from);
    ~Recoder();
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    // Appends the converted form of `text` to `out`. A sequence that does not convert (a
    // byte no character starts with, or a character with no form in the target: from
    // UTF-8, the whole character) makes it fail, leaving `out` as it was and returning
    // false; or, with OnBad::Replace, stands as `replacement` and is listed in `bad`.
    bool append(std::string_view text, std::string& out, OnBad onBad = OnBad::Fail,
                std::string_view replacement = {}, std::vector<BadSequence>* bad = nullptr);

private:
    iconv_t cd_;
    bool fromUtf8_;
};

// glibc's "CP932" converter covers every lead byte the language takes (0x81-0x9F and
// 0xE0-0xFC, user-defined and vendor rows included), where "SHIFT_JIS" stops at 0xEF.
struct SjisToUtf8 : Recoder {
    SjisToUtf8() : Recoder("UTF-8", "CP932") {}
};

struct Utf8ToSjis : Recoder {
    Utf8ToSjis() : Recoder("CP932", "UTF-8") {}
};

namespace text {

// The encoding of script files, both ways. Thread-safe.
class Encoding {
public:
    // A name as editors spell it ("shiftjis", "utf8", "eucjp", "windows1252") or as iconv
    // does; std::runtime_error when the C library has no such converter.
    explicit Encoding(const std::string& name);

    const std::string& name() const { return iconvName_; }

    // The text's bytes; every character without a form here becomes "?" and is listed.
    std::string encode(std::string_view utf8, std::vector<BadSequence>* bad = nullptr);
    // Script bytes as UTF-8; every byte that starts no character becomes U+FFFD.
    std::string decode(std::string_view bytes);
    // The encoded length of one character (its UTF-8 bytes): 1 when it has no form here,
    // as it then stands as "?".
    int width(uint32_t codePoint, std::string_view utf8Char);

    // A text in both forms, with every character's encoded length at its first UTF-8
    // byte (0 at the others), for SourceText.
    struct Measured {
        std::string utf8, bytes;
        std::vector<uint8_t> widths;
        std::vector<BadSequence> bad;  // of the input
    };
    // Characters without a form here stand as "?" and are listed.
    Measured measureUtf8(std::string utf8);
    // Bytes that start no character become U+FFFD and are listed; with OnBad::Fail the
    // first of them ends the reading there.
    Measured measureBytes(std::string bytes, OnBad onBad);

private:
    int widthLocked(uint32_t codePoint, std::string_view utf8Char);

    std::mutex mutex_;
    std::string iconvName_;
    Recoder to_;
    Recoder from_;
    std::unordered_map<uint32_t, int> widths_;
};

// One code point of UTF-8 at s[i]: its value and length (1 for a stray byte, as U+FFFD).
uint32_t decodeUtf8(std::string_view s, size_t i, size_t* length);
// UTF-16 units of the UTF-8 text.
int utf16Length(std::string_view utf8);

// What every tool says of a character the script's encoding lacks: the character at
// utf8[offset] (`length` bytes) and its code point, and the encoding by the name writers
// know ("Shift_JIS" for CP932): "\"🌊\" (U+1F30A) has no form in Shift_JIS".
std::string noFormMessage(std::string_view utf8, size_t offset, size_t length, const std::string& encodingName);

}  // namespace text
