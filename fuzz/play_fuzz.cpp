// libFuzzer target for the player's machine: whatever module the bytes make, a run and an
// exploration end (finished, a run error, a limit) without a crash, a hang or a sanitizer
// report, and every string shown is split into pieces with no raw control byte in them.
//
//   fuzz/play_fuzz.sh [SECONDS [OUT_DIR]]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vornkit/common/module_reader.h"
#include "vornkit/play/explore.h"
#include "vornkit/play/machine.h"
#include "vornkit/play/text.h"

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
            for (unsigned char c : p.text) require(c >= 0x20 || c == '\t', "a control byte in shown text");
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto builtins = vorn::Builtins::fromText("ask v\nchoose ...\n- -\nwait vv\nsound -\n");
    std::string_view file(reinterpret_cast<const char*>(data), size);
    Module m;
    try {
        m = readModule(file, ReadOptions{true});  // a random file rarely carries its CRC
    } catch (const ModuleError&) {
        return 0;
    }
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
        play::explore(loaded, eo);
    }
    return 0;
}
