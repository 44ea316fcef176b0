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

using vorn::operandSize;

// Writes the instruction's `size` bytes to out (at most 6) and returns that count.
int encodeInstr(const Instr& in, uint8_t* out);

// Labels, jumps and calls, string constants and line entries stay records: the opcode,
// the operand as a raw 32-bit value, and the size, which the linker may still change.
inline bool isRecord(uint8_t op) {
    OperandRule r = kOperandRules[op];
    return r == OperandRule::Mark || r == OperandRule::Line || r == OperandRule::Branch || op == STR;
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

// The bytes of the list, in blocks of one size. The first block starts small and grows
// (entries are found by address, so moving it is harmless) until it has the full size;
// later blocks are never copied. An entry that would not fit at the end of a full block
// starts the next one; the rest of the block is filled with NOP, which the compiler never
// emits.
struct CodeStore {
    static constexpr uint32_t kBlockBits = 21;
    static constexpr uint32_t kBlockSize = 1u << kBlockBits;
    static constexpr uint32_t kFirstBlockSize = 1u << 12;

    std::vector<uint8_t*> blocks;
    uint32_t end = 0;   // address after the last entry
    uint32_t last = 0;  // address of the last entry
    uint32_t firstCapacity = 0;  // bytes of the first block

    CodeStore() = default;
    CodeStore(const CodeStore&) = delete;
    CodeStore& operator=(const CodeStore&) = delete;
    ~CodeStore() { release(); }

    uint8_t* at(uint32_t address) const { return blocks[address >> kBlockBits] + (address & (kBlockSize - 1)); }

    // Room for an entry of n bytes at the end.
    uint8_t* reserve(int n) {
        if (end + uint32_t(n) > limit) return reserveSlow(n);
        last = end;
        uint8_t* p = at(end);
        end += uint32_t(n);
        return p;
    }
    void release();  // frees every block

private:
    uint8_t* reserveSlow(int n);
    uint32_t limit = 0;  // the end of the room the blocks have now
};

// The code list of one compilation, with the label numbers it hands out.
struct CodeList {
    CodeStore store;
    int32_t labelCount = 0;  // labels handed out so far; numbered from 1
    int32_t lastLine = -1;   // line of the last LINE given a size
    uint32_t stopCount = 0;  // labels, jumps and calls in the list: what the linker lays out
    bool lineRecords = false;  // -g: LINE entries take bytes
    bool keepLines = false;    // -g or -d: LINE entries are kept at all
    // The operand of the last LINE entry in the list. A LINE for the same line right after
    // it would take no bytes and list nothing, so it is not stored at all.
    bool haveLineEntry = false;
    int32_t lineEntryOperand = 0;

    void emit(int op, int32_t operand);
    int32_t newLabel() { return ++labelCount; }
    // The most recently appended instruction, and its replacement by one of the same form
    // (PRINT by PRINTLN; a jump by the unused label 0).
    Instr last() const;
    void replaceLast(int op, int32_t operand, uint8_t size);
    void release() { store.release(); }
};

// Walks a code list entry by entry. Records can be changed in place.
class CodeCursor {
public:
    explicit CodeCursor(const CodeStore& store, uint32_t address = 0);  // at the first entry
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
    const CodeStore& store_;
    uint32_t address_;
    uint8_t* at_;
};
