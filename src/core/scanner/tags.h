// The embedded tags of string literals, shared by the scanner and the tools that read
// strings back. A tag with count -1 becomes its code byte alone; a tag with count n >= 0
// becomes the byte n + 1 (the number of bytes that follow), the code byte, then its n
// parameter bytes. One code byte serves several tags ("dc", "c" and "c3" all use 1): the
// length byte tells them apart. Names are matched exactly and case-sensitively.
#pragma once
#include <cstdint>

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
