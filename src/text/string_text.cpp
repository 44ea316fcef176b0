#include "text/string_text.h"

#include <algorithm>
#include <cstdio>

#include "vorn/compiler.h"

#include "text/encoding.h"

std::string sourceForm(std::string_view text, Quotes quotes) {
    SjisToUtf8 conv;
    return sourceForm(text, quotes, conv);
}

std::string hexEscaped(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 4);
    for (char c : bytes) out += {'\\', 'x', kDigits[uint8_t(c) >> 4], kDigits[uint8_t(c) & 15]};
    return out;
}

std::string sourceForm(std::string_view text, Quotes quotes, SjisToUtf8& conv) {
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        vorn::TextPiece piece = vorn::textPieceAt(p + i, text.size() - i);
        uint8_t b = p[i];
        if (piece.tag) {
            out += '{';
            out += piece.tag->name;
            for (int k = 0; k < piece.tag->count; k++) {
                out += k == 0 ? '=' : ',';
                out += std::to_string(p[i + 2 + size_t(k)]);
            }
            out += '}';
        } else if (piece.doubleByte) {
            if (!conv.append(text.substr(i, 2), out)) out += hexEscaped(text.substr(i, 2));
        } else if ((b == '"' && quotes == Quotes::Escaped) || b == '\\' || b == '{' || b == '}') {
            out += '\\';
            out += char(b);
        } else if (b >= 0x20 && b < 0x7F) {
            out += char(b);
        } else if (b < 0x80 || !conv.append(text.substr(i, 1), out)) {
            out += hexEscaped(text.substr(i, 1));  // a control byte, or a byte no character starts with
        }
        i += piece.length;
    }
    return out;
}

Utf8Char utf8At(std::string_view text, size_t i) {
    auto b = uint8_t(text[i]);
    if (b < 0x80) return {b, 1};
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (!n || b > 0xF4 || i + n > text.size()) return {0, 0};
    uint32_t code = b & (0x7Fu >> n);
    for (size_t k = 1; k < n; k++) {
        auto c = uint8_t(text[i + k]);
        if ((c & 0xC0) != 0x80) return {0, 0};
        code = code << 6 | (c & 0x3Fu);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
    return {code, n};
}

namespace {

// Characters a terminal or an editor acts on or hides: controls, and the format
// characters that reorder, join or hide text.
bool actsOnText(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string describeCharacter(std::string_view c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(utf8At(c, 0).code));
    return "\"" + printable(c) + "\" (" + buf + ")";
}

}  // namespace

std::string printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        Utf8Char c = utf8At(utf8, i);
        if (c.length && !actsOnText(c.code)) {
            out.append(utf8.substr(i, c.length));
            i += c.length;
            continue;
        }
        size_t n = c.length ? c.length : 1;
        out += hexEscaped(utf8.substr(i, n));
        i += n;
    }
    return out;
}

TextBytes bytesOfForm(std::string_view text, Utf8ToSjis& conv) {
    TextBytes r;
    // First the characters, to the literal body the compiler reads: a byte written as
    // "\xHH" goes in as the byte itself, escaped where the body would read it otherwise.
    std::string body;
    bool trail = false;  // the byte before was a lead byte: this one is taken as it is
    auto put = [&](uint8_t b) {
        if (trail) {
            body += char(b);
            trail = false;
            return;
        }
        switch (b) {
            case '"': body += "\\\""; break;
            case '\\': body += "\\\\"; break;
            case '{': body += "\\{"; break;
            case '}': body += "\\}"; break;
            case '\n': body += "\\n"; break;
            default: body += char(b); trail = vorn::isLeadByte(b);
        }
    };
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexValue(text[i + 2]) >= 0 &&
            hexValue(text[i + 3]) >= 0) {
            put(uint8_t(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3])));
            i += 4;
            continue;
        }
        if (c == '\\') {
            trail = false;
            if (i + 1 == text.size()) {  // a backslash at the very end is itself
                put('\\');
                i++;
            } else if (uint8_t(text[i + 1]) < 0x80) {  // an escape of the language: as it stands
                body.append(text.substr(i, 2));
                i += 2;
            } else {  // before any other character a backslash is itself, as in a script
                body += '\\';
                i++;
            }
            continue;
        }
        if (c == '"' || c == '\n') {  // a line end as typed in a translation file: {nl}
            trail = false;
            put(uint8_t(c));
            i++;
            continue;
        }
        if (uint8_t(c) < 0x20 || c == 0x7F) {  // a tag's byte or none at all: never typed by chance
            char buf[96];
            std::snprintf(buf, sizeof buf, "control character U+%04X: write a tag, or \\x%02x for the byte itself",
                          unsigned(uint8_t(c)), unsigned(uint8_t(c)));
            r.error = buf;
            return r;
        }
        size_t n = std::max<size_t>(utf8At(text, i).length, 1);
        std::string sjis;
        if (!conv.append(text.substr(i, n), sjis)) {
            r.error = "no Shift_JIS form for " + describeCharacter(text.substr(i, n));
            return r;
        }
        body += sjis;
        trail = false;
        i += n;
    }
    vorn::LiteralBytes lit = vorn::readLiteral(body);
    if (!lit.ok) {
        r.error = lit.error ? lit.error->message : "unreadable text";
        return r;
    }
    r.ok = true;
    r.bytes = std::move(lit.bytes);
    return r;
}
