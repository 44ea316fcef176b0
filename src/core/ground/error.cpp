/*
 * Builds LExcept values for the compiler's errors and throws them. Each make function fills the
 * id, the position and the end of the quoted text. The matching void function throws exactly what
 * its make function returns, so callers can also build an error without throwing it.
 * makeClashError starts from a semantic error and adds where the earlier item stands.
 * printableToken turns a token into text that stays on one line.
 */
#include "ground/error.h"

#include <cstdio>
#include <cstring>

void throwError(DiagId id, std::string arg) {
    LExcept e;
    e.id = id;
    // An empty argument adds nothing, so the message then has no arguments at all.
    if (!arg.empty()) e.args.push_back(std::move(arg));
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
                // For example, byte 0x1B becomes the four characters \x1B, which fit in hex[5]
                // together with the NUL.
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

LExcept makeTokenError(DiagId id, int32_t line, int32_t column, const char* token) {
    LExcept e;
    e.id = id;
    e.line = line;
    e.column = column;
    // The range ends with the token or at its line's end, whichever comes first.
    e.endColumn = column > 0 ? column + int32_t(std::strcspn(token, "\n")) : 0;
    e.args.emplace_back(token);  // a NUL ends it, as in the message
    return e;
}

void tokenError(DiagId id, int32_t line, int32_t column, const char* token) {
    throw makeTokenError(id, line, column, token);
}

LExcept makeSemanticError(int32_t line, int32_t column, DiagId id, const std::string& name) {
    LExcept e;
    e.id = id;
    e.line = line;
    e.column = column;
    // A known column gives an exclusive end: column 5 with name "abc" gives endColumn 8. Column 0
    // stays unknown, with endColumn 0.
    e.endColumn = column > 0 ? column + int32_t(name.size()) : 0;
    if (!name.empty()) e.args.push_back(name);
    return e;
}

void semanticError(int32_t line, int32_t column, DiagId id, const std::string& name) {
    throw makeSemanticError(line, column, id, name);
}

LExcept makeClashError(int32_t line, int32_t column, DiagId id, const std::string& name, int32_t earlierLine,
                       int32_t earlierColumn, int32_t length) {
    LExcept e = makeSemanticError(line, column, id, name);
    e.earlierLine = earlierLine;
    e.earlierColumn = earlierColumn;
    // This end is exclusive: earlierColumn 3 and length 4 give earlierEnd 7.
    e.earlierEnd = earlierColumn + length;
    return e;
}

void clashError(int32_t line, int32_t column, DiagId id, const std::string& name, int32_t earlierLine,
                int32_t earlierColumn, int32_t length) {
    throw makeClashError(line, column, id, name, earlierLine, earlierColumn, length);
}
