#include "output/link.h"

#include <vector>

#include "codegen/scope.h"
#include "driver/diag.h"
#include "output/code.h"
#include "output/strpool.h"

int32_t MainEntry = -1;
int32_t EventEntry = -1;

namespace {

bool isBranch(uint8_t op) { return kOperandRules[op] == OPERAND_BRANCH; }

void placeLabels(std::vector<int32_t>& table) {
    int32_t p = 0;
    for (const Instr& in : CodeList) {
        if (in.op == LABEL) table[size_t(in.operand)] = p;
        else p += in.size;
    }
}

// One pass: every distance is measured in the layout the previous pass left.
bool relax(std::vector<int32_t>& table) {
    bool changed = false;
    int32_t p = 0;
    for (Instr& in : CodeList) {
        uint8_t old = in.size;
        if (isBranch(in.op)) {
            uint8_t size = uint8_t(1 + operandSize(table[size_t(in.operand)] - p));
            changed |= size != old;
            in.size = size;
        }
        p += old;
    }
    placeLabels(table);
    return changed;
}

}  // namespace

void link() {
    // String operands name pool entries until the offsets are known.
    for (Instr& in : CodeList) {
        if (in.op != STR) continue;
        in.operand = stringAt(size_t(in.operand))->offset;
        in.size = uint8_t(1 + operandSize(in.operand));
    }
    std::vector<int32_t> table(size_t(LabelCount) + 1, 0);
    placeLabels(table);
    // Sizes start at their largest and only shrink, so this ends; it ends where every
    // operand fits its distance exactly.
    while (relax(table)) {
    }
    int32_t p = 0;
    for (Instr& in : CodeList) {
        if (isBranch(in.op)) in.operand = table[size_t(in.operand)] - p;
        p += in.size;
    }
    const FuncRec* main = findFunction("main");
    if (main && main->funcKind == FUNC_SCRIPT) MainEntry = table[size_t(main->number)];
    if (MainEntry < 0) throwError("main() not found");
}
