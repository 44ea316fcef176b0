#include "output/relax.h"

#include <algorithm>

#include "output/code.h"

namespace {

constexpr uint8_t kMinSize = 2;  // opcode and one operand byte

// Positions in the layout the sizes give, into pos (one per stop).
void place(const std::vector<Stop>& stops, std::vector<int32_t>& pos) {
    pos.resize(stops.size());
    int32_t p = 0;
    for (size_t i = 0; i < stops.size(); i++) {
        p += stops[i].gap;
        pos[i] = p;
        p += stops[i].size;
    }
}

enum class Pass { Settled, Shrank, Grew };

// One pass: every distance is measured in the layout of the previous pass (pos), which
// then becomes the layout the new sizes give.
Pass pass(std::vector<Stop>& stops, std::vector<int32_t>& pos) {
    Pass result = Pass::Settled;
    for (size_t i = 0; i < stops.size(); i++) {
        Stop& s = stops[i];
        if (s.target == kLabelStop) continue;
        uint8_t size = uint8_t(1 + operandSize(pos[size_t(s.target)] - pos[i]));
        if (size > s.size) result = Pass::Grew;
        else if (size < s.size && result == Pass::Settled) result = Pass::Shrank;
        s.size = size;
    }
    place(stops, pos);
    return result;
}

// Why any order of shrinking gives the passes' sizes: a jump's size is a monotone function
// of the sizes (smaller sizes never make a distance longer). While no jump needs more than
// it has, the passes descend to the greatest set of sizes that every jump's distance
// agrees with; so does giving one jump at a time the size the current layout needs, and
// stopping when none can shrink, since that keeps every size at least as large as those.
//
// After the first pass a jump shrinks by one size at most, which is one byte: each jump
// keeps at least 2 of its at most 6 bytes, so a distance ends at no less than a third of
// what the first pass measured, while each size's limit is over 100 times that of the size
// below. So after the passes, a jump above the smallest size (a live jump) shrinks once or
// never. Its distance is the one it had when this was built, less the number of live jumps
// in its span that have shrunk since (a Fenwick tree counts them). Its slack, how many more
// of them must shrink before it fits the size below, is followed without counting its span
// at every change: the span splits into at most 2 log q nodes of a segment tree, each
// counting the shrunk jumps in its range, and the jump arms its nodes to fire each time a
// share of the slack has shrunk there. Once the firings say the whole slack may be gone,
// the jump is measured exactly; by then at least half the slack is, so a jump is measured
// O(log q) times, each with O(log q) arms: O(n log^2 n) heap operations for any list.
class Shrinker {
public:
    Shrinker(std::vector<Stop>& stops, const std::vector<int32_t>& pos) : stops_(stops) {
        // Jumps above the smallest size with more slack than there are such jumps in their
        // span are final already and stay out.
        auto isAbove = [](const Stop& s) { return s.target != kLabelStop && s.size > kMinSize; };
        std::vector<int32_t> above;
        above.reserve(size_t(std::count_if(stops.begin(), stops.end(), isAbove)));
        for (size_t i = 0; i < stops.size(); i++) {
            if (isAbove(stops[i])) above.push_back(int32_t(i));
        }
        for (int32_t j = 0; j < int32_t(above.size()); j++) {
            int32_t at = above[size_t(j)];
            Span span = spanOf(above, j);
            if (slackOf(distanceOf(at, pos), stops[size_t(at)].size) <= span.hi - span.lo) at_.push_back(at);
        }
        q_ = int32_t(at_.size());
        jumps_.resize(size_t(q_));
        for (int32_t j = 0; j < q_; j++) {
            jumps_[size_t(j)].span = spanOf(at_, j);
            jumps_[size_t(j)].start = distanceOf(at_[size_t(j)], pos);
        }
        shrunk_.assign(size_t(q_) + 1, 0);
        counter_.assign(2 * size_t(q_), 0);
        arms_.resize(2 * size_t(q_));
        stale_.assign(2 * size_t(q_), 0);
    }

