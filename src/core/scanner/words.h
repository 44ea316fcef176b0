// The reserved words of the language as data, for tools that offer or explain them (the
// scanner's own rules spell them out for Flex). The library's tests hold the two in step.
#pragma once
#include <cstdint>

inline constexpr const char* kKeywords[] = {
    "break", "case", "continue", "default", "do", "else", "for", "goto",
    "if", "print", "println", "return", "switch", "while",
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
