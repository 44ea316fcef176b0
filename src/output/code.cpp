#include "output/code.h"

#include <cstdlib>

#include "driver/driver.h"
#include "parser/arena.h"

InstrList CodeList;
int32_t LabelCount = 0;
int32_t LastLine = -1;

namespace {
// The operand of the last LINE entry in the list. A LINE for the same line right after it
// would take no bytes and list nothing, so it is not stored at all.
bool haveLineEntry = false;
int32_t lineEntryOperand = 0;
}  // namespace

void InstrList::addBlock() { blocks_.push_back(static_cast<Instr*>(allocLargeBlock(kBlock * sizeof(Instr)))); }

void InstrList::release() {
    for (Instr* b : blocks_) std::free(b);
    std::vector<Instr*>().swap(blocks_);
    count_ = 0;
}

int operandSize(int32_t v) {
    uint32_t b = v >= 0 ? uint32_t(v) : ~uint32_t(v);
    int bits = b ? 32 - __builtin_clz(b) : 0;  // significant bits, at most 31
    return (bits + 7) / 7;
}

void emitCode(int op, int32_t operand) {
    Instr in{operand, uint8_t(op), 0};
    switch (kOperandRules[op]) {
        case OPERAND_VALUE:
            if (op == RET && operand == 0) {
                in.op = RET0;
                in.size = 1;
            } else {
                in.size = uint8_t(1 + operandSize(operand));
            }
            break;
        case OPERAND_BRANCH:
            in.size = 5;  // room for any distance until the linker shrinks it
            break;
        case OPERAND_MARK:
            in.size = 0;
            break;
        case OPERAND_LINE:
            // Without -g and -d nothing ever looks at line entries.
            if (!(Options & (OPT_LINE | OPT_DUMP))) return;
            if (haveLineEntry && operand == lineEntryOperand) return;
            haveLineEntry = true;
            lineEntryOperand = operand;
            if ((Options & OPT_LINE) && operand != LastLine) {
                LastLine = operand;
                in.size = uint8_t(1 + operandSize(operand));
            }
            break;
        case OPERAND_NONE:
            in.size = 1;
            break;
    }
    CodeList.push_back(in);
}

int32_t newLabel() { return ++LabelCount; }

Instr& lastInstr() { return CodeList.back(); }

int encodeInstr(const Instr& in, uint8_t* out) {
    if (in.size == 0) return 0;
    out[0] = in.op;
    if (in.size == 1) return 1;
    // Seven bits a byte, most significant group first; 0x80 on all but the last byte.
    int n = operandSize(in.operand);
    uint32_t v = uint32_t(in.operand);
    for (int i = 0; i < n; i++) {
        int shift = 7 * (n - 1 - i);
        uint8_t group = uint8_t((v >> shift) & 0x7F);
        // A fifth group reaches past bit 31: its high bits repeat the sign.
        if (shift == 28 && in.operand < 0) group |= 0x70;
        out[1 + i] = uint8_t(group | (i + 1 < n ? 0x80 : 0));
    }
    return 1 + n;
}
