// libFuzzer target for the player's machine: whatever module the bytes make, a run and an
// exploration end (finished, a run error, a limit) without a crash, a hang or a sanitizer
// report; every string shown is split into pieces with no raw control byte in them; and
// every endless loop the exploration reports replays: its answers, given back as a
// transcript gives them, lead round the loop to the state where the round started, and
// from there no integer answer ends the run (only the step limit does). An integer the
// explorer did not try compares as one it tried does, so none may lead out.
//
//   fuzz/play_fuzz.sh [SECONDS [OUT_DIR]]
#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vorn/module.h"
#include "player/answers.h"
#include "player/explore.h"
#include "player/machine.h"
#include "player/text.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "play_fuzz: %s\n", what);
    std::abort();
}

void checkText(const play::Value& v) {
    if (!v.isString) return;
    for (const play::Piece& p : play::textPieces(v.text()))
        if (p.kind == play::PieceKind::Text)
            for (size_t i = 0; i < p.text.size(); i++) {
                const auto c = uint8_t(p.text[i]);
                require(c >= 0x20 && c != 0x7F, "a control byte in shown text");
                require(c != 0xC2 || i + 1 >= p.text.size() || uint8_t(p.text[i + 1]) >= 0xA0,
                        "a C1 control character in shown text");
            }
}

// Answers from a small cycle of values, strings among them.
class FuzzHost : public play::Host {
public:
    void print(const play::Value& v, bool) override { checkText(v); }
    std::optional<play::Value> builtin(const play::BuiltinCall& c) override {
        for (const play::Value& a : c.args) checkText(a);
        static const play::Value kAnswers[] = {play::Value::integer(0), play::Value::integer(1),
                                               play::Value::string("a"), play::Value::integer(-1),
                                               play::Value::string("")};
        if (++calls_ > 200) return std::nullopt;
        return kAnswers[calls_ % 5];
    }

private:
    int calls_ = 0;
};

// The answers of a report, given back in order as --replay gives them; then, for `more`
// calls, integers from a small set starting at `seed`; then it stops.
class ReplayHost : public play::Host {
public:
    ReplayHost(const std::vector<std::string>& answers, int more, size_t seed) : more_(more), next_(seed) {
        std::string transcript;
        for (const std::string& a : answers) transcript += "> " + a + "\n";
        replay_ = play::Replay::parse(transcript);
    }
    void print(const play::Value&, bool) override {}
    std::optional<play::Value> builtin(const play::BuiltinCall& c) override {
        if (!c.valueUsed) return play::Value::integer(0);
        std::string why;
        if (std::optional<play::Value> v = replay_.next(c.name, c.args, &why)) {
            used++;
            return v;
        }
        static const int32_t kMore[] = {0, 1, -1, 2, 3, 7, 100, INT32_MAX, INT32_MIN};
        if (more_-- <= 0) return std::nullopt;
        return play::Value::integer(kMore[next_++ % (sizeof kMore / sizeof kMore[0])]);
    }
    size_t used = 0;

private:
    play::Replay replay_;
    int more_;
    size_t next_;
};

void checkEndlessLoop(const play::Program& p, const play::Limits& limits, const play::EndlessLoop& loop, size_t seed) {
    require(loop.roundFrom >= 0 && size_t(loop.roundFrom) < loop.answers.size(), "an endless loop without a round");
    ReplayHost host(loop.answers, 0, seed);
    play::Observation obs;
    play::RunResult r = play::run(p, host, limits, &obs);
    require(r.outcome == play::Outcome::Stopped && host.used == loop.answers.size(),
            "an endless loop whose answers do not replay to their end");
    require(obs.stateAt.size() == loop.answers.size() + 1 &&
                obs.stateAt[size_t(loop.roundFrom)] == obs.stateAt.back() && r.at.position == loop.at.position,
            "an endless loop whose round does not come back to where it started");
    ReplayHost onwards(loop.answers, 64, seed);
    r = play::run(p, onwards, limits);
    require(r.outcome == play::Outcome::Stopped || r.outcome == play::Outcome::StepLimit,
            "an endless loop that an answer leads out of");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto builtins = vorn::Builtins::fromText("ask v\nchoose ...\n- -\nwait vv\nsound -\n");
    std::string_view file(reinterpret_cast<const char*>(data), size);
    vorn::ModuleReadResult read = vorn::readModule(file, vorn::ReadOptions{true});  // a random file rarely carries its CRC
    if (!read.module) return 0;
    const vorn::Module& m = *read.module;
    play::Limits limits{20000, 64};
    for (const vorn::Builtins* table : {builtins.get(), static_cast<const vorn::Builtins*>(nullptr)}) {
        play::Loaded loaded;
        loaded.program = play::Program::fromModule(m, table);
        FuzzHost host;
        play::Observation obs;
        play::run(loaded.program, host, limits, &obs);
        play::ExploreOptions eo;
        eo.limits = limits;
        eo.maxPaths = 16;
        eo.maxAnswers = 8;
        for (const play::EndlessLoop& loop : play::explore(loaded, eo).endlessLoops)
            checkEndlessLoop(loaded.program, limits, loop, size);
    }
    return 0;
}
