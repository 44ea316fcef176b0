#include "output/link.h"

#include <vector>

#include "ground/error.h"
#include "output/code.h"
#include "output/relax.h"
#include "output/strpool.h"

namespace {

// Only labels and jumps matter to the layout; the bytes of everything else between two
// of them are summed once.
class Layout {
public:
    // Labels never placed are at code position 0: the first stop marks it.
    Layout(CodeList& code, const StringPool& pool, int32_t entryLabel) : code_(code.store) {
        std::vector<int32_t> labelStop(size_t(code.labelCount) + 1, 0);  // label -> its last placement
        // Lists that grow as they fill would leave their earlier copies behind in memory.
        stops_.reserve(size_t(code.stopCount) + 1);
        jumps_.reserve(code.stopCount);  // at most one per stop
        stops_.push_back(Stop{0, kLabelStop, 0});
        int32_t gap = 0;
        for (CodeCursor c(code_); !c.done(); c.next()) {
            uint8_t op = c.op();
            if (op == STR) {  // the entry's pool index until the offsets are known
                int32_t offset = pool.at(size_t(c.instr().operand))->offset;
                c.setOperand(offset);
                c.setSize(uint8_t(1 + operandSize(offset)));
            }
            if (op == LABEL) {
                labelStop[size_t(recordOperand(c.bytes()))] = int32_t(stops_.size());
                stops_.push_back(Stop{gap, kLabelStop, 0});
            } else if (kOperandRules[op] == OperandRule::Branch) {
                jumps_.push_back(c.address());
                stops_.push_back(Stop{gap, recordOperand(c.bytes()), c.size()});
            } else {
                gap += c.size();
                continue;
            }
            gap = 0;
        }
        for (Stop& s : stops_) {
            if (s.target != kLabelStop) s.target = labelStop[size_t(s.target)];
        }
        entryStop_ = labelStop[size_t(entryLabel)];
    }

    // Shortest sizes; jumps and calls get the distance from their first byte to the label.
    // Returns the code position of the entry label.
    int32_t link() {
        relaxStops(stops_);
        std::vector<int32_t> pos = stopPositions(stops_);
        size_t k = 0;
        for (size_t i = 0; i < stops_.size(); i++) {
            const Stop& s = stops_[i];
            if (s.target == kLabelStop) continue;
            uint8_t* r = code_.at(jumps_[k++]);
            setRecordSize(r, s.size);
            setRecordOperand(r, pos[size_t(s.target)] - pos[i]);
        }
        return pos[size_t(entryStop_)];
    }

private:
    const CodeStore& code_;
    int32_t entryStop_;
    std::vector<Stop> stops_;
    std::vector<uint32_t> jumps_;  // code addresses of the jumps, in stop order
};

}  // namespace

int32_t link(CodeList& code, const StringPool& pool, int32_t mainLabel) {
    int32_t entry = Layout(code, pool, mainLabel).link();
    if (mainLabel <= 0) throwError(DiagId::MainNotFound);
    return entry;
}
