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
    uint32_t address;  // in the code list
    int32_t gap;       // bytes of other instructions since the previous stop
};

class Layout {
public:
    Layout() : table_(size_t(LabelCount) + 1, 0) {
        int32_t gap = 0;
        for (CodeCursor c; !c.done(); c.next()) {
            uint8_t op = c.op();
            if (op == STR) {  // the entry's pool index until the offsets are known
                int32_t offset = stringAt(size_t(c.instr().operand))->offset;
                c.setOperand(offset);
                c.setSize(uint8_t(1 + operandSize(offset)));
            }
            if (op == LABEL || kOperandRules[op] == OPERAND_BRANCH) {
                stops_.push_back(Stop{c.address(), gap});
                gap = 0;
            } else {
                gap += c.size();
            }
        }
        placeLabels();
    }

    // One pass: every distance is measured in the layout the previous pass left.
    bool relax() {
        bool changed = false;
        int32_t p = 0;
        for (const Stop& s : stops_) {
            p += s.gap;
            uint8_t* r = codeAt(s.address);
            if (r[0] == LABEL) continue;
            uint8_t old = recordSize(r);
            uint8_t size = uint8_t(1 + operandSize(table_[size_t(recordOperand(r))] - p));
            p += old;
            changed |= size != old;
            setRecordSize(r, size);
        }
        placeLabels();
        return changed;
    }

    // Jumps and calls get the distance from their first byte to the label.
    void resolve() {
        int32_t p = 0;
        for (const Stop& s : stops_) {
            p += s.gap;
            uint8_t* r = codeAt(s.address);
            if (r[0] == LABEL) continue;
            setRecordOperand(r, table_[size_t(recordOperand(r))] - p);
            p += recordSize(r);
        }
    }

    int32_t position(int32_t label) const { return table_[size_t(label)]; }

private:
    void placeLabels() {
        int32_t p = 0;
        for (const Stop& s : stops_) {
            p += s.gap;
            const uint8_t* r = codeAt(s.address);
            if (r[0] == LABEL) table_[size_t(recordOperand(r))] = p;
            else p += recordSize(r);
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
