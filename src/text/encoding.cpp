/*
 * Wraps iconv in Recoder, which appends one converted piece to a string and either fails or
 * substitutes a replacement at each sequence that does not convert. text::Encoding maps editors'
 * names to iconv's and owns one Recoder per direction. Its public methods take the mutex because
 * the two converters and the width cache are shared. measureUtf8 and measureBytes return a text in
 * both forms, with each character's encoded length stored at its first UTF-8 byte; source texts
 * use these to turn byte columns into characters.
 */
#include "text/encoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

Recoder::Recoder(const std::string& to, const std::string& from)
    : cd_(iconv_open(to.c_str(), from.c_str())), fromUtf8_(from == "UTF-8") {
    // From UTF-8 the message names the target, otherwise the source, so it names the script
    // encoding either way.
    if (cd_ == iconv_t(-1)) throw std::runtime_error("the C library has no " + (fromUtf8_ ? to : from) + " converter");
}

Recoder::~Recoder() { iconv_close(cd_); }

bool Recoder::append(std::string_view text, std::string& out, OnBad onBad, std::string_view replacement,
                     std::vector<BadSequence>* bad) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh state for every piece
    size_t start = out.size();
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    // Room for the whole piece at once: glibc redoes a multi-step conversion's work each
    // time the output fills, so a small buffer costs many times the conversion itself.
    size_t used = out.size();
    // Ten input bytes get 10 + 5 + 16 = 31 bytes of room. E2BIG doubles the room whenever that
    // falls short.
    out.resize(used + inLeft + inLeft / 2 + 16);
    while (inLeft > 0) {
        char* to = &out[used];
        size_t toLeft = out.size() - used;
        size_t r = iconv(cd_, &in, &inLeft, &to, &toLeft);
        // used is recomputed from `to` because resizing can move the buffer; `to` is taken afresh
        // from out each round.
        used = size_t(to - out.data());
        // iconv returns other than -1 only when the whole input converted, so inLeft is 0 and the
        // loop ends.
        if (r != size_t(-1)) continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL: a sequence without a form (or a broken, or cut off, one).
        if (onBad == OnBad::Fail) {
            // Drops everything this call appended, so out is as the caller passed it.
            out.resize(start);
            return false;
        }
        // offset is where iconv stopped, the start of the bad sequence. From UTF-8 the whole
        // character is skipped (a 4-byte character is one entry of length 4); from other
        // encodings, one byte.
        size_t offset = size_t(in - text.data()), n = 1;
        if (fromUtf8_) text::decodeUtf8(text, offset, &n);
        // Keeps a character cut off at the piece's end from skipping past the input.
        n = std::min(n, inLeft);
        if (bad) bad->push_back({offset, n});
        // The replacement overwrites padding past used, never converted output, so room is made
        // for it first.
        if (out.size() - used < replacement.size() + 16) out.resize(out.size() * 2 + replacement.size());
        out.replace(used, replacement.size(), replacement);
        used += replacement.size();
        in += n;
        inLeft -= n;
        // Resets the converter after the skip so no shift state from the bad sequence carries into
        // the rest.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // Trims the unused padding.
    out.resize(used);
    return true;
}

namespace text {

namespace {

// Editors' names for encodings, as iconv knows them. Shift_JIS scripts are read with
// CP932, the form the language's lead bytes (vendor rows included) need.
struct EncodingAlias {
    const char* editor;
    const char* iconv;
};
// Matched against the lowercased name, so every editor spelling here is in lower case.
constexpr EncodingAlias kAliases[] = {
    {"shiftjis", "CP932"}, {"shift_jis", "CP932"}, {"sjis", "CP932"},       {"cp932", "CP932"},
    {"utf8", "UTF-8"},     {"utf8bom", "UTF-8"},   {"utf-8", "UTF-8"},       {"eucjp", "EUC-JP"},
    {"euc-jp", "EUC-JP"},  {"latin1", "ISO-8859-1"}, {"iso88591", "ISO-8859-1"},
};

std::string iconvNameFor(const std::string& name) {
    std::string lower;
    for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (const EncodingAlias& a : kAliases)
        if (lower == a.editor) return a.iconv;
    // "windows1252" is CP1252, "iso885915" ISO-8859-15.
    if (lower.rfind("windows", 0) == 0 && lower.size() > 7 && std::isdigit(static_cast<unsigned char>(lower[7])))
        return "CP" + lower.substr(7);
    // "iso885915" becomes "ISO-8859-15"; an unknown result fails later at iconv_open.
    if (lower.rfind("iso8859", 0) == 0 && lower.size() > 7) return "ISO-8859-" + lower.substr(7);
    // Any other name goes to iconv as given, case kept.
    return name;
}

// Rethrows so that the message names the encoding as the user wrote it, not the iconv name.
Recoder recoder(const std::string& to, const std::string& from, const std::string& asGiven) {
    try {
        return Recoder(to, from);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("unknown encoding \"" + asGiven + "\"");
    }
}

}  // namespace

uint32_t decodeUtf8(std::string_view s, size_t i, size_t* length) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4. A continuation byte, or 0xF8 and up, gives 0. For example, 0xE3 >> 4 == 14,
    // so the length is 3.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A lead byte that starts nothing, or a sequence cut off by the end, counts as one stray byte.
    if (n == 0 || i + n > s.size()) {
        *length = 1;
        return 0xFFFD;
    }
    // Keeps the lead byte's payload bits. For example, 0xE3 0x81 0x82 gives 0x03, then
    // (0x03<<6|0x01)<<6|0x02 = 0x3042.
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; k++) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is marked stray, so decoding resumes at the very next byte.
        if ((d >> 6) != 2) {
            *length = 1;
            return 0xFFFD;
        }
        cp = cp << 6 | (d & 0x3F);
    }
    *length = n;
    return cp;
}

