// The module format: what the compiler writes and a runtime or a tool reads back.
//
// A module is a 24-byte header, the code (instructions for a small stack machine) and the
// string area (every string constant once), in that order, protected by a CRC-32 and
// optionally encoded with an xor chain. This header states the format once: the compiler
// writes by it, and anyone may read a module with it and libvorn alone:
//
//     std::string bytes = readFile("scene.bin");
//     vorn::ModuleReadResult r = vorn::readModule(bytes);
//     if (!r.module) { std::cerr << "scene.bin: " << r.error << "\n"; return; }
//     for (const vorn::Instruction& in : r.module->code)
//         std::cout << vorn::formatInstruction(' ', in.position, in.op, in.operand) << "\n";
//     for (const vorn::StringEntry& s : r.module->strings) use(s.offset, s.text);
//
// The reader checks everything it returns: instructions tile the code, every jump, call
// and entry lands on an instruction, every string an STR instruction names lies in the
// string area. docs/module-format.md describes the bytes in full.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// ---------------------------------------------------------------------------------------
// Header

// The header: six 32-bit words. A word is in the module's byte order (little-endian, or
// big-endian under kFlagBigEndian) except the CRC, which is always least significant byte
// first.
constexpr int32_t kModuleHeaderSize = 24;
// Byte offsets of the words:
constexpr size_t kFlagsWord = 0;           // flag bits (below); never encoded
constexpr size_t kCrcWord = 4;             // CRC-32 of the plain module with this word zero
constexpr size_t kMainEntryWord = 8;       // code position of main's first instruction
constexpr size_t kEventEntryWord = 12;     // always kNoEventEntry: no script function may be named event
constexpr size_t kStringsOffsetWord = 16;  // file offset of the string area: header size + code size
constexpr size_t kInitCountWord = 20;      // global records after the header: always 0
constexpr int32_t kNoEventEntry = -1;

// The flags word. Its bits fit in one byte, so a reader tells the byte order from byte 3
// alone: 0x01 there means big-endian (a little-endian word keeps its bits in byte 0).
constexpr uint32_t kFlagBigEndian = 0x01;     // words and string lengths most significant byte first
constexpr uint32_t kFlagLengthPrefix = 0x02;  // strings behind a 16-bit length instead of ending in NUL
constexpr uint32_t kFlagEncoded = 0x04;       // the xor chain is applied
constexpr uint32_t kKnownModuleFlags = kFlagBigEndian | kFlagLengthPrefix | kFlagEncoded;

// ---------------------------------------------------------------------------------------
// Instructions

// How an instruction's operand is encoded and listed.
enum class OperandRule : uint8_t {
    None,    // one byte, the opcode; listed as the name alone
    Value,   // opcode + variable-length integer; listed as "NAME value"
    Branch,  // opcode + signed distance from the instruction to its target
    Mark,    // LABEL: the compiler's own marker, never in a module
    Line,    // LINE: opcode + source line; in a module only under -g
};

// X(name, rule) in opcode order, from 0.
#define VORN_OPCODES(X)                                                                   \
    X(NOP, None) X(SP, Value) X(INT, Value) X(FLOAT, Value) X(STR, Value) X(REF, Value)    \
    X(VAR, Value) X(LOAD, Value) X(GREF, Value) X(GVAR, Value) X(GLOAD, Value)             \
    X(FUNC, Value) X(VOIDFUNC, Value) X(EXCALL, Value) X(VOIDEXCALL, Value)               \
    X(ARGNUM, Value) X(USE, Value) X(JMP, Branch) X(JMPF, Branch) X(CALL, Branch)         \
    X(VOIDCALL, Branch) X(RET, Value) X(RET0, None) X(NEWARRAY, None) X(GETARRAY, None)   \
    X(SETARRAY, None) X(LAST, None) X(ADD, None) X(SUB, None) X(MUL, None) X(DIV, None)    \
    X(MOD, None) X(LSHFT, None) X(RSHFT, None) X(AND, None) X(OR, None) X(XOR, None)       \
    X(EQ, None) X(NE, None) X(LT, None) X(LE, None) X(GT, None) X(GE, None)               \
    X(ANDAND, None) X(OROR, None) X(MINUS, None) X(CMPL, None) X(NOT, None)               \
    X(PRINT, None) X(PRINTLN, None) X(LABEL, Mark) X(LINE, Line)

enum Opcode : uint8_t {
#define VORN_OPCODE_ENUM(name, rule) name,
    VORN_OPCODES(VORN_OPCODE_ENUM)
#undef VORN_OPCODE_ENUM
    OPCODE_COUNT
};

// By opcode: the name the code listing gives it, and its operand rule.
inline constexpr const char* kOpcodeNames[OPCODE_COUNT] = {
#define VORN_OPCODE_NAME(name, rule) #name,
    VORN_OPCODES(VORN_OPCODE_NAME)
#undef VORN_OPCODE_NAME
};
inline constexpr OperandRule kOperandRules[OPCODE_COUNT] = {
#define VORN_OPCODE_RULE(name, rule) OperandRule::rule,
    VORN_OPCODES(VORN_OPCODE_RULE)
#undef VORN_OPCODE_RULE
};

