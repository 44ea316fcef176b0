// The module: header, code, string area; the CRC-32 and the xor-chain encoding.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vorn/compiler.h"

struct CodeList;
class StringPool;

// Writes the plain module through the sink (its CRC field 0) and consumes the code list
// and the string pool: nothing reads them afterwards.
void writePlainModule(CodeList& code, StringPool& pool, const vorn::Options& options, int32_t mainEntry, vorn::ModuleSink& out);

// A module in memory, as the sink receives it.
class MemoryModule : public vorn::ModuleSink {
public:
    explicit MemoryModule(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void word(int32_t value) override;
    void bytes(const void* data, size_t len) override;
    void patchWord(size_t offset, int32_t value) override;

private:
    std::vector<uint8_t>& bytes_;
};
