// A module file as the compiler writes it, read back whole: header, xor chain, CRC-32,
// code and string constants, each checked so that nothing in the result points outside
// the file.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Why a module cannot be read: one line, without the file's name.
struct ModuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The one fault a reader may choose to read past (ReadOptions::acceptBadCrc).
struct CrcMismatchError : ModuleError {
    using ModuleError::ModuleError;
};

enum ModuleFlag : uint32_t {
    MODULE_BIG_ENDIAN = 0x01,     // header words and string lengths most significant byte first
    MODULE_LENGTH_PREFIX = 0x02,  // strings behind a 16-bit length instead of ending in NUL
    MODULE_ENCODED = 0x04,        // the xor chain
};

constexpr int32_t kModuleHeaderSize = 24;

struct Instruction {
    int32_t position;  // from the first code byte
    int32_t operand;   // 0 when the opcode carries none; jumps and calls: the distance
    uint8_t op;        // Opcode
    uint8_t size;      // bytes in the module
};

struct StringEntry {
    int32_t offset;      // from the start of the string area, as STR operands give it
    int32_t size;        // bytes the entry takes: the text and its NUL or its length
    std::string text;
};

struct ByteRange {
    int32_t offset;  // from the start of the string area
    int32_t size;
};

struct Module {
    uint32_t flags = 0;
    uint32_t storedCrc = 0;
    uint32_t computedCrc = 0;  // over the plain file with the CRC field zeroed
    int32_t mainEntry = 0;
    int32_t eventEntry = -1;
    int32_t stringsOffset = 0;  // file offset of the string area
    int32_t initCount = 0;
    std::string plain;          // the whole file with the xor chain undone

    std::vector<Instruction> code;       // in code order
    std::vector<StringEntry> strings;    // every entry an STR operand reaches, by offset
    std::vector<ByteRange> unreached;    // string-area bytes outside every such entry

    int32_t codeSize() const { return stringsOffset - kModuleHeaderSize; }
    int32_t stringAreaSize() const { return int32_t(plain.size()) - stringsOffset; }
    bool crcMatches() const { return storedCrc == computedCrc; }

    // The instruction that starts at a code position, or null.
    const Instruction* instructionAt(int32_t position) const;
    // The entry that starts at a string-area offset, or null.
    const StringEntry* stringAt(int32_t offset) const;
};

struct ReadOptions {
    bool acceptBadCrc = false;  // read on when the stored CRC differs from the computed one
};

// Reads a module from the bytes of its file; ModuleError says what is wrong with it.
Module readModule(std::string_view file, const ReadOptions& options = {});

// Jumps and calls carry the distance to their target; their target is position + operand.
bool hasTarget(uint8_t op);
