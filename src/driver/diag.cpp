#include "driver/diag.h"

#include <cstring>

#include "scanner/scanner.h"

void throwError(std::string msg) { throw LExcept{0, std::move(msg)}; }

void syntaxError(const char* msg) {
    // The lexeme is a C string as far as the message goes: a NUL byte ends it.
    std::string text = std::to_string(LineNumber) + " " + msg + " \"" + currentLexeme() + "\"";
    throwError(std::move(text));
}

void semanticError(int32_t line, const std::string& msg) {
    throwError(std::to_string(line) + ": " + msg);
}
