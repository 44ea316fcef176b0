// The scanner: source text to tokens. Its state is its own (ScannerState); what it makes
// goes to the string pool (literals), the tree's arena (identifiers) and the outline.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ground/error.h"
#include "parser/tree.h"

namespace vorn {
class SourceReader;
}
class Arena;
class OutlineRecorder;
class StringPool;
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

// Everything one scanner holds: Flex's state, the source, where it is (the position it
// reports, which the tree's records are stamped with), the literal and the tag being collected.
struct ScannerState : ScanPosition {
    ScannerState(std::string_view bytes, vorn::SourceReader* reader, StringPool& pool, Arena& records,
                 OutlineRecorder& outline)
        : input(bytes, reader), pool(pool), records(records), outline(outline) {}
    ~ScannerState();
    ScannerState(const ScannerState&) = delete;
    ScannerState& operator=(const ScannerState&) = delete;

    void* flex = nullptr;  // Flex's own state, from scannerOpen
    SourceInput input;
    StringPool& pool;           // interns every string literal
    Arena& records;             // holds identifiers, with the tree of the function being parsed
    OutlineRecorder& outline;
    int32_t column = 1;         // where the next token starts in the current line
    int32_t literalColumn = 0;  // where the string literal being read starts
    int previousToken = 0;      // the token handed to the parser last
    std::string literal;        // bytes of the string literal being collected
    std::string tagBytes;       // bytes of the tag being read; kept only if it closes correctly
    int tagState = 0;
    int tagRemaining = 0;       // parameters the tag still expects
    int32_t tagColumn = 0;      // where the tag being read starts
    const char* tagName = "";
};

void scannerOpen(ScannerState& C);

// The next token; its value goes to *value.
int scannerNext(YYSTYPE* value, ScannerState& C);

// Reads a source that must be exactly one string literal: the bytes it stands for.
// Throws the scanner's error, or "string not closed" at whatever follows the literal.
std::string scanOneLiteral(ScannerState& C);

// The text of the lexeme matched last (empty at the end of the input).
const char* scannerLexeme(const ScannerState& C);

// "<line> <msg> \"<lexeme>\"" at the token matched last.
LExcept errorHere(const ScannerState& C, DiagId id);
[[noreturn]] void tokenErrorHere(const ScannerState& C, DiagId id);
// The parser generator's messages ("syntax error", "memory exhausted") at the current token.
[[noreturn]] void parserError(const ScannerState& C, const char* msg);
