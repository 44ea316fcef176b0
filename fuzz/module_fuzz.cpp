// libFuzzer target for the module reader and the dump's renderers: whatever the bytes,
// reading ends in a module or in a fault with its message, and a module renders as text and JSON,
// without a crash, a hang or a sanitizer report. Any other exception is a finding too,
// and so is a module that breaks what the reader promises (see checkModule).
//
//   fuzz/module_fuzz.sh [SECONDS [OUT_DIR [JOBS]]]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "reports/render.h"
#include "vorn/module.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "module_fuzz: %s\n", what);
    std::abort();
}

// A module read without complaint: its instructions tile the code, each one exactly the
// bytes the compiler's encoder gives for it; its entries and unreached ranges tile the
// string area.
void checkModule(const vorn::Module& m) {
    const auto* code = reinterpret_cast<const uint8_t*>(m.plain.data()) + vorn::kModuleHeaderSize;
    int32_t at = 0;
    for (const vorn::Instruction& in : m.code) {
        require(in.position == at, "instructions do not follow each other");
        uint8_t bytes[8] = {in.op};
        int n = 1;
        if (vorn::kOperandRules[in.op] != vorn::OperandRule::None) n += vorn::encodeOperand(in.operand, bytes + 1);
        require(n == in.size && std::memcmp(bytes, code + at, size_t(n)) == 0,
                "an instruction is not the compiler's encoding of its operand");
        at += in.size;
    }
    require(at == m.codeSize(), "instructions do not fill the code");
    at = 0;
    auto s = m.strings.begin();
    auto u = m.unreached.begin();
    while (s != m.strings.end() || u != m.unreached.end()) {
        if (u == m.unreached.end() || (s != m.strings.end() && s->offset < u->offset)) {
            require(s->offset == at && s->size > 0, "string entries leave a gap");
            at += s->size;
            ++s;
        } else {
            require(u->offset == at && u->size > 0, "unreached ranges leave a gap");
            at += u->size;
            ++u;
        }
    }
    require(at == m.stringAreaSize(), "entries do not fill the string area");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> builtins = {"wait", "set_param", "", "choose"};
    std::string_view file(reinterpret_cast<const char*>(data), size);
    // A random file rarely carries its own CRC: the forced read does most of the work.
    for (bool force : {false, true}) {
        vorn::ModuleReadResult r = vorn::readModule(file, vorn::ReadOptions{force});
        require(r.module.has_value() == r.error.empty() && r.module.has_value() == (r.fault == vorn::ModuleFault::None),
                "a result with both a module and a fault, or with neither");
        if (!r.module) continue;
        checkModule(*r.module);
        dumpText("m", *r.module, builtins);
        dumpJson("m", *r.module, builtins);
    }
    return 0;
}