    void run() {
        for (int32_t j = q_ - 1; j >= 0; j--) work_.push_back(j);
        while (!work_.empty()) {
            int32_t j = work_.back();
            work_.pop_back();
            examine(j);
        }
    }

private:
    struct Span {
        int32_t lo, hi;  // [lo, hi) in a list of jumps
    };
    struct Jump {
        Span span;             // the other live jumps in its span
        int32_t start = 0;     // distance when this was built
        uint32_t version = 0;  // arms of earlier versions are stale
        int32_t quantum = 0;   // shrunk jumps that make a node fire
        int32_t due = 0;       // firings left before the exact measurement
    };
    struct Arm {
        int32_t trigger;  // the node's count at which it fires
        int32_t jump;
        uint32_t version;
    };
    static bool later(const Arm& a, const Arm& b) { return a.trigger > b.trigger; }

    int32_t distanceOf(int32_t at, const std::vector<int32_t>& pos) const {
        return pos[size_t(stops_[size_t(at)].target)] - pos[size_t(at)];
    }

    // The other jumps of a list (stops in code order) in the span of its jth. A forward
    // span holds the jump's own bytes too, but those change only when it shrinks, and then
    // it is done.
    Span spanOf(const std::vector<int32_t>& list, int32_t j) const {
        int32_t at = list[size_t(j)];
        int32_t t = stops_[size_t(at)].target;
        int32_t first = int32_t(std::lower_bound(list.begin(), list.end(), t) - list.begin());
        return t > at ? Span{j + 1, first} : Span{first, j};
    }

    // Bytes the distance must lose before a jump of this size (above the smallest) fits
    // the size below, which holds -reach .. reach - 1; at most 0 when it fits already.
    static int32_t slackOf(int32_t distance, uint8_t size) {
        int32_t reach = int32_t(1) << (7 * (size - kMinSize) - 1);
        return distance > 0 ? distance - (reach - 1) : -reach - distance;
    }

    int32_t shrunkIn(Span span) const { return shrunkBefore(span.hi) - shrunkBefore(span.lo); }
    int32_t shrunkBefore(int32_t end) const {
        int32_t sum = 0;
        for (int32_t i = end; i > 0; i -= i & -i) sum += shrunk_[size_t(i)];
        return sum;
    }

    // Shrinks the jump if the current layout lets it, else arms it unless the jumps left in
    // its span could never make up its slack.
    void examine(int32_t j) {
        Jump& k = jumps_[size_t(j)];
        Stop& s = stops_[size_t(at_[size_t(j)])];
        int32_t shrunk = shrunkIn(k.span);
        int32_t slack = slackOf(k.start > 0 ? k.start - shrunk : k.start + shrunk, s.size);
        if (slack <= 0) {
            s.size--;
            shrank(j);
        } else if (slack <= k.span.hi - k.span.lo - shrunk) {
            arm(j, slack);
        }
    }

    // The segment tree nodes that make up a span, into nodes; returns their count.
    int32_t nodesOf(Span span, int32_t* nodes) const {
        int32_t m = 0;
        for (int32_t l = span.lo + q_, r = span.hi + q_; l < r; l >>= 1, r >>= 1) {
            if (l & 1) nodes[m++] = l++;
            if (r & 1) nodes[m++] = --r;
        }
        return m;
    }

    void arm(int32_t j, int32_t slack) {
        Jump& k = jumps_[size_t(j)];
        int32_t nodes[64];
        int32_t m = nodesOf(k.span, nodes);
        // A node fires once for every quantum of shrunk jumps in it, so if the whole slack
        // shrinks, m nodes fire at least (slack - m (quantum - 1)) / quantum times; when they
        // have, at least half the slack has shrunk.
        k.quantum = std::max(1, slack / (2 * m));
        k.due = (slack - m * (k.quantum - 1) + k.quantum - 1) / k.quantum;
        for (int32_t i = 0; i < m; i++) {
            push(nodes[i], Arm{counter_[size_t(nodes[i])] + k.quantum, j, k.version});
        }
    }

