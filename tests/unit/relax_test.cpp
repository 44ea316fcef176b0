// Jump sizes: the linker's shrinking against repeated passes over the whole layout, on
// stop lists built to need many passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "output/relax.h"

namespace {

// A stop list under construction: labels are numbered as they are made, and jumps may
// name them before they are placed.
class StopList {
public:
    int32_t label() {
        placed_.push_back(-1);
        return int32_t(placed_.size()) - 1;
    }
    void place(int32_t l) {
        placed_[size_t(l)] = int32_t(stops_.size());
        add(kLabelStop, 0);
    }
    int32_t placeNew() {
        int32_t l = label();
        place(l);
        return l;
    }
    void jump(int32_t l) { add(l, 5); }  // emitted with room for any distance
    void bytes(int32_t n) { gap_ += n; }

    // Labels never placed go to the end.
    std::vector<Stop> stops() {
        for (int32_t& p : placed_) {
            if (p < 0) {
                p = int32_t(stops_.size());
                add(kLabelStop, 0);
            }
        }
        std::vector<Stop> out = stops_;
        for (Stop& s : out) {
            if (s.target != kLabelStop) s.target = placed_[size_t(s.target)];
        }
        return out;
    }

private:
    void add(int32_t target, uint8_t size) {
        stops_.push_back(Stop{gap_, target, size});
        gap_ = 0;
    }
    std::vector<Stop> stops_;
    std::vector<int32_t> placed_;  // label -> its stop
    int32_t gap_ = 0;
};

// Relaxes the list both ways and compares every size and operand; returns the number of
// passes the repeated passes took.
int expectSameAsPasses(const std::vector<Stop>& stops, const std::string& what) {
    std::vector<Stop> byPasses = stops;
    std::vector<Stop> relaxed = stops;
    int passes = relaxByPasses(byPasses);
    relaxStops(relaxed);
    std::vector<int32_t> want = stopPositions(byPasses);
    std::vector<int32_t> got = stopPositions(relaxed);
    int wrong = 0;
    for (size_t i = 0; i < stops.size() && wrong < 5; i++) {
        if (stops[i].target == kLabelStop) continue;
        int32_t wantOperand = want[size_t(stops[i].target)] - want[i];
        int32_t gotOperand = got[size_t(stops[i].target)] - got[i];
        if (byPasses[i].size == relaxed[i].size && wantOperand == gotOperand) continue;
        ADD_FAILURE() << what << ": stop " << i << " has size " << int(relaxed[i].size) << " and operand "
                      << gotOperand << ", the passes give " << int(byPasses[i].size) << " and "
                      << wantOperand;
        wrong++;
    }
    return passes;
}

// Small random changes to a shape's gaps, which cut its chains into pieces of random length
// and move some jumps off their limits; none without a generator.
class Jitter {
public:
    Jitter() = default;
    explicit Jitter(uint32_t seed) : rng_(new std::mt19937(seed)) {}
    int32_t operator()() {
        if (!rng_ || (*rng_)() % 40) return 0;
        return int32_t((*rng_)() % 5) - 2;
    }

private:
    std::shared_ptr<std::mt19937> rng_;
};

// Functions F0.. each calling the one after next over its body: with the operand bytes
// given for its final size, every call fits that size only once the next call has
// shrunk, so the calls shrink one per pass from the last one back.
std::vector<Stop> callChain(int operandBytes, int count, Jitter jitter = {}) {
    int32_t limit = int32_t(1) << (7 * operandBytes - 1);  // first distance the size misses
    int32_t body = (limit - 2 * (operandBytes + 1) - 2) / 2;
    StopList code;
    std::vector<int32_t> f;
    for (int k = 0; k < count + 2; k++) f.push_back(code.label());
    for (int k = 0; k < count; k++) {
        code.place(f[size_t(k)]);
        code.jump(f[size_t(k) + 2]);
        code.bytes(body + jitter());
    }
    code.place(f[size_t(count)]);
    code.bytes(1);
    code.place(f[size_t(count) + 1]);
    code.bytes(1);
    return code.stops();
}

// goto A<k>; A<k-1>: and 58 bytes, again and again: each goto's span holds the next.
std::vector<Stop> gotoChain(int count, Jitter jitter = {}) {
    StopList code;
    int32_t previous = code.label();
    for (int k = 0; k < count; k++) {
        int32_t next = code.label();
        code.jump(next);
        code.place(previous);
        code.bytes(58 + jitter());
        previous = next;
    }
    code.place(previous);
    return code.stops();
}

// The gotos above with a long forward jump at the two-operand-byte limit in place of 4
// bytes of filler after every eighth goto. Each long jump's label is 8190 bytes on in the
// final layout, so it shrinks only after all the gotos and long jumps in its span, some 150
// of them, have: its slack is as large as it can be and is used up one jump at a time.
std::vector<Stop> fan(int count, Jitter jitter = {}) {
    StopList code;
    std::deque<std::pair<int32_t, int32_t>> ahead;  // long jumps' labels and final positions
    int32_t at = 0;                                 // final position
    auto fill = [&](int32_t n) {
        for (; !ahead.empty() && ahead.front().second <= at + n; ahead.pop_front()) {
            int32_t part = ahead.front().second - at;
            code.bytes(part);
            at += part;
            n -= part;
            code.place(ahead.front().first);
        }
        code.bytes(n);
        at += n;
    };
    int32_t previous = code.label();
    for (int k = 0; k < count; k++) {
        int32_t next = code.label();
        code.jump(next);
        at += 2;
        code.place(previous);
        if (k % 8 == 0) {
            fill(54 + jitter());
            int32_t end = code.label();
            ahead.emplace_back(end, at + 8190);
            code.jump(end);
            at += 3;
        } else {
            fill(58 + jitter());
        }
        previous = next;
    }
    code.place(previous);
    return code.stops();
}

// Forward jumps at the two-operand-byte limit and backward jumps at the one-byte limit,
// alternating along one chain: the forward jump of each pair spans the backward jump of
// the next pair, which spans that pair's forward jump. Each waits for the next one in the
// chain, which lies after it for the forward jumps and before it for the backward ones,
// so sweeping the code in either direction shrinks only two of them per sweep.
std::vector<Stop> zigzag(int pairs, Jitter jitter = {}) {
    StopList code;
    int32_t behindLast = -1;  // after this pair's backward jump: the last forward jump's label
    for (int j = 0; j < pairs; j++) {
        int32_t before = code.placeNew();
        int32_t behind = code.label();
        code.jump(behind);
        code.bytes(61 + jitter());  // with the 3-byte forward jump: 64, backward jumps' limit
        if (behindLast >= 0) {
            code.jump(before);
            code.place(behindLast);
        }
        code.bytes(8057 + jitter());  // forward: 4 + 61 + 3 + 8057 + 3 + 61 + 2 = 8191 bytes
        behindLast = behind;
    }
    return code.stops();
}

TEST(Relaxation, ChainsShrinkingOnePerPassEndAsThePassesEnd) {
    struct Case {
        const char* name;
        std::vector<Stop> stops;
        int minPasses;  // the shape works only if the passes need this many
    };
    const Case cases[] = {
        {"calls at 64 bytes", callChain(1, 3000), 3000},
        {"calls at 8192 bytes", callChain(2, 1500), 1500},
        {"calls at 2^20 bytes", callChain(3, 60), 60},
        {"interleaved gotos", gotoChain(3000), 3000},
        {"alternating directions", zigzag(1500), 1500},
        {"gotos under long jumps", fan(3000), 2500},
    };
    for (const Case& c : cases) {
        int passes = expectSameAsPasses(c.stops, c.name);
        EXPECT_GE(passes, c.minPasses) << c.name;
    }
}

// Random code near every limit: gaps just under and over 64, 8192 and 2^20 bytes between
// jumps and labels close to one another, in both directions.
std::vector<Stop> nearLimits(uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t limits[] = {64, 8192, 1 << 20};
    StopList code;
    std::vector<int32_t> placed;
    std::vector<int32_t> ahead;  // labels forward jumps wait for
    int big = 0;                 // gaps near 2^20 so far; few, to stay far from 2^27 bytes
    for (int i = 0; i < 1500; i++) {
        switch (rng() % 4) {
            case 0:
                if (!ahead.empty() && rng() % 2) {
                    size_t k = rng() % ahead.size();
                    code.place(ahead[k]);
                    placed.push_back(ahead[k]);
                    ahead.erase(ahead.begin() + long(k));
                } else {
                    placed.push_back(code.placeNew());
                }
                break;
            case 1:  // backward, to one of the last few labels
                if (!placed.empty()) {
                    size_t back = rng() % std::min<size_t>(placed.size(), 4);
                    code.jump(placed[placed.size() - 1 - back]);
                }
                break;
            case 2:  // forward
                if (ahead.size() < 4) ahead.push_back(code.label());
                code.jump(ahead[rng() % ahead.size()]);
                break;
            default: {
                int32_t limit = limits[rng() % (big < 20 ? 3 : 2)];
                big += limit > 8192;
                code.bytes(limit - 8 + int32_t(rng() % 12));
            }
        }
    }
    return code.stops();
}

// Random code of small gaps with jumps to labels anywhere before or after.
std::vector<Stop> randomCode(uint32_t seed) {
    std::mt19937 rng(seed);
    StopList code;
    std::vector<int32_t> labels;
    for (int i = 0; i < 400; i++) labels.push_back(code.label());
    size_t next = 0;
    for (int i = 0; i < 3000; i++) {
        if (rng() % 5 == 0 && next < labels.size()) code.place(labels[next++]);
        else code.jump(labels[rng() % labels.size()]);
        code.bytes(int32_t(rng() % (rng() % 8 == 0 ? 200 : 12)));
    }
    return code.stops();
}

TEST(Relaxation, RandomCodeEndsAsThePassesEnd) {
    int mostPasses = 0;
    for (uint32_t seed = 1; seed <= 30; seed++) {
        std::string at = ", seed " + std::to_string(seed);
        const std::pair<std::string, std::vector<Stop>> lists[] = {
            {"calls at 64 bytes" + at, callChain(1, 300, Jitter(seed))},
            {"calls at 8192 bytes" + at, callChain(2, 200, Jitter(seed))},
            {"interleaved gotos" + at, gotoChain(300, Jitter(seed))},
            {"alternating directions" + at, zigzag(150, Jitter(seed))},
            {"gotos under long jumps" + at, fan(400, Jitter(seed))},
            {"near limits" + at, nearLimits(seed)},
            {"random" + at, randomCode(seed)},
        };
        for (const auto& l : lists) mostPasses = std::max(mostPasses, expectSameAsPasses(l.second, l.first));
    }
    // The shrinking starts after two passes: the lists must need many more.
    EXPECT_GE(mostPasses, 50);
}

// A jump over 2^27 bytes needs 6 bytes, more than it starts with, and the jumps whose spans
// hold it may grow after it: here each backward jump fits one operand byte only while the
// jump before it has not grown, so the growth moves down the chain one jump per pass.
// Shrinking alone would leave most of them a byte short; the passes have to run to the end.
TEST(Relaxation, DistancesOf2To27BytesKeepThePasses) {
    StopList code;
    int32_t far = code.label();
    int32_t back = code.placeNew();
    code.jump(far);
    code.bytes(59);  // 64 bytes back over the 5-byte jump, 65 over 6 bytes
    for (int k = 0; k < 30; k++) {
        int32_t next = code.placeNew();
        code.jump(back);
        code.bytes(62);  // 64 bytes back over a 2-byte jump, 65 over 3 bytes
        back = next;
    }
    code.bytes(1 << 27);
    code.place(far);
    std::vector<Stop> stops = code.stops();
    EXPECT_GE(expectSameAsPasses(stops, "growth"), 30);
    relaxStops(stops);
    EXPECT_EQ(6, stops[1].size);
    for (size_t i = 3; i + 1 < stops.size(); i += 2) EXPECT_EQ(3, stops[i].size) << i;
}

}  // namespace
