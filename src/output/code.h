// The code list: every instruction in emission order, each knowing its size in bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "output/opcodes.h"

struct Instr {
    int32_t operand;  // value, slot, number, label (linked: relative distance) or line
    uint8_t op;       // Opcode
    uint8_t size;     // bytes in the module: 0, 1, or 1 + operand bytes
};

// Appended at the end, never removed or reordered.
extern std::vector<Instr> CodeList;
extern int32_t LabelCount;  // labels handed out so far; numbered from 1
extern int32_t LastLine;    // line of the last LINE given a size

void emitCode(int op, int32_t operand);
int32_t newLabel();
Instr& lastInstr();

// Bytes of the variable-length encoding of v: 1 for -64..63, up to 5.
int operandSize(int32_t v);

// Writes the instruction's `size` bytes to out (at most 6) and returns that count.
int encodeInstr(const Instr& in, uint8_t* out);
