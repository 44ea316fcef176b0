// In-process fuzz target of the compiler library (libFuzzer): one input is one
// compilation from memory. No files, no working folder, no environment.
//
// Input layout (as the process-level harness, harness.cpp, so seeds serve both):
//   byte 0       option bits: 0x01 -t, 0x02 -d, 0x04 -g, 0x08 -b, 0x10 -p, 0x20 -e,
//                0x40 restricted mode, 0x80 also every error, the warnings, the outline
//                with its tokens, the string units and a build with every text changed
//   bytes 1-2    length n of the bltin.def text, little-endian (cut to what is left)
//   n bytes      bltin.def
//   the rest     the source
//
// Besides the sanitizers' checks, each run must keep the library's promises: a result is
// a sound module or at least one one-line diagnostic; a second compilation of the same
// input gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/compiler.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "broken promise: %s %s\n", what, detail.c_str());
    std::abort();
}

uint32_t word(const std::vector<uint8_t>& m, size_t at, bool bigEndian) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++) v |= uint32_t(m[at + i]) << (bigEndian ? 8 * (3 - i) : 8 * i);
    return v;
}

void checkModule(const vorn::Result& r, const vorn::Options& options) {
    const std::vector<uint8_t>& m = r.module;
    if (m.size() < 25) broken("module shorter than a header and one instruction");
    bool big = options.bigEndian;
    uint32_t flags = word(m, 0, big);
    uint32_t expected = (big ? 1 : 0) | (options.pascalStrings ? 2 : 0) | (options.encode ? 4 : 0);
    if (flags != expected) broken("flags word");
    if (options.encode) return;  // the rest is encoded
    uint32_t strings = word(m, 16, big);
    if (strings < 25 || strings > m.size()) broken("string area outside the module");
    if (word(m, 8, big) >= strings - 24) broken("main entry outside the code");
    if (word(m, 12, big) != 0xFFFFFFFFu) broken("event entry");
}

// A diagnostic is one line under a documented code of its kind, with a range on its line.
void checkDiagnostic(const vorn::Diagnostic& d, const std::string& name) {
    const std::string printed = vorn::render(d, name);
    if (printed.rfind(name + ": ", 0) != 0) broken("printed line", printed);
    for (char c : printed)
        if (c == '\n' || c == '\r') broken("diagnostic of more than one line", printed);
    if (d.line < 0 || d.column < 0) broken("negative position");
    if ((d.column == 0) != (d.end_column == 0) || d.end_column < d.column) broken("range", printed);
    const vorn::Range at = d.toolRange();  // where tools show it: a place in the script too
    if (at.line < 0 || at.column < 0 || at.end_column < at.column || (at.line == 0) != (d.line == 0))
        broken("tool range", printed);
    bool known = false;
    for (const vorn::DiagnosticCode& c : vorn::diagnosticCodes())
        known |= d.code == c.code && d.kind == c.kind && d.severity == c.severity;
    if (!known) broken("diagnostic without its code", d.code);
}

void checkLines(const std::vector<vorn::Diagnostic>& list, const std::string& name) {
    for (const vorn::Diagnostic& d : list) checkDiagnostic(d, name);
}

void checkDiagnostics(const vorn::Result& r, const std::string& name) {
    if (r.diagnostics.empty()) broken("failure without a diagnostic");
    checkLines(r.diagnostics, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    unsigned flags = input.empty() ? 0 : uint8_t(input[0]);
    size_t defLen = input.size() >= 3 ? (uint8_t(input[1]) | uint8_t(input[2]) << 8) : 0;
    size_t at = input.size() >= 3 ? 3 : input.size();
    defLen = std::min(defLen, input.size() - at);

    auto builtins = vorn::Builtins::fromText(std::string_view(input).substr(at, defLen));
    if (!builtins->ok()) {
        checkDiagnostic(*builtins->error(), "prog.src");
        return 0;
    }
    vorn::Request req;
    req.source = std::string_view(input).substr(at + defLen);
    req.name = "prog.src";
    if (flags & 0x40) {
        req.options = vorn::Options::restricted();
    } else {
        req.options.treeListing = flags & 0x01;
        req.options.codeListing = flags & 0x02;
        req.options.lineRecords = flags & 0x04;
        req.options.bigEndian = flags & 0x08;
        req.options.pascalStrings = flags & 0x10;
        req.options.encode = flags & 0x20;
    }
    req.builtins = builtins;
    req.want.allErrors = (flags & 0x80) != 0;
    req.want.outline = req.want.tokens = req.want.warnings = req.want.strings = (flags & 0x80) != 0;
    vorn::Result r = vorn::compile(req);
    const vorn::Options& options = req.options;
    if (r.ok) {
        if (!r.diagnostics.empty()) broken("success with diagnostics");
        checkModule(r, options);
    } else {
        checkDiagnostics(r, req.name);
        if (!r.module.empty()) broken("failure with a module");
    }
    checkLines(r.warnings, req.name);
    for (const vorn::Outline::Token& t : r.outline.tokens)
        if (t.at.line < 1 || t.at.column < 1 || t.length < 1) broken("token without a place");
    if (req.want.strings && r.ok) {
        // Changed texts change strings only: the build succeeds (or meets the length
        // limit) with as many units, and the same texts again give the same module.
        vorn::Request changed = req;
        for (const vorn::StringUnit& u : r.strings) changed.string_texts.push_back(u.text + "!");
        vorn::Result t = vorn::compile(changed);
        if (!t.ok && (t.diagnostics.size() != 1 || t.diagnostics[0].message != "string length too long"))
            broken("a translated build failed", t.diagnostics.empty() ? "" : vorn::render(t.diagnostics[0], req.name));
        if (t.ok && t.strings.size() != r.strings.size()) broken("a translated build has other units");
        vorn::Request same = req;
        for (const vorn::StringUnit& u : r.strings) same.string_texts.push_back(u.text);
        if (vorn::compile(same).module != r.module) broken("unchanged texts changed the module");
    }
    if (flags & 0x80) {
        vorn::LiteralBytes lit = vorn::readLiteral(req.source);
        if (lit.ok == lit.error.has_value()) broken("a literal read both well and badly");
    }
    vorn::Result again = vorn::compile(req);
    if (again.ok != r.ok || again.module != r.module || again.tree_listing != r.tree_listing ||
        again.code_listing != r.code_listing || again.diagnostics.size() != r.diagnostics.size() ||
        again.warnings.size() != r.warnings.size())
        broken("a second compilation differs");
    return 0;
}
