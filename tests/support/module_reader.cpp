/*
 * Opens module files through the library's reader for tests and shows them as text. readWith fills
 * a ModuleImage with the header fields and a CRC recomputed by referenceCrc32, then returns the
 * parsed module for disassembleModule to list. sealModule uses the same CRC function to finish
 * hand-written modules.
 */
#include "support/module_reader.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "vorn/module.h"

namespace {

// Printable ASCII stays as it is, and every other byte, as well as '"' and '\', becomes \xNN in
// lower-case hex, so "A", newline, "B" prints as "A\x0aB" and a string never breaks the output
// line.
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

// The library's reading, with the CRC read past so that a test sees it compared.
std::optional<vorn::Module> readWith(const std::string& file, ModuleImage& m) {
    vorn::ModuleReadResult r = vorn::readModule(file, vorn::ReadOptions{true});
    m.error = r.error;
    if (!r.module) return std::nullopt;
    const vorn::Module& v = *r.module;
    m.bigEndian = (v.flags & vorn::kFlagBigEndian) != 0;
    m.flags = v.flags;
    m.storedCrc = v.storedCrc;
    m.plain = v.plain;
    // The CRC is computed over the plain bytes with the four stored CRC bytes zeroed. plain is
    // then restored, so it still holds the stored CRC while storedCrc and computedCrc can be
    // compared.
    m.plain.replace(vorn::kCrcWord, 4, 4, '\0');
    m.computedCrc = referenceCrc32(m.plain);
    m.plain = v.plain;
    m.mainEntry = v.mainEntry;
    m.eventEntry = v.eventEntry;
    m.stringsOffset = v.stringsOffset;
    m.initCount = v.initCount;
    return std::move(r.module);
}

}  // namespace

// Reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at the end.
// Over "123456789" it gives 0xCBF43926, the value the encoding test also expects from vorn::crc32.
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
    readWith(file, m);
    return m;
}

std::string disassembleModule(const std::string& file) {
    ModuleImage m;
    const std::optional<vorn::Module> v = readWith(file, m);
    if (!v) return "unreadable module: " + m.error + "\n";
    char line[160];
    std::snprintf(line, sizeof line, "flags 0x%02x crc %s main %d event %d strings %d init %d\n",
                  m.flags, m.storedCrc == m.computedCrc ? "ok" : "BAD", m.mainEntry, m.eventEntry,
                  m.stringsOffset, m.initCount);
    std::string out = line;
    for (const vorn::Instruction& in : v->code) {
        std::string text = vorn::kOpcodeNames[in.op];
        if (vorn::kOperandRules[in.op] != vorn::OperandRule::None) text += " " + std::to_string(in.operand);
        // The target is the instruction's position plus its operand, summed in 64 bits so it
        // cannot overflow. At position 5 an operand of -3 prints "(->2)".
        if (vorn::hasTarget(in.op)) text += " (->" + std::to_string(int64_t(in.position) + in.operand) + ")";
        std::snprintf(line, sizeof line, "%5d: ", in.position);
        out += line + text + "\n";
    }
    const std::string& b = m.plain;
    const size_t end = size_t(m.stringsOffset);
    bool pascal = (m.flags & vorn::kFlagLengthPrefix) != 0;
    size_t s = end;
    while (s < b.size()) {
        size_t offset = s - end;
        std::string text;
        if (pascal) {
            if (s + 2 > b.size()) return out + "truncated string length\n";
            // The two length bytes follow the module's byte order. Bytes 03 00 give length 3 in a
            // little-endian module and 768 in a big-endian one.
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
    // The CRC is stored low byte first and is computed with those four bytes zeroed, the same way
    // readWith recomputes it.
    for (int i = 0; i < 4; i++) m[4 + size_t(i)] = char(crc >> (8 * i));
    // When byte 0 or byte 3 has bit 0x04 set, the loop works back from the end. Each byte from
    // index 4 to the second-last becomes the xor of itself and every later byte, and the last byte
    // is left as it is. For example, a plain tail 01 02 03 becomes 00 01 03.
    if ((uint8_t(m[0]) | uint8_t(m[3])) & 0x04)
        for (size_t i = m.size() - 1; i >= 5; i--) m[i - 1] = char(m[i - 1] ^ m[i]);
    return m;
}
