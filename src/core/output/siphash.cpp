/*
 * Computes SipHash-2-4 over a byte buffer with a 16-byte key. The key becomes two little-endian
 * 64-bit words, and each is xored into two of four fixed state constants. Every whole 8-byte word
 * passes through two rounds. A final block carries the 0 to 7 leftover bytes and the length, and
 * goes through two more rounds. Four finishing rounds then run, and the result is the xor of the
 * four state words.
 */
#include "output/siphash.h"

namespace {

uint64_t load64(const unsigned char* p) {
    uint64_t v = 0;
    // Loads eight bytes little-endian: p[0] ends up as the lowest byte.
    for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

// Callers pass b from 13 to 32 only, so neither shift reaches 64.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

}  // namespace

uint64_t sipHash24(const unsigned char key[16], const void* data, size_t len) {
    const unsigned char* in = static_cast<const unsigned char*>(data);
    const uint64_t k0 = load64(key), k1 = load64(key + 8);
    uint64_t v0 = 0x736f6d6570736575ULL ^ k0, v1 = 0x646f72616e646f6dULL ^ k1;
    uint64_t v2 = 0x6c7967656e657261ULL ^ k0, v3 = 0x7465646279746573ULL ^ k1;
    const size_t whole = len - len % 8;
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = load64(in + i);
        v3 ^= m;
        round(v0, v1, v2, v3);
        round(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The top byte holds len mod 256; for len 11, bytes 8 to 10 fill the three low bytes and 11
    // sits in the top byte.
    uint64_t last = uint64_t(len) << 56;
    for (size_t i = whole; i < len; i++) last |= uint64_t(in[i]) << (8 * (i - whole));
    v3 ^= last;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    v0 ^= last;
    // Xoring 0xff into v2 starts the finalization.
    v2 ^= 0xff;
    for (int i = 0; i < 4; i++) round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}
