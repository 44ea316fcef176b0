// Linking: shortest sizes for jumps and calls, label numbers turned into byte distances,
// and the code position of main.
#pragma once
#include <cstdint>

extern int32_t MainEntry;   // -1 until linked
extern int32_t EventEntry;  // always -1: no script function may be named event

void link();
