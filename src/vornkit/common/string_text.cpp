#include "vornkit/common/string_text.h"

#include <cstdio>

#include "vorn/compiler.h"

#include "vornkit/common/sjis.h"

TextPiece textPieceAt(const uint8_t* p, size_t available) {
    for (const TagDef& t : kTags) {
        if (t.count < 0) {
            if (p[0] == t.code) return {1, &t, false};
        } else if (p[0] == t.count + 1 && available >= size_t(t.count) + 2 && p[1] == t.code) {
            return {size_t(t.count) + 2, &t, false};
        }
    }
    if (isLeadByte(p[0]) && available >= 2) return {2, nullptr, true};
    return {1, nullptr, false};
}

std::string sourceForm(std::string_view text, Quotes quotes) {
    SjisToUtf8 conv;
    return sourceForm(text, quotes, conv);
}

std::string sourceForm(std::string_view text, Quotes quotes, SjisToUtf8& conv) {
    std::string out;
    auto hex = [&out](uint8_t b) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02x", b);
        out += buf;
    };
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        TextPiece piece = textPieceAt(p + i, text.size() - i);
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
            if (!conv.append(text.substr(i, 2), out)) {
                hex(b);
                hex(p[i + 1]);
            }
        } else if ((b == '"' && quotes == Quotes::Escaped) || b == '\\' || b == '{' || b == '}') {
            out += '\\';
            out += char(b);
        } else if (b >= 0x20 && b < 0x7F) {
            out += char(b);
        } else if (b < 0x80 || !conv.append(text.substr(i, 1), out)) {
            hex(b);  // a control byte, or a byte no character starts with
        }
        i += piece.length;
    }
    return out;
}

namespace {

// The UTF-8 sequence that starts at text[i] (one byte if it is not a valid start).
size_t utf8Length(std::string_view text, size_t i) {
    auto b = uint8_t(text[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return i + n <= text.size() ? n : 1;
}

std::string describeCharacter(std::string_view c) {
    uint32_t cp = 0;
    auto b0 = uint8_t(c[0]);
    if (c.size() == 1) cp = b0;
    else if (c.size() == 2) cp = (b0 & 0x1Fu) << 6 | (uint8_t(c[1]) & 0x3Fu);
    else if (c.size() == 3) cp = (b0 & 0x0Fu) << 12 | (uint8_t(c[1]) & 0x3Fu) << 6 | (uint8_t(c[2]) & 0x3Fu);
    else cp = (b0 & 0x07u) << 18 | (uint8_t(c[1]) & 0x3Fu) << 12 | (uint8_t(c[2]) & 0x3Fu) << 6 | (uint8_t(c[3]) & 0x3Fu);
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
    return "\"" + std::string(c) + "\" (" + buf + ")";
}

}  // namespace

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
            default: body += char(b); trail = isLeadByte(b);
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
        size_t n = utf8Length(text, i);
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
