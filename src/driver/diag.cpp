/*
 * Composes the compiler's error messages and throws each one as an LExcept with code 0. Syntax
 * errors carry the current line, the message and the last lexeme quoted in printable form.
 * Semantic errors carry the given line followed by a colon.
 */
#include "driver/diag.h"

#include <cstdio>
#include <cstring>

#include "scanner/scanner.h"

void throwError(std::string msg) { throw LExcept{0, std::move(msg)}; }

std::string printableToken(const char* token) {
    std::string out;
    for (const char* p = token; *p; p++) {  // a NUL ends the token as far as messages go
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Example: ESC (0x1B) becomes \x1B; hex holds those four characters and the NUL.
                if (c < 0x20 || c == 0x7F) {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += char(c);
                }
        }
    }
    return out;
}

void syntaxError(const char* msg) {
    throwError(std::to_string(LineNumber) + " " + msg + " \"" + printableToken(currentLexeme()) + "\"");
}

void semanticError(int32_t line, const std::string& msg) {
    throwError(std::to_string(line) + ": " + msg);
}
