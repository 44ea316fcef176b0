// The one error type of the compiler and the ways its message is composed. An error is
// thrown where it is found and ends the compilation (or, collecting errors, the function).
#pragma once
#include <cstdint>
#include <string>

enum class ErrorKind : uint8_t { Scanner, Syntax, Semantic, Builtins, Link, Resource, File };

struct LExcept {
    ErrorKind kind = ErrorKind::Semantic;
    int32_t line = 0;    // 0: the message has no line
    int32_t column = 0;  // 0: unknown
    std::string message;  // the message alone
    std::string token;    // the quoted token or name, raw
    std::string text;     // complete, as printed after "<source>: "
};

// A message without a line: the file layer, the built-in loader, the linker.
[[noreturn]] void throwError(std::string msg, ErrorKind kind);

// "<line> <msg> \"<token>\"": scanner and parser errors, with the token shown printable.
[[noreturn]] void tokenError(ErrorKind kind, int32_t line, int32_t column, const char* msg, const char* token);

// "<line>: <msg>": parse-time checks and code generation. `name` is the name the message
// quotes, if any.
[[noreturn]] void semanticError(int32_t line, int32_t column, const std::string& msg, const std::string& name = "");

// A token as an error message shows it, so that the message stays one line that a
// terminal or a log shows as it is: LF, CR and tab as \n, \r, \t, other bytes below 0x20
// and 0x7F as \xHH; bytes from 0x80 up (double-byte text) unchanged; a NUL ends the token.
std::string printableToken(const char* token);