std::string noFormMessage(std::string_view utf8, size_t offset, size_t length, const std::string& encodingName) {
    size_t n;
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(decodeUtf8(utf8, offset, &n)));
    // Any Shift_JIS spelling, including the CP932 that name() gives, prints under the name writers
    // know.
    const bool sjis = encodingName == "CP932" || encodingName == "SHIFT_JIS" || encodingName == "shiftjis";
    return "\"" + std::string(utf8.substr(offset, length)) + "\" (" + code + ") has no form in " +
           (sjis ? "Shift_JIS" : encodingName);
}

int utf16Length(std::string_view utf8) {
    int units = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t n;
        uint32_t cp = decodeUtf8(utf8, i, &n);
        // Code points from U+10000 take a surrogate pair; a stray byte counts as one unit, like
        // U+FFFD.
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return units;
}

// iconvName_ is declared before to_ and from_, so it is set before either converter opens.
Encoding::Encoding(const std::string& name)
    : iconvName_(iconvNameFor(name)),
      to_(recoder(iconvName_, "UTF-8", name)),
      from_(recoder("UTF-8", iconvName_, name)) {}

std::string Encoding::encode(std::string_view utf8, std::vector<BadSequence>* bad) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.reserve(utf8.size());
    // Each character with no form becomes one "?" and an entry holding its UTF-8 offset and
    // length.
    to_.append(utf8, out, OnBad::Replace, "?", bad);
    return out;
}

std::string Encoding::decode(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    from_.append(bytes, out, OnBad::Replace, "\xEF\xBF\xBD");
    return out;
}

int Encoding::width(uint32_t codePoint, std::string_view utf8Char) {
    // Code points below 0x80 count one byte and skip the lock.
    if (codePoint < 0x80) return 1;
    std::lock_guard<std::mutex> lock(mutex_);
    return widthLocked(codePoint, utf8Char);
}

int Encoding::widthLocked(uint32_t codePoint, std::string_view utf8Char) {
    // A stray byte stands as "?" too, whatever the code point it was read as.
    if (codePoint < 0x80 || (utf8Char.size() == 1 && uint8_t(utf8Char[0]) >= 0x80)) return 1;
    // The cache is keyed by code point, so each character is converted once for the life of the
    // Encoding.
    auto found = widths_.find(codePoint);
    if (found != widths_.end()) return found->second;
    std::string bytes;
    // A character with no form fails and counts 1, like its "?". For example, U+3042 in CP932
    // gives 2.
    int w = to_.append(utf8Char, bytes) ? int(bytes.size()) : 1;
    widths_.emplace(codePoint, w);
    return w;
}

// Holds the lock across both steps and uses widthLocked, because width would lock the
// non-recursive mutex again.
Encoding::Measured Encoding::measureUtf8(std::string utf8) {
    std::lock_guard<std::mutex> lock(mutex_);
    Measured m;
    m.bytes.reserve(utf8.size());
    to_.append(utf8, m.bytes, OnBad::Replace, "?", &m.bad);
    // Continuation bytes keep 0, so a sum over any byte range counts each character once.
    m.widths.assign(utf8.size(), 0);
    for (size_t i = 0; i < utf8.size();) {
        size_t n;
        uint32_t cp = decodeUtf8(utf8, i, &n);
        m.widths[i] = uint8_t(widthLocked(cp, std::string_view(utf8).substr(i, n)));
        i += n;
    }
    m.utf8 = std::move(utf8);
    return m;
}

Encoding::Measured Encoding::measureBytes(std::string bytes, OnBad onBad) {
    std::lock_guard<std::mutex> lock(mutex_);
    Measured m;
    m.utf8.reserve(bytes.size());
    m.widths.reserve(bytes.size());
    std::string_view b = bytes;
    for (size_t i = 0; i < b.size();) {
        // Text in an ASCII-compatible encoding is mostly ASCII: a byte below 0x80 is itself.
        if (uint8_t(b[i]) < 0x80) {
            m.utf8 += b[i++];
            m.widths.push_back(1);
            continue;
        }
        // The shortest run of bytes that converts is one character.
        size_t before = m.utf8.size(), n = 1;
        while (n <= 4 && i + n <= b.size() && !from_.append(b.substr(i, n), m.utf8)) n++;
        // When no run converts, only the first byte is marked bad and skipped, and the next byte
        // is tried as a new start.
        if (n > 4 || i + n > b.size()) {
            m.bad.push_back({i, 1});
            // Fail stops at the first bad byte; SourceText::fromBytes then refuses the text.
            if (onBad == OnBad::Fail) break;
            m.utf8 += "\xEF\xBF\xBD";
            n = 1;
        }
        // Pads with 0 for the UTF-8 just added and puts the byte count at its first byte, so
        // U+FFFD's three bytes carry width 1.
        m.widths.resize(m.utf8.size(), 0);
        m.widths[before] = uint8_t(n);
        i += n;
    }
    m.bytes = std::move(bytes);
    return m;
}

}  // namespace text
