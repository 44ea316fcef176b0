// The tests' view of module files, over the library's reader (vorn/module.h): the header
// with a CRC computed bit by bit, and the module as readable text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ModuleImage {
    bool bigEndian = false;
    uint32_t flags = 0;
    uint32_t storedCrc = 0;
    uint32_t computedCrc = 0;  // by referenceCrc32, not by the library
    int32_t mainEntry = 0, eventEntry = 0, stringsOffset = 0, initCount = 0;
    std::string plain;  // the whole file with the xor chain undone
    std::string error;  // why the library's reader refuses the file (a bad CRC aside), if it does
};

uint32_t referenceCrc32(const std::string& bytes);   // bit by bit, as the format defines it
ModuleImage readModule(const std::string& fileBytes);

// "flags 0x03 crc ok main 0 event -1 strings 28 init 0", then one line per instruction
// ("    0: STR 0", "    5: JMP -3 (->2)") and one per string ("str 0 \"A\\x0aB\""), the
// string area split in order (at each NUL, or by each length), whether an STR reaches the
// string or not; "unreadable module: <why>" when the reader refuses the file.
std::string disassembleModule(const std::string& fileBytes);

// Bytes as lower-case hex pairs separated by blanks, 16 to a line.
std::string hexDump(const std::string& bytes);
// The reverse: hex pairs with any white space between them.
std::string parseHex(const std::string& text);

// A hand-written plain module made whole: its CRC filled in and, when its flags say so,
// the xor chain applied, as the compiler finishes a module.
std::string sealModule(std::string plain);
