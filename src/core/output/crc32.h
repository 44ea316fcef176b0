// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320).
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crc32(const uint8_t* data, size_t len);
