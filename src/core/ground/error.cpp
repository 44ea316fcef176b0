#include "ground/error.h"

#include <cstdio>

void throwError(std::string msg, ErrorKind kind) {
    LExcept e;
    e.kind = kind;
    e.message = msg;
    e.text = std::move(msg);
    throw e;
}

std::string printableToken(const char* token) {
    std::string out;
    for (const char* p = token; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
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

void tokenError(ErrorKind kind, int32_t line, int32_t column, const char* msg, const char* token) {
    LExcept e;
    e.kind = kind;
    e.line = line;
    e.column = column;
    e.message = msg;
    e.token = token;  // a NUL ends it, as in the message
    e.text = std::to_string(line) + " " + msg + " \"" + printableToken(token) + "\"";
    throw e;
}

void semanticError(int32_t line, int32_t column, const std::string& msg, const std::string& name) {
    LExcept e;
    e.kind = ErrorKind::Semantic;
    e.line = line;
    e.column = column;
    e.message = msg;
    e.token = name;
    e.text = std::to_string(line) + ": " + msg;
    throw e;
}
