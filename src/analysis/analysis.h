// One version of a document checked by the compiler: its diagnostics and its outline, with
// the positions the compiler gives (lines, byte columns) mapped to the client's.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/compiler.h"
#include "lsp/protocol.h"
#include "text/document.h"

namespace lsp {

// The built-in table a script compiles with, and where it comes from.
struct BuiltinsSource {
    std::string path;  // the bltin.def file, absolute
    std::shared_ptr<const vorn::Builtins> table;  // null when the file is unusable
    std::string error;  // why it is unusable
    std::optional<vorn::Diagnostic> refusal;  // the compiler's reason, in the file
};

struct Analysis {
    std::shared_ptr<const Text> text;
    int version = 0;
    std::shared_ptr<Encoding> encoding;
    BuiltinsSource builtins;
    vorn::Result result;  // diagnostics, warnings, outline
    json diagnostics;     // as published
    bool parsed = true;   // no scanner or syntax error: the outline is complete
    // While the script does not parse, the functions of its last version that did: names to
    // offer, though where they stand is not known.
    std::vector<std::string> earlierFunctions;

    // A compiler position as the client's (the line of a position past the text is the
    // text's last).
    Pos pos(vorn::Position p) const;
    Pos pos(int line1, int byteColumn1) const { return pos(vorn::Position{line1, byteColumn1}); }
    // The range of `bytes` bytes from p, within p's line.
    Range range(vorn::Position p, int bytes) const;
    // A client position as the compiler's.
    vorn::Position position(Pos p) const;
};

// Compiles the text, as `name`, with the built-in table given.
std::shared_ptr<Analysis> analyze(std::shared_ptr<const Text> text, int version, const std::string& name,
                                        std::shared_ptr<Encoding> encoding, BuiltinsSource builtins);

// The LSP diagnostic of a bltin.def the compiler refuses.
json builtinsDiagnostic(const vorn::Diagnostic& refusal);

}  // namespace lsp
