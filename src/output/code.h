// The code list: every instruction in emission order. It is kept as the module's own
// bytes; only entries the linker still changes (labels, jumps and calls, strings, lines)
// are kept as fixed records of their symbolic operand, until the writer encodes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/opcodes.h"

// One instruction as the passes see it.
struct Instr {
    int32_t operand;  // value, slot, number, label (linked: relative distance) or line
    uint8_t op;       // Opcode
    uint8_t size;     // bytes in the module: 0, 1, or 1 + operand bytes
};

extern int32_t LabelCount;  // labels handed out so far; numbered from 1
extern int32_t LastLine;    // line of the last LINE given a size

void emitCode(int op, int32_t operand);
int32_t newLabel();

// The most recently appended instruction, and its replacement by one of the same form
// (PRINT by PRINTLN; a jump by the unused label 0).
Instr lastInstr();
void replaceLastInstr(int op, int32_t operand, uint8_t size);

// Bytes of the variable-length encoding of v: 1 for -64..63, up to 5.
int operandSize(int32_t v);

// Writes the instruction's `size` bytes to out (at most 6) and returns that count.
int encodeInstr(const Instr& in, uint8_t* out);

// Labels, jumps and calls, string constants and line entries stay records: the opcode,
// the operand as a raw 32-bit value, and the size, which the linker may still change.
inline bool isRecord(uint8_t op) {
    OperandRule r = kOperandRules[op];
    return r == OPERAND_MARK || r == OPERAND_LINE || r == OPERAND_BRANCH || op == STR;
}

// A record: opcode, the operand as 4 raw bytes, size.
constexpr int kRecordLength = 6;
inline int32_t recordOperand(const uint8_t* r) {
    int32_t v;
    __builtin_memcpy(&v, r + 1, 4);
    return v;
}
inline void setRecordOperand(uint8_t* r, int32_t v) { __builtin_memcpy(r + 1, &v, 4); }
inline uint8_t recordSize(const uint8_t* r) { return r[5]; }
inline void setRecordSize(uint8_t* r, uint8_t size) { r[5] = size; }

// The bytes of the list, in blocks that growth never copies. An entry that would not fit
// at the end of a block starts the next one; the rest of the block is filled with NOP,
// which the compiler never emits.
struct CodeStore {
    static constexpr uint32_t kBlockBits = 21;
    static constexpr uint32_t kBlockSize = 1u << kBlockBits;

    std::vector<uint8_t*> blocks;
    uint32_t end = 0;   // address after the last entry
    uint32_t last = 0;  // address of the last entry

    uint8_t* at(uint32_t address) const { return blocks[address >> kBlockBits] + (address & (kBlockSize - 1)); }
    uint8_t* reserve(int n);  // room for an entry of n bytes at the end
    void release();           // frees every block
    ~CodeStore() { release(); }
};
extern CodeStore Code;

// The entry at an address the cursor gave out.
inline uint8_t* codeAt(uint32_t address) { return Code.at(address); }

// Walks the code list entry by entry. Records can be changed in place.
class CodeCursor {
public:
    CodeCursor();  // at the first entry
    explicit CodeCursor(uint32_t address);
    bool done() const;
    void next();
    uint32_t address() const { return address_; }

    uint8_t op() const { return *at_; }
    bool record() const { return isRecord(*at_); }
    Instr instr() const;         // decoded
    const uint8_t* bytes() const { return at_; }
    int length() const;          // bytes the entry takes in the list
    uint8_t size() const;        // bytes the entry takes in the module
    void setOperand(int32_t v) { setRecordOperand(at_, v); }  // records only
    void setSize(uint8_t size) { setRecordSize(at_, size); }  // records only

private:
    void settle();  // skips the padding at the end of a block
    uint32_t address_;
    uint8_t* at_;
};

// Frees the code list; nothing may read it afterwards.
void releaseCode();
