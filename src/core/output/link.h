// Linking: shortest sizes for jumps and calls, label numbers turned into byte distances,
// and the code position of the entry function.
#pragma once
#include <cstdint>

struct CodeList;
class StringPool;

// Resolves the code list (string operands become pool offsets, which must be assigned) and
// returns the code position of the label `mainLabel`, the entry of main; fails with
// "main() not found" when there is none (0).
int32_t link(CodeList& code, const StringPool& pool, int32_t mainLabel);