    void push(int32_t node, Arm a) {
        std::vector<Arm>& heap = arms_[size_t(node)];
        heap.push_back(a);
        std::push_heap(heap.begin(), heap.end(), later);
    }

    // Every node above the jump counts it and fires the arms it reaches.
    void shrank(int32_t j) {
        for (int32_t i = j + 1; i <= q_; i += i & -i) shrunk_[size_t(i)]++;
        for (int32_t node = j + q_; node > 0; node >>= 1) {
            int32_t count = ++counter_[size_t(node)];
            std::vector<Arm>& heap = arms_[size_t(node)];
            while (!heap.empty() && heap.front().trigger <= count) {
                Arm a = heap.front();
                std::pop_heap(heap.begin(), heap.end(), later);
                heap.pop_back();
                Jump& k = jumps_[size_t(a.jump)];
                if (a.version != k.version) {
                    stale_[size_t(node)]--;
                } else if (--k.due > 0) {
                    a.trigger += k.quantum;
                    push(node, a);
                } else {
                    disarm(a.jump, node);
                    work_.push_back(a.jump);
                }
            }
        }
    }

    // The jump's arms go stale (the one that fired is gone already). A node whose heap
    // then holds more stale arms than live ones drops them, which bounds memory.
    void disarm(int32_t j, int32_t fired) {
        Jump& k = jumps_[size_t(j)];
        k.version++;
        int32_t nodes[64];
        int32_t m = nodesOf(k.span, nodes);
        for (int32_t i = 0; i < m; i++) {
            size_t node = size_t(nodes[i]);
            std::vector<Arm>& heap = arms_[node];
            if (nodes[i] == fired || 2 * size_t(++stale_[node]) <= heap.size()) continue;
            auto stale = [this](const Arm& a) { return a.version != jumps_[size_t(a.jump)].version; };
            heap.erase(std::remove_if(heap.begin(), heap.end(), stale), heap.end());
            std::make_heap(heap.begin(), heap.end(), later);
            stale_[node] = 0;
        }
    }

    std::vector<Stop>& stops_;
    std::vector<int32_t> at_;             // the live jumps' stops, in code order
    std::vector<Jump> jumps_;             // the live jumps
    int32_t q_ = 0;                       // their count
    std::vector<int32_t> shrunk_;         // Fenwick tree: 1 for each live jump that shrank
    std::vector<int32_t> counter_;        // segment tree (leaves from q_): shrunk jumps in a node's range
    std::vector<std::vector<Arm>> arms_;  // per node, a min-heap of arms by trigger
    std::vector<int32_t> stale_;          // per node, arms of earlier versions in the heap
    std::vector<int32_t> work_;           // jumps to measure, none of them armed
};

}  // namespace

std::vector<int32_t> stopPositions(const std::vector<Stop>& stops) {
    std::vector<int32_t> pos;
    place(stops, pos);
    return pos;
}

int relaxByPasses(std::vector<Stop>& stops) {
    std::vector<int32_t> pos = stopPositions(stops);
    int passes = 1;
    while (pass(stops, pos) != Pass::Settled) passes++;
    return passes;
}

void relaxStops(std::vector<Stop>& stops) {
    std::vector<int32_t> pos = stopPositions(stops);
    // A distance of 2^27 bytes or more needs more than the 5 bytes jumps start with; the
    // passes then do not only shrink and the argument above does not hold, so such code
    // keeps the passes to the end.
    Pass first = pass(stops, pos);
    if (first == Pass::Grew) {
        while (pass(stops, pos) != Pass::Settled) {
        }
        return;
    }
    // Two passes leave most jumps at the smallest size, which is final.
    if (first == Pass::Settled || pass(stops, pos) == Pass::Settled) return;
    Shrinker(stops, pos).run();
}
