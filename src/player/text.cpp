/*
 * Turns a string value's bytes into pieces a front end can render. Each step asks textPieceAt what
 * starts at the current offset and advances by the length it reports. Known tags become their own
 * piece kinds, and any other tag becomes a marker. Double-byte and half-width characters go
 * through one SjisToUtf8 converter, and any byte it cannot take becomes a hex-escaped marker.
 * Consecutive characters are gathered into a single text piece.
 */
#include "player/text.h"

#include <cstdio>
#include <cstring>

#include "text/encoding.h"
#include "text/string_text.h"

namespace play {

int paletteColour(int index) {
    static constexpr int kPalette[16] = {15, 9, 10, 11, 12, 13, 14, 7, 8, 1, 2, 3, 4, 5, 6, 0};
    // The second modulo keeps negative indexes in range, because C++ % keeps the sign: -1 % 16 is
    // -1, adding 16 gives 15, and % 16 leaves position 15. An index of 17 gives position 1.
    return kPalette[((index % 16) + 16) % 16];
}

std::vector<Piece> textPieces(std::string_view bytes) {
    SjisToUtf8 conv;
    std::vector<Piece> out;
    auto text = [&out](const std::string& s) {
        // A new Text piece is opened only after a non-text piece, so the bytes "ab", then a tag,
        // then "c" give a Text "ab", the tag's piece and a Text "c".
        if (out.empty() || out.back().kind != PieceKind::Text) out.push_back({PieceKind::Text, "", 0, 0, 0});
        out.back().text += s;
    };
    auto marker = [&out](std::string s) { out.push_back({PieceKind::Marker, std::move(s), 0, 0, 0}); };
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        vorn::TextPiece piece = vorn::textPieceAt(p + i, bytes.size() - i);
        const uint8_t b = p[i];
        if (piece.tag) {
            const vorn::TagDef& t = *piece.tag;
            // A tag's argument bytes are read starting two bytes after its start.
            const uint8_t* arg = p + i + 2;
            std::string name = t.name;
            if (name == "nl") out.push_back({PieceKind::NewLine, "", 0, 0, 0});
            else if (name == "np") out.push_back({PieceKind::NewPage, "", 0, 0, 0});
            else if (name == "k" || name == "kl" || name == "kp")
                out.push_back({PieceKind::KeyWait, "", name == "k" ? 0 : name == "kl" ? 1 : 2, 0, 0});
            else if (name == "c") out.push_back({PieceKind::Colour, "", arg[0], 0, 0});
            else if (name == "c3") out.push_back({PieceKind::Colour24, "", arg[0], arg[1], arg[2]});
            else if (name == "dc") out.push_back({PieceKind::DefaultColour, "", 0, 0, 0});
            else if (name == "w") out.push_back({PieceKind::Speed, "", arg[0], 0, 0});
            else if (name == "dw") out.push_back({PieceKind::DefaultSpeed, "", 0, 0, 0});
            else {
                // Other tags are spelled out with their argument bytes in decimal. A tag "ss" with
                // one argument 2 gives "{ss=2}", and a tag with no arguments gives "{name}".
                std::string m = "{" + name;
                for (int k = 0; k < t.count; k++) m += (k == 0 ? "=" : ",") + std::to_string(arg[k]);
                marker(m + "}");
            }
        } else if (piece.doubleByte) {
            std::string s;
            // A pair the converter cannot map is hex-escaped into a marker rather than passed on
            // as raw bytes.
            if (conv.append(bytes.substr(i, 2), s)) text(s);
            else marker(hexEscaped(bytes.substr(i, 2)));
        } else if (b >= 0x20 && b < 0x7F) {
            text(std::string(1, char(b)));
        } else {
            std::string s;
            // Only bytes from 0x80 up are tried as single-byte characters. Control bytes below
            // 0x20 and 0x7F go straight to a marker such as "\x07".
            if (b >= 0x80 && conv.append(bytes.substr(i, 1), s)) text(s);  // half-width kana
            else marker(hexEscaped(bytes.substr(i, 1)));
        }
        i += piece.length;
    }
    return out;
}

}  // namespace play
