/*
 * Stores the code list's bytes in CodeStore blocks, appends instructions through CodeList::emit
 * and reads them back with CodeCursor. emit works out each instruction's module size from its
 * operand rule. It then writes either a fixed six-byte record, for entries the linker still
 * changes, or the final encoded bytes. reserveSlow grows the first block and later adds whole new
 * blocks, filling any unused tail with NOP. The cursor's settle finds that NOP and jumps to the
 * next block boundary, so padding is never read as an entry.
 */
#include "output/code.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ground/arena.h"

uint8_t* CodeStore::reserveSlow(int n) {
    if (firstCapacity < kBlockSize) {  // the first block grows
        // The first block starts at 4096 bytes and doubles until the entry fits or it reaches
        // kBlockSize. For example, end 4000 and n 200 take it from 4096 to 8192.
        uint32_t capacity = firstCapacity ? firstCapacity : kFirstBlockSize;
        while (capacity < end + uint32_t(n) && capacity < kBlockSize) capacity *= 2;
        // realloc may move block 0, so the stored pointer is replaced with the new one.
        void* p = std::realloc(blocks.empty() ? nullptr : blocks[0], capacity);
        if (!p) throw std::bad_alloc();
        if (blocks.empty()) blocks.push_back(nullptr);
        blocks[0] = static_cast<uint8_t*>(p);
        firstCapacity = limit = capacity;
    }
    if (end + uint32_t(n) > limit) {  // pad to the end of the full block, start the next
        // Readers know the end of a block only by this NOP, since emit never writes NOP itself.
        if (end < limit) std::memset(at(end), NOP, limit - end);
        end = limit;
        // Large pages once the list is big enough for them to pay (see the arena).
        blocks.push_back(static_cast<uint8_t*>(allocLargeBlock(kBlockSize, blocks.size() >= 8)));
        limit += kBlockSize;
    }
    // end now equals the old limit, so reserve places the entry at the start of the new block and
    // records it as last.
    return reserve(n);
}

namespace {

void writeRecord(uint8_t* p, uint8_t op, int32_t operand, uint8_t size) {
    p[0] = op;
    setRecordOperand(p, operand);
    setRecordSize(p, size);
}

}  // namespace

int encodeInstr(const Instr& in, uint8_t* out) {
    // Marks have size 0 and produce no module bytes.
    if (in.size == 0) return 0;
    out[0] = in.op;
    if (in.size == 1) return 1;
    return 1 + vorn::encodeOperand(in.operand, out + 1);
}

void CodeList::emit(int op, int32_t operand) {
    Instr in{operand, uint8_t(op), 0};
    switch (kOperandRules[op]) {
        case OperandRule::Value:
            // RET with operand 0 becomes the one-byte RET0, which has no operand.
            if (op == RET && operand == 0) {
                in.op = RET0;
                in.size = 1;
            } else {
                in.size = uint8_t(1 + operandSize(operand));
            }
            break;
        case OperandRule::Branch:
            in.size = 5;  // room for any distance until the linker shrinks it
            stopCount++;
            break;
        case OperandRule::Mark:
            in.size = 0;
            stopCount++;
            break;
        case OperandRule::Line:
            // Without -g and -d nothing ever looks at line entries.
            if (!keepLines) return;
            if (haveLineEntry && operand == lineEntryOperand) return;
            haveLineEntry = true;
            lineEntryOperand = operand;
            if (lineRecords && operand != lastLine) {
                lastLine = operand;
                in.size = uint8_t(1 + operandSize(operand));
            }
            break;
        case OperandRule::None:
            in.size = 1;
            break;
    }
    // A record always takes kRecordLength bytes in the list, whatever its module size. Other
    // entries take exactly in.size bytes.
    if (isRecord(in.op)) writeRecord(store.reserve(kRecordLength), in.op, in.operand, in.size);
    else encodeInstr(in, store.reserve(in.size));
}

Instr CodeList::last() const { return CodeCursor(store, store.last).instr(); }

void CodeList::replaceLast(int op, int32_t operand, uint8_t size) {
    uint8_t* p = store.at(store.last);
    if (isRecord(uint8_t(op))) writeRecord(p, uint8_t(op), operand, size);
    else p[0] = uint8_t(op);  // an operand-less instruction by another
}

void CodeStore::release() {
    for (uint8_t* b : blocks) std::free(b);
    // Swapping with an empty vector also releases the vector's own storage.
    std::vector<uint8_t*>().swap(blocks);
    end = last = firstCapacity = limit = 0;
}

CodeCursor::CodeCursor(const CodeStore& store, uint32_t address) : store_(store), address_(address), at_(nullptr) {
    settle();
}

void CodeCursor::settle() {
    if (address_ >= store_.end) return;
    at_ = store_.at(address_);
    if (*at_ == NOP) {  // padding: the entry starts the next block
        // For example, address 0x2000F0 becomes (0x2000F0 | 0x1FFFFF) + 1 = 0x400000, the start of
        // the next block.
        address_ = (address_ | (CodeStore::kBlockSize - 1)) + 1;
        at_ = store_.at(address_);
    }
}

bool CodeCursor::done() const { return address_ >= store_.end; }

int CodeCursor::length() const {
    if (record()) return kRecordLength;
    if (kOperandRules[*at_] == OperandRule::None) return 1;
    int n = 1;
    while (at_[n] & 0x80) n++;
    return n + 1;
}

void CodeCursor::next() {
    address_ += uint32_t(length());
    settle();
}

Instr CodeCursor::instr() const {
    if (record()) return Instr{recordOperand(at_), at_[0], recordSize(at_)};
    Instr in{0, at_[0], uint8_t(length())};
    if (in.size > 1) {  // the first group is signed; later ones shift in from the right
        int32_t v = (at_[1] & 0x40) ? -1 : 0;
        // For example, the single group 0x7F has the sign bit 0x40 set, so v starts at -1 and ends
        // as -1.
        for (int i = 1; i < in.size; i++) v = int32_t(uint32_t(v) << 7) | (at_[i] & 0x7F);
        in.operand = v;
    }
    return in;
}

// For a record, this is the size stored for the module, which can differ from its six bytes in the
// list.
uint8_t CodeCursor::size() const { return record() ? recordSize(at_) : uint8_t(length()); }
