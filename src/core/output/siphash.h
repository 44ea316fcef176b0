// SipHash-2-4 with a 128-bit key, the string pool's keyed hash where libsodium (which the
// native build hashes with) is not available.
#pragma once
#include <cstddef>
#include <cstdint>

uint64_t sipHash24(const unsigned char key[16], const void* data, size_t len);
