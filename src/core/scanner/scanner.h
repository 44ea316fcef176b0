// The scanner: source text to tokens. One scanner per compilation, reading the source
// through the compilation's SourceInput.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ground/error.h"

namespace vorn {
class SourceReader;
}
struct Compilation;
union YYSTYPE;

// The source as the scanner reads it: bytes held in memory or pulled from a reader, with
// every CR LF pair read as LF.
class SourceInput {
public:
    SourceInput(std::string_view bytes, vorn::SourceReader* reader) : bytes_(bytes), reader_(reader) {}
    size_t read(char* buf, size_t capacity);

private:
    size_t fill(char* buf, size_t capacity);  // raw bytes, the byte read ahead first
    std::string_view bytes_;
    vorn::SourceReader* reader_;
    size_t pos_ = 0;
    int ahead_ = -1;  // a byte read to look past a CR, not yet handed out
};

void scannerOpen(Compilation& C);
void scannerClose(Compilation& C);

// The next token; its value goes to *value.
int scannerNext(YYSTYPE* value, Compilation& C);

// Reads a source that must be exactly one string literal: the bytes it stands for.
// Throws the scanner's error, or "string not closed" at whatever follows the literal.
std::string scanOneLiteral(Compilation& C);

// The text of the lexeme matched last (empty at the end of the input).
const char* scannerLexeme(const Compilation& C);

// "<line> <msg> \"<lexeme>\"" at the token matched last.
[[noreturn]] void tokenErrorHere(const Compilation& C, DiagId id);
// The parser generator's messages ("syntax error", "memory exhausted") at the current token.
[[noreturn]] void parserError(const Compilation& C, const char* msg);
