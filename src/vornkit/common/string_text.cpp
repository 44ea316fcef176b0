#include "vornkit/common/string_text.h"

#include <cstdio>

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

std::string sourceForm(std::string_view text) {
    SjisToUtf8 conv;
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
        } else if (b == '"' || b == '\\' || b == '{' || b == '}') {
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
