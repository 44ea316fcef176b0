#include "output/link.h"

#include <vector>

#include "codegen/scope.h"
#include "driver/diag.h"
#include "output/code.h"
#include "output/strpool.h"

int32_t MainEntry = -1;
int32_t EventEntry = -1;

namespace {

// Only labels and jumps matter to the layout; the bytes of everything else between two
// of them are summed once.
struct Stop {
    uint32_t index;  // in the code list
    int32_t gap;     // bytes of other instructions since the previous stop
};

class Layout {
public:
    Layout() : table_(size_t(LabelCount) + 1, 0) {
        int32_t gap = 0;
        uint32_t i = 0;
        for (Instr& in : CodeList) {
            if (in.op == STR) {  // string operands name pool entries until the offsets are known
                in.operand = stringAt(size_t(in.operand))->offset;
                in.size = uint8_t(1 + operandSize(in.operand));
            }
            if (in.op == LABEL || kOperandRules[in.op] == OPERAND_BRANCH) {
                stops_.push_back(Stop{i, gap});
                gap = 0;
            } else {
                gap += in.size;
            }
            i++;
        }
        placeLabels();
    }

    // One pass: every distance is measured in the layout the previous pass left.
    bool relax() {
        bool changed = false;
        int32_t p = 0;
        for (const Stop& s : stops_) {
            p += s.gap;
            Instr& in = CodeList[s.index];
            if (in.op == LABEL) continue;
            uint8_t size = uint8_t(1 + operandSize(table_[size_t(in.operand)] - p));
            p += in.size;
            changed |= size != in.size;
            in.size = size;
        }
        placeLabels();
        return changed;
    }

    // Jumps and calls get the distance from their first byte to the label.
    void resolve() {
        int32_t p = 0;
        for (const Stop& s : stops_) {
            p += s.gap;
            Instr& in = CodeList[s.index];
            if (in.op == LABEL) continue;
            in.operand = table_[size_t(in.operand)] - p;
            p += in.size;
        }
    }

    int32_t position(int32_t label) const { return table_[size_t(label)]; }

private:
    void placeLabels() {
        int32_t p = 0;
        for (const Stop& s : stops_) {
            p += s.gap;
            const Instr& in = CodeList[s.index];
            if (in.op == LABEL) table_[size_t(in.operand)] = p;
            else p += in.size;
        }
    }

    std::vector<int32_t> table_;  // label number -> code position
    std::vector<Stop> stops_;
};

}  // namespace

void link() {
    Layout layout;
    // Sizes start at their largest and only shrink, so this ends; it ends where every
    // operand fits its distance exactly.
    while (layout.relax()) {
    }
    layout.resolve();
    const FuncRec* main = findFunction("main");
    if (main && main->funcKind == FUNC_SCRIPT) MainEntry = layout.position(main->number);
    if (MainEntry < 0) throwError("main() not found");
}
