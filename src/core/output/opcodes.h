// The virtual machine's instruction set: one list from which the opcode numbers, the
// names, the operand rule (size and listing format) all come.
#pragma once
#include <cstdint>

// How an instruction's operand is encoded and listed.
enum OperandRule : uint8_t {
    OPERAND_NONE,    // one byte; the listing prints the name alone
    OPERAND_VALUE,   // opcode + variable-length integer; listed as "NAME value"
    OPERAND_BRANCH,  // opcode + relative distance to a label, shrunk by the linker
    OPERAND_MARK,    // LABEL: no bytes, marks the next instruction in the listing
    OPERAND_LINE,    // LINE: bytes only under -g and when the line changed
};

// X(name, rule) in opcode order. Opcodes 1 to 21 carry an operand, emitted or not.
#define VORN_OPCODES(X)                                                                   \
    X(NOP, OPERAND_NONE) X(SP, OPERAND_VALUE) X(INT, OPERAND_VALUE) X(FLOAT, OPERAND_VALUE) \
    X(STR, OPERAND_VALUE) X(REF, OPERAND_VALUE) X(VAR, OPERAND_VALUE)                      \
    X(LOAD, OPERAND_VALUE) X(GREF, OPERAND_VALUE) X(GVAR, OPERAND_VALUE)                   \
    X(GLOAD, OPERAND_VALUE) X(FUNC, OPERAND_VALUE) X(VOIDFUNC, OPERAND_VALUE)              \
    X(EXCALL, OPERAND_VALUE) X(VOIDEXCALL, OPERAND_VALUE) X(ARGNUM, OPERAND_VALUE)         \
    X(USE, OPERAND_VALUE) X(JMP, OPERAND_BRANCH) X(JMPF, OPERAND_BRANCH)                   \
    X(CALL, OPERAND_BRANCH) X(VOIDCALL, OPERAND_BRANCH) X(RET, OPERAND_VALUE)              \
    X(RET0, OPERAND_NONE) X(NEWARRAY, OPERAND_NONE) X(GETARRAY, OPERAND_NONE)              \
    X(SETARRAY, OPERAND_NONE) X(LAST, OPERAND_NONE) X(ADD, OPERAND_NONE)                   \
    X(SUB, OPERAND_NONE) X(MUL, OPERAND_NONE) X(DIV, OPERAND_NONE) X(MOD, OPERAND_NONE)    \
    X(LSHFT, OPERAND_NONE) X(RSHFT, OPERAND_NONE) X(AND, OPERAND_NONE) X(OR, OPERAND_NONE) \
    X(XOR, OPERAND_NONE) X(EQ, OPERAND_NONE) X(NE, OPERAND_NONE) X(LT, OPERAND_NONE)       \
    X(LE, OPERAND_NONE) X(GT, OPERAND_NONE) X(GE, OPERAND_NONE) X(ANDAND, OPERAND_NONE)    \
    X(OROR, OPERAND_NONE) X(MINUS, OPERAND_NONE) X(CMPL, OPERAND_NONE) X(NOT, OPERAND_NONE)\
    X(PRINT, OPERAND_NONE) X(PRINTLN, OPERAND_NONE) X(LABEL, OPERAND_MARK)                 \
    X(LINE, OPERAND_LINE)

enum Opcode : uint8_t {
#define VORN_OPCODE_ENUM(name, rule) name,
    VORN_OPCODES(VORN_OPCODE_ENUM)
#undef VORN_OPCODE_ENUM
    OPCODE_COUNT
};

inline constexpr const char* kOpcodeNames[OPCODE_COUNT] = {
#define VORN_OPCODE_NAME(name, rule) #name,
    VORN_OPCODES(VORN_OPCODE_NAME)
#undef VORN_OPCODE_NAME
};

inline constexpr OperandRule kOperandRules[OPCODE_COUNT] = {
#define VORN_OPCODE_RULE(name, rule) rule,
    VORN_OPCODES(VORN_OPCODE_RULE)
#undef VORN_OPCODE_RULE
};
