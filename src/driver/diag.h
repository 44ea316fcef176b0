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

// "<line> <msg> \"<last lexeme>\"": scanner and parser errors.
[[noreturn]] void syntaxError(const char* msg);

// "<line>: <msg>": parse-time checks and code generation.
[[noreturn]] void semanticError(int32_t line, const std::string& msg);
