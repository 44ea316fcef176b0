// The one error type of the compiler. An error is thrown where it is found and ends the
// compilation; checking every error (vorn::Want::allErrors), it is recorded instead and the
// pass goes on. It names its diagnostic by id (see diagnostics.def) and carries the
// arguments of its message; the words are composed only when it becomes a vorn::Diagnostic.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class DiagId : uint16_t {
#define VORN_DIAGNOSTIC(id, code, kind, format) id,
#include "ground/diagnostics.def"
#undef VORN_DIAGNOSTIC
};

struct LExcept {
    DiagId id = DiagId::SyntaxError;
    int32_t line = 0;       // 0: the message has no line
    int32_t column = 0;     // 1-based byte column; 0: unknown
    int32_t endColumn = 0;  // where the quoted token or name ends on its line (exclusive)
    std::vector<std::string> args;  // raw bytes
    // Where the thing it clashes with stands (a first definition, label, case or
    // default); line 0 when there is none. Becomes the diagnostic's note.
    int32_t earlierLine = 0, earlierColumn = 0, earlierEnd = 0;
    // Where tools show it, when that is not line and column: what is wrong rather than the
    // token the compiler had reached (a duplicate case value is found at the statement after
    // its `case`, a missing ';' at the next line's first token). Line 0: line and column.
    int32_t shownLine = 0, shownColumn = 0, shownEnd = 0;
    std::string explanation;  // what a syntax error expected, when a missing token explains it

    // Shown from `column` for `length` bytes of `line` (an unknown extent when 0).
    LExcept& shownAt(int32_t line, int32_t column, int32_t length = 0) {
        shownLine = line;
        shownColumn = column;
        shownEnd = column + length;
        return *this;
    }
};

namespace vorn {
struct Diagnostic;
}
// The error as the library gives it: code, range, arguments, message (in compilation/api.cpp).
vorn::Diagnostic diagnosticOf(const LExcept& e);

// A message without a line: the built-in loader's placeholders aside, the linker and
// the scanner's fatal errors.
[[noreturn]] void throwError(DiagId id, std::string arg = "");

// Scanner and parser errors: the message quotes `token` (a NUL ends it).
LExcept makeTokenError(DiagId id, int32_t line, int32_t column, const char* token);
[[noreturn]] void tokenError(DiagId id, int32_t line, int32_t column, const char* token);

// Parse-time checks and code generation. `name` is the name the message quotes, if any,
// and stands at `column`.
LExcept makeSemanticError(int32_t line, int32_t column, DiagId id, const std::string& name = "");
[[noreturn]] void semanticError(int32_t line, int32_t column, DiagId id, const std::string& name = "");

// A clash with something earlier in the script: the word of `length` bytes at
// `earlierLine`:`earlierColumn` (the first definition, label, case or default).
LExcept makeClashError(int32_t line, int32_t column, DiagId id, const std::string& name, int32_t earlierLine,
                       int32_t earlierColumn, int32_t length);
[[noreturn]] void clashError(int32_t line, int32_t column, DiagId id, const std::string& name,
                             int32_t earlierLine, int32_t earlierColumn, int32_t length);

// A token as an error message shows it, so that the message stays one line that a
// terminal or a log shows as it is: LF, CR and tab as \n, \r, \t, other bytes below 0x20
// and 0x7F as \xHH; bytes from 0x80 up (double-byte text) unchanged; a NUL ends the token.
std::string printableToken(const char* token);
