/*
 * Maps between editor positions and document bytes. Text keeps the UTF-8 content with each line's
 * start offset and converts a (line, UTF-16 unit) position to a byte offset and back. Encoding
 * holds two iconv converters for a named encoding, one each way. It converts whole strings,
 * marking what cannot be converted, and measures each character's encoded bytes to turn byte
 * columns into UTF-16 columns and back. A mutex serialises use of the stateful converters.
 */
#include "text/document.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace lsp {

namespace {

// Editors' names for encodings, as iconv knows them. Shift_JIS scripts are read with
// CP932, the form the language's lead bytes (vendor rows included) need.
struct EncodingAlias {
    const char* editor;
    const char* iconv;
};
constexpr EncodingAlias kAliases[] = {
    {"shiftjis", "CP932"}, {"shift_jis", "CP932"}, {"sjis", "CP932"},       {"cp932", "CP932"},
    {"utf8", "UTF-8"},     {"utf8bom", "UTF-8"},   {"utf-8", "UTF-8"},       {"eucjp", "EUC-JP"},
    {"euc-jp", "EUC-JP"},  {"latin1", "ISO-8859-1"}, {"iso88591", "ISO-8859-1"},
};

// Matched without regard to case; an unknown name goes to iconv as given, so iconv_open decides
// whether it exists.
std::string iconvNameFor(const std::string& name) {
    std::string lower;
    for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (const EncodingAlias& a : kAliases)
        if (lower == a.editor) return a.iconv;
    // "windows1252" is CP1252, "iso885915" ISO-8859-15.
    if (lower.rfind("windows", 0) == 0 && lower.size() > 7 && std::isdigit(static_cast<unsigned char>(lower[7])))
        return "CP" + lower.substr(7);
    if (lower.rfind("iso8859", 0) == 0 && lower.size() > 7) return "ISO-8859-" + lower.substr(7);
    return name;
}

}  // namespace

uint32_t decodeUtf8(std::string_view s, size_t i, size_t* length) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xxxxxxx is one byte, 110 two, 1110 three and
    // 11110 four. Any other lead, or a sequence cut off by the end, counts as one bad byte.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        *length = 1;
        return 0xFFFD;
    }
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; k++) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        // A byte not of the form 10xxxxxx ends the sequence early, and only the lead byte is
        // consumed, so the next call restarts at the following byte.
        if ((d >> 6) != 2) {
            *length = 1;
            return 0xFFFD;
        }
        cp = cp << 6 | (d & 0x3F);
    }
    *length = n;
    return cp;
}

int utf16Length(std::string_view utf8) {
    int units = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t n;
        uint32_t cp = decodeUtf8(utf8, i, &n);
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return units;
}

// ---------------------------------------------------------------------------------------

Text::Text(std::string s) : utf8(std::move(s)) {
    lineStarts.push_back(0);
    // For "a\nb\n" the starts are 0, 2 and 4, the last being an empty final line.
    for (size_t i = utf8.find('\n'); i != std::string::npos; i = utf8.find('\n', i + 1)) lineStarts.push_back(i + 1);
}

std::string_view Text::line(size_t i) const {
    if (i >= lineStarts.size()) return {};
    size_t start = lineStarts[i];
    size_t end = i + 1 < lineStarts.size() ? lineStarts[i + 1] - 1 : utf8.size();
    // The line ends before its '\n', and a CRLF file's '\r' is dropped too.
    if (end > start && utf8[end - 1] == '\r') end--;
    return std::string_view(utf8).substr(start, end - start);
}

