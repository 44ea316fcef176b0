// The code list: every instruction in emission order, each knowing its size in bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/opcodes.h"

struct Instr {
    int32_t operand;  // value, slot, number, label (linked: relative distance) or line
    uint8_t op;       // Opcode
    uint8_t size;     // bytes in the module: 0, 1, or 1 + operand bytes
};

// The code list: appended at the end, never removed or reordered. Kept in fixed blocks
// so that growing never copies it.
class InstrList {
public:
    static constexpr size_t kBlock = (size_t(2) << 20) / sizeof(Instr);

    void push_back(const Instr& in) {
        if (count_ % kBlock == 0) addBlock();
        blocks_.back()[count_ % kBlock] = in;
        count_++;
    }
    Instr& back() { return (*this)[count_ - 1]; }
    Instr& operator[](size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    size_t size() const { return count_; }
    void release();  // the list is gone afterwards

    // Walks the blocks with a plain pointer.
    class iterator {
    public:
        iterator(Instr* const* block, Instr* at, Instr* blockEnd, Instr* end)
            : block_(block), at_(at), blockEnd_(blockEnd), end_(end) {}
        Instr& operator*() const { return *at_; }
        iterator& operator++() {
            if (++at_ == blockEnd_ && at_ != end_) {
                at_ = *++block_;
                blockEnd_ = at_ + kBlock;
            }
            return *this;
        }
        bool operator!=(const iterator& o) const { return at_ != o.at_; }

    private:
        Instr* const* block_;
        Instr* at_;
        Instr* blockEnd_;
        Instr* end_;
    };
    iterator begin() {
        if (!count_) return end();
        return iterator(blocks_.data(), blocks_[0], blocks_[0] + kBlock, endPointer());
    }
    iterator end() { return iterator(nullptr, endPointer(), nullptr, nullptr); }

private:
    void addBlock();
    Instr* endPointer() {
        if (!count_) return nullptr;
        size_t last = (count_ - 1) / kBlock;
        return blocks_[last] + (count_ - last * kBlock);
    }
    std::vector<Instr*> blocks_;
    size_t count_ = 0;
};

extern InstrList CodeList;
extern int32_t LabelCount;  // labels handed out so far; numbered from 1
extern int32_t LastLine;    // line of the last LINE given a size

void emitCode(int op, int32_t operand);
int32_t newLabel();
Instr& lastInstr();

// Bytes of the variable-length encoding of v: 1 for -64..63, up to 5.
int operandSize(int32_t v);

// Writes the instruction's `size` bytes to out (at most 6) and returns that count.
int encodeInstr(const Instr& in, uint8_t* out);
