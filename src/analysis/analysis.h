// One version of a document checked by the compiler: its diagnostics and its outline, with
// the positions the compiler gives (lines, byte columns) mapped to an editor's. Plain data:
// the language server and the playground each put it in their own words.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/compiler.h"
#include "project/settings.h"
#include "text/source_text.h"

namespace analysis {

using text::Pos;
using text::Range;

// The built-in table a script compiles with, and where it comes from.
struct BuiltinsSource {
    std::string path;  // the bltin.def file, absolute
    std::shared_ptr<const vorn::Builtins> table;  // null when the file is unusable
    std::string error;  // why it is unusable
    std::optional<vorn::Diagnostic> refusal;  // the compiler's reason, in the file
};

enum class Severity { Error, Warning };

// Something a diagnostic says about another place in the script: where a clashing name
// was first defined.
struct Related {
    Range range;
    std::string message;
};

struct Diagnostic {
    Range range;
    Severity severity = Severity::Error;
    std::string message;
    std::string code;  // the compiler's code ("duplicate-label", "unreachable"); "" for the
                       // tools' own findings (encoding, built-ins)
    std::vector<Related> related;
    int origin = -1;  // the compiler's diagnostic shown: its index in result.diagnostics, then
                      // on through result.warnings; -1 for the tools' own
};

struct Analysis {
    std::shared_ptr<const text::SourceText> text;
    int version = 0;
    std::shared_ptr<text::Encoding> encoding;
    BuiltinsSource builtins;
    vorn::Result result;  // diagnostics, warnings, outline
    std::vector<Diagnostic> diagnostics;  // as an editor shows them
    bool parsed = true;   // no scanner or syntax error: the outline is complete
    // While the script does not parse, the functions of its last version that did: names to
    // offer, though where they stand is not known.
    std::vector<std::string> earlierFunctions;

    // A compiler position as an editor's (the line of a position past the text is the
    // text's last).
    Pos pos(vorn::Position p) const;
    // The range of `bytes` bytes from p, within p's line.
    Range range(vorn::Position p, int bytes) const;
    // An editor's position as the compiler's.
    vorn::Position position(Pos p) const;
    // The compiler's diagnostic a shown one stands for; null for the tools' own.
    const vorn::Diagnostic* origin(const Diagnostic& d) const;
};

// Compiles the text, as `name`, with the built-in table given. `savedAsShiftJis`: the
// project reads its scripts as Shift_JIS, so UTF-8 text in the compiled bytes means a file
// saved as UTF-8 by mistake (warned about as check does, code "encoding").
std::shared_ptr<Analysis> analyze(std::shared_ptr<const text::SourceText> text, int version, const std::string& name,
                                  std::shared_ptr<text::Encoding> encoding, BuiltinsSource builtins,
                                  bool savedAsShiftJis = false);

// The diagnostic of a bltin.def the compiler refuses, in that file.
Diagnostic builtinsDiagnostic(const vorn::Diagnostic& refusal);
// The diagnostic of a vorn.toml the tools refuse, in that file; `text` is the file's
// (UTF-8, as TOML is), whose lines give the editor's columns.
Diagnostic settingsDiagnostic(const SettingsError& e, std::string_view text);

}  // namespace analysis
