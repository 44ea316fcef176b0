// The words of the vorn language as data: the embedded tags of string literals with the
// bytes they become, the reserved words, and the names read as integer constants. The
// compiler's scanner reads its tags from here; tools that offer, explain or decode these
// words (an editor's completion, a text extractor, a module reader) use the same tables.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorn {

// An embedded tag ("{nl}", "{c=5}", "{c3=255,0,0}"). A tag with count -1 becomes its code
// byte alone; a tag with count n >= 0 becomes the byte n + 1 (the number of bytes that
// follow), the code byte, then its n parameter bytes. One code byte serves several tags
// ("dc", "c" and "c3" all use 1): the length byte tells them apart. Names are matched
// exactly and case-sensitively.
struct TagDef {
    const char* name;
    int8_t count;  // parameters; -1: a single control byte without a length prefix
    uint8_t code;
};

inline constexpr TagDef kTags[] = {
    {"nl", -1, 0x0A}, {"np", -1, 0x0B}, {"k", -1, 0x19}, {"kl", -1, 0x1A}, {"kp", -1, 0x1B},
    {"dc", 0, 0x01},  {"dh", 0, 0x02},  {"dw", 0, 0x03}, {"c", 1, 0x01},   {"h", 1, 0x02},
    {"w", 1, 0x03},   {"di", 1, 0x04},  {"ei", 1, 0x05}, {"ss", 1, 0x06},  {"c3", 3, 0x01},
    {"h3", 3, 0x02},  {"ps", 3, 0x03},
};

// The reserved words: the scanner reads each as a keyword. A word no rule of the grammar
// takes ("for") is only reserved: no script can use it, so tools do not offer it.
struct KeywordDef {
    const char* word;
    bool inGrammar;
};

inline constexpr KeywordDef kKeywords[] = {
    {"break", true}, {"case", true},  {"continue", true}, {"default", true}, {"do", true},
    {"else", true},  {"for", false},  {"goto", true},     {"if", true},      {"print", true},
    {"println", true}, {"return", true}, {"switch", true}, {"while", true},
};

struct ConstantDef {
    const char* name;
    int32_t value;
};

// Names the scanner reads as integer constants.
inline constexpr ConstantDef kConstants[] = {
    {"false", 0},
    {"true", 1},
    {"FALSE", 0},
    {"TRUE", 1},
    {"P_MARKER", 256},
    {"P_TICK_TIME", 258},
    {"P_BGCOLOR", 259},
    {"P_TEXT_AREA_X", 260},
    {"P_TEXT_AREA_Y", 261},
    {"P_TEXT_AREA_W", 262},
    {"P_TEXT_AREA_H", 263},
    {"P_TEXT_PITCH_H", 264},
    {"P_TEXT_STYLE", 265},
    {"P_TEXT_COLOR", 266},
    {"P_TEXT_COLOR_HEM", 267},
    {"P_TEXT_COLOR_FOCUS", 268},
    {"P_TEXT_COLOR_FOCUS_HEM", 269},
    {"P_TEXT_WAIT", 270},
    {"P_TEXT_WAIT_LONG", 271},
};

// A Shift_JIS lead byte as the scanner takes it: the next byte belongs to the character.
inline constexpr bool isLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The text of a string constant as a module stores it is plain bytes, double-byte
// characters and tags' bytes. The piece that starts at p (with `available` > 0 bytes from
// p on) is a whole tag, a double-byte character (a lead byte and the byte after it) or one
// byte. A tag's parameters and a character's second byte may be any byte, NUL included,
// so such text is walked piece by piece, never split at a NUL.
struct TextPiece {
    size_t length;       // 1 to 5 bytes
    const TagDef* tag;   // the tag these bytes encode, if they do (an entry of kTags)
    bool doubleByte;     // a lead byte and the byte after it
};
TextPiece textPieceAt(const uint8_t* p, size_t available);

}  // namespace vorn
