/*
 * Builds the listing line for one instruction in a 96-byte buffer: the mark, the position
 * right-aligned in five columns, and the opcode name. The operand is printed only for the operand
 * rules that carry one. For branches the absolute target follows.
 */
#include "output/instrformat.h"

#include <cinttypes>
#include <cstdio>

#include "output/opcodes.h"

std::string formatInstruction(char mark, int32_t position, uint8_t op, int32_t operand) {
    char line[96];
    // An opcode at or above OPCODE_COUNT prints as "?" with no operand.
    const char* name = op < OPCODE_COUNT ? kOpcodeNames[op] : "?";
    OperandRule rule = op < OPCODE_COUNT ? kOperandRules[op] : OPERAND_NONE;
    switch (rule) {
        case OPERAND_BRANCH:
            // The sum is taken wide: a reader may meet distances no compiler wrote.
            std::snprintf(line, sizeof line, "%c%5d: %s %d (->%" PRId64 ")", mark, position, name,
                          operand, int64_t(position) + operand);
            break;
        case OPERAND_VALUE:
        case OPERAND_LINE:
            std::snprintf(line, sizeof line, "%c%5d: %s %d", mark, position, name, operand);
            break;
        case OPERAND_NONE:
        case OPERAND_MARK:
            std::snprintf(line, sizeof line, "%c%5d: %s", mark, position, name);
            break;
    }
    return line;
}