// Jumps and calls carry the distance to their target: their target is position + operand.
constexpr bool hasTarget(uint8_t op) { return op < OPCODE_COUNT && kOperandRules[op] == OperandRule::Branch; }

// An operand is a signed integer in groups of seven bits, most significant group first,
// 0x80 set on every byte but the last; the first group's bit 0x40 is the sign. The
// compiler writes the fewest groups that hold the value and its sign: 1 byte for -64..63,
// at most 5. operandSize gives that count; encodeOperand writes the bytes (at most 5) to
// `out` and returns their count.
constexpr int operandSize(int32_t v) {
    return v >= -(1 << 6) && v < (1 << 6)     ? 1
           : v >= -(1 << 13) && v < (1 << 13) ? 2
           : v >= -(1 << 20) && v < (1 << 20) ? 3
           : v >= -(1 << 27) && v < (1 << 27) ? 4
                                              : 5;
}
inline int encodeOperand(int32_t v, uint8_t* out) {
    const int n = operandSize(v);
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < n; i++) {
        const int shift = 7 * (n - 1 - i);
        uint8_t group = uint8_t((u >> shift) & 0x7F);
        if (shift == 28 && v < 0) group |= 0x70;  // a fifth group repeats the sign above bit 31
        out[i] = uint8_t(group | (i + 1 < n ? 0x80 : 0));
    }
    return n;
}

// The line of one instruction as the code listing (vorn_d -d) and vornkit dump print it:
// "%c%5d: NAME", "... NAME operand" or, for jumps and calls, "... NAME operand (->target)";
// no newline. `mark` is the first character (the listing's blank or '*'). An opcode at or
// beyond OPCODE_COUNT is named "?".
std::string formatInstruction(char mark, int32_t position, uint8_t op, int32_t operand);

// ---------------------------------------------------------------------------------------
// CRC-32 and the xor chain

// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320). `crc` continues an
// earlier result over the bytes that follow it.
uint32_t crc32(const uint8_t* data, size_t len, uint32_t crc = 0);

// The CRC-32 of a plain module whose CRC word is taken as zero, whatever it holds.
uint32_t moduleCrc(const uint8_t* module, size_t size);

// The finishing steps of a plain module, as the compiler takes them: storeModuleCrc puts
// moduleCrc in bytes 4 to 7, least significant byte first; encodeModule then applies the
// xor chain: every byte from 4 to the second-to-last becomes the xor of itself and the
// stored byte after it. decodeModule undoes encodeModule. The flags word and the last byte
// stay as they are.
void storeModuleCrc(uint8_t* module, size_t size);
void encodeModule(uint8_t* module, size_t size);
void decodeModule(uint8_t* module, size_t size);

// ---------------------------------------------------------------------------------------
// Reading a module

struct Instruction {
    int32_t position;  // from the first code byte
    int32_t operand;   // 0 when the opcode carries none; jumps and calls: the distance
    uint8_t op;        // an Opcode
    uint8_t size;      // bytes in the module
};

struct StringEntry {
    int32_t offset;    // from the start of the string area, as STR operands give it
    int32_t size;      // bytes the entry takes: the text and its NUL or its length
    std::string text;  // as stored: tags as their bytes (see language.h), no NUL
};

struct ByteRange {
    int32_t offset;  // from the start of the string area
    int32_t size;
};

struct Module {
    uint32_t flags = 0;         // kFlag... bits
    uint32_t storedCrc = 0;
    uint32_t computedCrc = 0;   // over the plain module with the CRC word zero
    int32_t mainEntry = 0;
    int32_t eventEntry = kNoEventEntry;
    int32_t stringsOffset = 0;  // file offset of the string area
    int32_t initCount = 0;
    std::string plain;          // the whole file with the xor chain undone

    std::vector<Instruction> code;     // in code order, tiling the code
    std::vector<StringEntry> strings;  // every entry an STR operand reaches, by offset
    std::vector<ByteRange> unreached;  // string-area bytes outside every such entry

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

// What is wrong with bytes that are no module, by kind; ModuleReadResult::error says it
// precisely.
enum class ModuleFault {
    None,
    Empty,         // no bytes at all
    Truncated,     // shorter than the header
    TooLarge,      // more bytes than a 32-bit offset reaches
    UnknownFlags,  // flag bits beyond the known three, or in the wrong byte for the order
    CrcMismatch,   // the stored CRC is not the computed one (see ReadOptions)
    BadHeader,     // the string area's offset or the record count
    BadCode,       // an unknown opcode, an operand cut off by the string area or overlong
    BadTarget,     // an entry, jump or call that lands outside the code or inside an instruction
    BadString,     // an STR offset outside the string area, or a string that overruns
};

struct ModuleReadResult {
    std::optional<Module> module;  // set when the bytes are a module
    ModuleFault fault = ModuleFault::None;
    std::string error;  // one line without the file's name, e.g. "unknown opcode 0x40 at code
                        // position 3"; empty when read
};

// Reads a module from the bytes of its file. Damaged bytes give a fault, never an
// exception; only running out of memory throws (std::bad_alloc).
ModuleReadResult readModule(std::string_view file, const ReadOptions& options = {});

}  // namespace vorn
