/*
 * Computes CRC-32 with the reflected polynomial 0xEDB88320, using eight lookup tables that the
 * compiler builds. The main loop folds eight input bytes per step through all eight tables. A
 * byte-at-a-time loop then handles the remaining 0 to 7 bytes. The register starts at all ones and
 * is complemented at the end.
 */
#include "output/crc32.h"

#include <array>

namespace {

// Eight tables: eight bytes a step, with the same result as the bit-by-bit definition.
struct Tables {
    std::array<std::array<uint32_t, 256>, 8> t{};
    constexpr Tables() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            // Each table entry runs the bitwise definition over the eight bits of one byte value.
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        // t[k][i] is the effect of byte i followed by k zero bytes, built from t[k-1] by one more
        // byte step.
        for (uint32_t i = 0; i < 256; i++)
            for (size_t k = 1; k < 8; k++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

constexpr Tables kTables;  // computed by the compiler: read-only data

}  // namespace

uint32_t crc32(const uint8_t* p, size_t len) {
    const auto& t = kTables.t;
    uint32_t c = 0xFFFFFFFFu;
    while (len >= 8) {
        // Only the first four bytes, read little-endian, meet the 32-bit register; bytes 4 to 7
        // enter unmixed.
        uint32_t lo = c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                           uint32_t(p[3]) << 24);
        uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 |
                      uint32_t(p[7]) << 24;
        // The earliest byte has seven bytes after it, so it uses t[7]; the last byte uses t[0].
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        len -= 8;
    }
    while (len--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return ~c;
}
