// What a printed value shows, as pieces a front end can render: runs of text (UTF-8),
// line and page breaks, key waits, colours, text speed and markers for the tags that have
// no meaning outside the game. No byte of the value is passed on raw.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace play {

enum class PieceKind {
    Text,          // `text`: UTF-8, no control characters
    NewLine,
    NewPage,
    KeyWait,       // `a`: 0 plain, 1 then a new line, 2 then a new page
    Colour,        // `a`: a palette index
    Colour24,      // `a`, `b`, `c`: red, green, blue
    DefaultColour,
    Speed,         // `a`: the wait per character the tag gives
    DefaultSpeed,
    Marker,        // `text`: a tag with no meaning here ("{ss=2}"), or an undecodable byte ("\x07")
};

struct Piece {
    PieceKind kind = PieceKind::Text;
    std::string text;
    int a = 0, b = 0, c = 0;
};

// The colour a palette index names: one of sixteen, as xterm numbers its first sixteen
// colours (every front end shows these). The index is taken modulo 16, as a byte can name
// more colours than the table holds.
int paletteColour(int index);

// The pieces of a string value's bytes; adjacent text is one piece.
std::vector<Piece> textPieces(std::string_view bytes);

}  // namespace play
