// iconv for the WebAssembly build: the two conversions the tools ask for, CP932 to UTF-8
// and back, from tables made from glibc's converter, so that the page reads and writes
// script text exactly as the native tools do. Errors follow iconv: EILSEQ for a sequence
// with no counterpart (the input left at it), EINVAL for one cut off at the end, E2BIG
// when the output is full.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "cp932.h"

namespace {

enum class Direction { ToUtf8, FromUtf8 };

struct Converter {
    Direction direction;
};

bool isUtf8(const char* name) { return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0; }
bool isCp932(const char* name) { return strcasecmp(name, "CP932") == 0; }

bool lookUp(const CodePair* table, size_t size, uint32_t from, uint16_t* to) {
    if (from > 0xFFFF) return false;
    const CodePair* end = table + size;
    const CodePair* p = std::lower_bound(table, end, from, [](const CodePair& e, uint32_t v) { return e.from < v; });
    if (p == end || p->from != from) return false;
    *to = p->to;
    return true;
}

// One code point from UTF-8: its length, 0 when cut off, -1 when malformed.
int readUtf8(const unsigned char* s, size_t left, uint32_t* cp) {
    unsigned char c = s[0];
    int n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : -1;
    if (n < 0) return -1;
    uint32_t v = n == 1 ? c : c & (0x7F >> n);
    for (int i = 1; i < n; i++) {
        if (size_t(i) >= left) return 0;
        if ((s[i] & 0xC0) != 0x80) return -1;
        v = (v << 6) | (s[i] & 0x3F);
    }
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return -1;
    *cp = v;
    return n;
}

size_t writeUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) { out[0] = char(cp); return 1; }
    if (cp < 0x800) { out[0] = char(0xC0 | cp >> 6); out[1] = char(0x80 | (cp & 0x3F)); return 2; }
    out[0] = char(0xE0 | cp >> 12);
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
}

size_t fail(int e) {
    errno = e;
    return size_t(-1);
}

}  // namespace

extern "C" {

iconv_t iconv_open(const char* to, const char* from) {
    if (isUtf8(to) && isCp932(from)) return reinterpret_cast<iconv_t>(new Converter{Direction::ToUtf8});
    if (isCp932(to) && isUtf8(from)) return reinterpret_cast<iconv_t>(new Converter{Direction::FromUtf8});
    errno = EINVAL;
    return iconv_t(-1);
}

int iconv_close(iconv_t cd) {
    delete reinterpret_cast<Converter*>(cd);
    return 0;
}

size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft) {
    if (!in || !*in) return 0;  // a reset: neither direction keeps state
    const Converter& c = *reinterpret_cast<Converter*>(cd);
    while (*inLeft > 0) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(*in);
        char bytes[4];
        size_t used, made;
        uint16_t mapped;
        if (c.direction == Direction::ToUtf8) {
            used = 1;
            if (!lookUp(kCp932ToUnicode, kCp932ToUnicodeSize, s[0], &mapped)) {
                if (*inLeft < 2) return fail(EINVAL);
                used = 2;
                if (!lookUp(kCp932ToUnicode, kCp932ToUnicodeSize, uint32_t(s[0]) << 8 | s[1], &mapped))
                    return fail(EILSEQ);
            }
            made = writeUtf8(mapped, bytes);
        } else {
            uint32_t cp = 0;
            int n = readUtf8(s, *inLeft, &cp);
            if (n == 0) return fail(EINVAL);
            if (n < 0 || !lookUp(kUnicodeToCp932, kUnicodeToCp932Size, cp, &mapped)) return fail(EILSEQ);
            used = size_t(n);
            made = 0;
            if (mapped > 0xFF) bytes[made++] = char(mapped >> 8);
            bytes[made++] = char(mapped & 0xFF);
        }
        if (made > *outLeft) return fail(E2BIG);
        std::memcpy(*out, bytes, made);
        *out += made;
        *outLeft -= made;
        *in += used;
        *inLeft -= used;
    }
    return 0;
}

}  // extern "C"
