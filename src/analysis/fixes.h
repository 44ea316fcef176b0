// The fixes the tools offer for a compiler's diagnostic: its own certain ones, and those
// worked out from the script around it (a name or tag that is nearly right, a label or an
// empty statement a warning points at). Plain data in the compiler's coordinates: the
// language server, check's reports and check --fix each place them in their own.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "text/lines.h"
#include "vorn/compiler.h"

namespace analysis {

// One way to resolve a diagnostic: edits made together, each in the compiler's lines and
// byte columns (within one line) with its replacement in the script's bytes.
struct CodeFix {
    std::string title;  // what it does, for a menu or a "help:" line: "did you mean \"wait\"?"
    std::vector<vorn::Fix> edits;
};

// What fixes are worked out from: the bytes compiled and what that compilation gave.
struct FixSource {
    std::string_view source;
    const vorn::Outline& outline;  // with its tokens (Want::tokens): without, no warning has a fix
    const vorn::Builtins* builtins = nullptr;
};

// The fixes for the diagnostics of that compilation, best first; most have none. A
// diagnostic with exactly one fix is certain of it: safe to apply without asking.
//   string-not-closed       the compiler's: the string closed where its line ends
//   a missing ";"           a syntax error explained as "expected ';' after the
//                           statement": the ";" put where the statement ends
//   function-not-defined    the names of built-ins and script functions nearest to the one
//                           called (at most three, none far from it), each put in its place
//   tag errors              the valid tags nearest to the one written, keeping its
//                           parameters (extra ones dropped; missing ones are never made up)
//   unused-label            the label and its colon removed, where the statement it stands
//                           before makes code (else the module would change)
//   empty-body              the lone ";" made "{}"
// Each warning's fix leaves the module byte for byte as it was, line records included:
// no line moves.
class FixFinder {
public:
    explicit FixFinder(const FixSource& s) : s_(s), lines_(s.source) {}
    std::vector<CodeFix> fixes(const vorn::Diagnostic& d) const;

private:
    std::vector<CodeFix> names(const vorn::Diagnostic& d, std::string_view line) const;
    std::vector<CodeFix> tags(const vorn::Diagnostic& d, std::string_view line) const;
    std::vector<CodeFix> label(const vorn::Diagnostic& d, std::string_view line) const;
    bool is(const vorn::Outline::Token& t, std::string_view text) const;
    bool makesCode(size_t token) const;

    FixSource s_;
    text::Lines lines_;
};

}  // namespace analysis
