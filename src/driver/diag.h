// The one exception type of the compiler and the ways its message is composed.
#pragma once
#include <cstdint>
#include <string>

// Thrown at the point of detection; the driver prints it after the source name.
struct LExcept {
    int32_t code = 0;  // always 0
    std::string msg;   // complete, ready for printing
};

[[noreturn]] void throwError(std::string msg);

// A token as an error message shows it, so that the message stays one line that a
// terminal or a log shows as it is: LF, CR and tab as \n, \r, \t, other bytes below 0x20
// and 0x7F as \xHH; bytes from 0x80 up (double-byte text) unchanged; a NUL ends the token.
std::string printableToken(const char* token);

// "<line> <msg> \"<last lexeme>\"": scanner and parser errors.
[[noreturn]] void syntaxError(const char* msg);

// "<line>: <msg>": parse-time checks and code generation.
[[noreturn]] void semanticError(int32_t line, const std::string& msg);
