// The module format's checksum, its xor chain and the listing line of an instruction.
#include <array>
#include <cinttypes>
#include <cstdio>

#include "vorn/module.h"

namespace vorn {

namespace {

// Eight tables: eight bytes a step, with the same result as the bit-by-bit definition.
struct Tables {
    std::array<std::array<uint32_t, 256>, 8> t{};
    constexpr Tables() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; i++)
            for (size_t k = 1; k < 8; k++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

constexpr Tables kTables;  // computed by the compiler: read-only data

// The xor chain starts after the flags word, which tells a reader whether it applies.
constexpr size_t kChainStart = kCrcWord;

}  // namespace

uint32_t crc32(const uint8_t* p, size_t len, uint32_t crc) {
    const auto& t = kTables.t;
    uint32_t c = ~crc;
    while (len >= 8) {
        uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                           uint32_t(p[3]) << 24);
        uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 |
                      uint32_t(p[7]) << 24;
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        len -= 8;
    }
    while (len--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return ~c;
}

uint32_t moduleCrc(const uint8_t* module, size_t size) {
    static constexpr uint8_t kZero[4] = {};
    const size_t head = size < kCrcWord ? size : size_t(kCrcWord);
    uint32_t crc = crc32(module, head);
    if (size <= kCrcWord) return crc;
    const size_t field = size - kCrcWord < 4 ? size - kCrcWord : 4;
    crc = crc32(kZero, field, crc);
    return crc32(module + kCrcWord + field, size - kCrcWord - field, crc);
}

void storeModuleCrc(uint8_t* module, size_t size) {
    uint32_t crc = moduleCrc(module, size);
    for (size_t i = 0; i < 4 && kCrcWord + i < size; i++) module[kCrcWord + i] = uint8_t(crc >> (8 * i));
}

void encodeModule(uint8_t* module, size_t size) {
    // Working backwards, every step reads the byte after it already encoded.
    for (size_t i = size; i-- > kChainStart + 1;) module[i - 1] ^= module[i];
}

void decodeModule(uint8_t* module, size_t size) {
    // Working forwards, every step reads the byte after it still encoded.
    for (size_t i = kChainStart; i + 1 < size; i++) module[i] ^= module[i + 1];
}

std::string formatInstruction(char mark, int32_t position, uint8_t op, int32_t operand) {
    char line[96];
    const char* name = op < OPCODE_COUNT ? kOpcodeNames[op] : "?";
    OperandRule rule = op < OPCODE_COUNT ? kOperandRules[op] : OperandRule::None;
    switch (rule) {
        case OperandRule::Branch:
            // The sum is taken wide: a reader may meet distances no compiler wrote.
            std::snprintf(line, sizeof line, "%c%5d: %s %d (->%" PRId64 ")", mark, position, name,
                          operand, int64_t(position) + operand);
            break;
        case OperandRule::Value:
        case OperandRule::Line:
            std::snprintf(line, sizeof line, "%c%5d: %s %d", mark, position, name, operand);
            break;
        case OperandRule::None:
        case OperandRule::Mark:
            std::snprintf(line, sizeof line, "%c%5d: %s", mark, position, name);
            break;
    }
    return line;
}

}  // namespace vorn
