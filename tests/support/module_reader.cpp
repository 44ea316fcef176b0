#include "support/module_reader.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace {

// The virtual machine's instruction names by opcode, as the code listing prints them.
const char* const kNames[52] = {
    "NOP",   "SP",     "INT",     "FLOAT",  "STR",    "REF",        "VAR",    "LOAD",
    "GREF",  "GVAR",   "GLOAD",   "FUNC",   "VOIDFUNC", "EXCALL",   "VOIDEXCALL", "ARGNUM",
    "USE",   "JMP",    "JMPF",    "CALL",   "VOIDCALL", "RET",      "RET0",   "NEWARRAY",
    "GETARRAY", "SETARRAY", "LAST", "ADD",  "SUB",    "MUL",        "DIV",    "MOD",
    "LSHFT", "RSHFT",  "AND",     "OR",     "XOR",    "EQ",         "NE",     "LT",
    "LE",    "GT",     "GE",      "ANDAND", "OROR",   "MINUS",      "CMPL",   "NOT",
    "PRINT", "PRINTLN", "LABEL",  "LINE"};

uint32_t word(const std::string& b, size_t at, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t byte = uint8_t(b[at + size_t(i)]);
        v |= byte << (big ? 8 * (3 - i) : 8 * i);
    }
    return v;
}

std::string quoted(const std::string& s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            r += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            r += buf;
        }
    }
    return r + "\"";
}

}  // namespace

uint32_t referenceCrc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

ModuleImage readModule(const std::string& file) {
    ModuleImage m;
    if (file.size() < 24) {
        m.error = "shorter than the header";
        return m;
    }
    m.plain = file;
    m.bigEndian = (uint8_t(file[3]) & 0x01) != 0;
    m.flags = word(file, 0, m.bigEndian);
    if (m.flags & 0x04) {
        // Stored byte i is the xor of all plain bytes from i to the end.
        for (size_t i = 4; i + 1 < file.size(); i++) m.plain[i] = char(file[i] ^ file[i + 1]);
    }
    m.storedCrc = word(m.plain, 4, false);
    std::string zeroed = m.plain;
    for (size_t i = 4; i < 8; i++) zeroed[i] = 0;
    m.computedCrc = referenceCrc32(zeroed);
    m.mainEntry = int32_t(word(m.plain, 8, m.bigEndian));
    m.eventEntry = int32_t(word(m.plain, 12, m.bigEndian));
    m.stringsOffset = int32_t(word(m.plain, 16, m.bigEndian));
    m.initCount = int32_t(word(m.plain, 20, m.bigEndian));
    if (m.stringsOffset < 24 || size_t(m.stringsOffset) > file.size()) m.error = "bad string offset";
    return m;
}

std::string disassembleModule(const std::string& file) {
    ModuleImage m = readModule(file);
    if (!m.error.empty()) return "unreadable module: " + m.error + "\n";
    char line[160];
    std::snprintf(line, sizeof line, "flags 0x%02x crc %s main %d event %d strings %d init %d\n",
                  m.flags, m.storedCrc == m.computedCrc ? "ok" : "BAD", m.mainEntry, m.eventEntry,
                  m.stringsOffset, m.initCount);
    std::string out = line;
    const std::string& b = m.plain;
    size_t end = size_t(m.stringsOffset);
    size_t p = 24;
    while (p < end) {
        size_t at = p;
        unsigned op = uint8_t(b[p++]);
        std::string text = op < 52 ? kNames[op] : "?" + std::to_string(op);
        if ((op >= 1 && op <= 21) || op == 51) {  // 51: LINE, present only with its line
            if (p >= end) return out + "truncated operand\n";
            // First group signed, further groups shifted in from the right.
            int64_t v = uint8_t(b[p]) & 0x7F;
            if (v & 0x40) v -= 0x80;
            while (uint8_t(b[p]) & 0x80) {
                p++;
                if (p >= end) return out + "truncated operand\n";
                v = v * 128 + (uint8_t(b[p]) & 0x7F);
            }
            p++;
            text += " " + std::to_string(v);
            if (op >= 17 && op <= 20) text += " (->" + std::to_string(int64_t(at - 24) + v) + ")";
        }
        std::snprintf(line, sizeof line, "%5zu: ", at - 24);
        out += line + text + "\n";
    }
    bool pascal = (m.flags & 0x02) != 0;
    size_t s = end;
    while (s < b.size()) {
        size_t offset = s - end;
        std::string text;
        if (pascal) {
            if (s + 2 > b.size()) return out + "truncated string length\n";
            size_t len = m.bigEndian ? (uint8_t(b[s]) << 8 | uint8_t(b[s + 1]))
                                     : (uint8_t(b[s + 1]) << 8 | uint8_t(b[s]));
            s += 2;
            if (s + len > b.size()) return out + "truncated string\n";
            text = b.substr(s, len);
            s += len;
        } else {
            size_t nul = b.find('\0', s);
            if (nul == std::string::npos) return out + "unterminated string\n";
            text = b.substr(s, nul - s);
            s = nul + 1;
        }
        out += "str " + std::to_string(offset) + " " + quoted(text) + "\n";
    }
    return out;
}

std::string hexDump(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        std::snprintf(buf, sizeof buf, "%02x", uint8_t(bytes[i]));
        out += buf;
        out += (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    return out;
}

std::string parseHex(const std::string& text) {
    std::string out;
    int hi = -1;
    for (char c : text) {
        if (std::isspace(uint8_t(c))) continue;
        int v = std::isdigit(uint8_t(c)) ? c - '0' : std::tolower(uint8_t(c)) - 'a' + 10;
        if (v < 0 || v > 15) throw std::runtime_error("bad hex digit");
        if (hi < 0) {
            hi = v;
        } else {
            out += char(hi * 16 + v);
            hi = -1;
        }
    }
    if (hi >= 0) throw std::runtime_error("odd number of hex digits");
    return out;
}

std::string sealModule(std::string m) {
    if (m.size() < 8) return m;
    std::string zeroed = m;
    zeroed.replace(4, 4, 4, '\0');
    uint32_t crc = referenceCrc32(zeroed);
    for (int i = 0; i < 4; i++) m[4 + size_t(i)] = char(crc >> (8 * i));
    if ((uint8_t(m[0]) | uint8_t(m[3])) & 0x04)
        for (size_t i = m.size() - 1; i >= 5; i--) m[i - 1] = char(m[i - 1] ^ m[i]);
    return m;
}