size_t Text::offsetOf(Pos p) const {
    // A line out of range clamps to the text's start or end, and a character past the line's end
    // clamps to that end.
    if (p.line < 0) return 0;
    if (size_t(p.line) >= lineStarts.size()) return utf8.size();
    std::string_view l = line(size_t(p.line));
    size_t i = 0;
    int units = 0;
    while (i < l.size() && units < p.character) {
        size_t n;
        uint32_t cp = decodeUtf8(l, i, &n);
        // A position inside a surrogate pair moves past the whole character: character 1 on a line
        // starting with a 4-byte character gives byte offset 4.
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return lineStarts[size_t(p.line)] + i;
}

Pos Text::positionOf(size_t offset) const {
    offset = std::min(offset, utf8.size());
    // upper_bound finds the first line start past the offset, and the line before it holds the
    // offset; lineStarts[0] being 0 keeps this index from underflowing.
    size_t line = size_t(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin()) - 1;
    std::string_view l = std::string_view(utf8).substr(lineStarts[line], offset - lineStarts[line]);
    return {int(line), utf16Length(l)};
}

Text Text::replaced(Pos start, Pos end, std::string_view with) const {
    size_t a = offsetOf(start), b = offsetOf(end);
    // A range given end first is taken in order, and the new Text recounts its line starts.
    if (b < a) std::swap(a, b);
    std::string s;
    s.reserve(utf8.size() - (b - a) + with.size());
    s.append(utf8, 0, a);
    s.append(with);
    s.append(utf8, b, std::string::npos);
    return Text(std::move(s));
}

// ---------------------------------------------------------------------------------------

Encoding::Encoding(const std::string& name) : iconvName_(iconvNameFor(name)) {
    // to_ converts UTF-8 into the encoding and from_ converts back. If either fails to open, the
    // other is closed before throwing, since a throwing constructor's destructor never runs.
    to_ = iconv_open(iconvName_.c_str(), "UTF-8");
    from_ = iconv_open("UTF-8", iconvName_.c_str());
    if (to_ == iconv_t(-1) || from_ == iconv_t(-1)) {
        if (to_ != iconv_t(-1)) iconv_close(to_);
        if (from_ != iconv_t(-1)) iconv_close(from_);
        throw std::runtime_error("unknown encoding \"" + name + "\"");
    }
}

Encoding::~Encoding() {
    iconv_close(to_);
    iconv_close(from_);
}

std::string Encoding::encode(std::string_view utf8, std::vector<Unencodable>* bad) {
    std::lock_guard<std::mutex> lock(mutex_);
    iconv(to_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // The output starts a little larger than the input and grows on E2BIG, while used keeps what
    // iconv has written so far.
    out.resize(utf8.size() + 16);
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* to = &out[used];
        size_t toLeft = out.size() - used;
        size_t r = iconv(to_, &in, &inLeft, &to, &toLeft);
        used = size_t(to - out.data());
        if (r != size_t(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // EILSEQ or EINVAL: a character without bytes here (or a broken one).
        size_t offset = size_t(in - utf8.data());
        size_t n;
        decodeUtf8(utf8, offset, &n);
        // Each unencodable character is recorded as its UTF-8 offset and length, then written as
        // one '?' and skipped, and the reset clears any state the failure left.
        if (bad) bad->push_back({offset, n});
        if (used == out.size()) out.resize(out.size() * 2 + 16);
        out[used++] = '?';
        in += n;
        inLeft -= n;
        iconv(to_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
}

std::string Encoding::decode(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    iconv(from_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char buf[256];
        char* to = buf;
        size_t toLeft = sizeof buf;
        size_t r = iconv(from_, &in, &inLeft, &to, &toLeft);
        out.append(buf, size_t(to - buf));
        // Any error other than a full buffer appends a fixed three-byte marker and skips one input
        // byte.
        if (r == size_t(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            in++;
            inLeft--;
            iconv(from_, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// Not locked itself: walk calls it with mutex_ held, which also guards widths_. A character iconv
// cannot convert counts 1, the width of the '?' that encode writes.
int Encoding::width(uint32_t codePoint, std::string_view utf8Char) {
    if (codePoint < 0x80) return 1;
    auto found = widths_.find(codePoint);
    if (found != widths_.end()) return found->second;
    iconv(to_, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* in = const_cast<char*>(utf8Char.data());
    size_t inLeft = utf8Char.size();
    char* to = buf;
    size_t toLeft = sizeof buf;
    size_t r = iconv(to_, &in, &inLeft, &to, &toLeft);
    int w = r == size_t(-1) ? 1 : int(to - buf);  // an unencodable character stands as "?"
    widths_.emplace(codePoint, w);
    return w;
}

// Walks a line character by character while the count that `limit` bounds (bytes when
// byBytes, else UTF-16 units) is below it; gives both counts where it stopped.
std::pair<int, int> Encoding::walk(std::string_view line, int limit, bool byBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    int bytes = 0, units = 0;
    // The last character counts whole even if it crosses limit: with byBytes and limit 1, a line
    // starting with a character that encodes to 2 bytes gives {2, 1}.
    for (size_t i = 0; i < line.size() && (byBytes ? bytes : units) < limit;) {
        size_t n;
        uint32_t cp = decodeUtf8(line, i, &n);
        bytes += width(cp, line.substr(i, n));
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return {bytes, units};
}

int Encoding::utf16FromByte(std::string_view line, int byteColumn) { return walk(line, byteColumn, true).second; }

int Encoding::byteFromUtf16(std::string_view line, int utf16Column) { return walk(line, utf16Column, false).first; }

}  // namespace lsp
