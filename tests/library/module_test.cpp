// The module format through its public header: the reader on damaged modules (each fault
// with its kind and its message), and modules the library compiles read back as the code
// listing and the string units say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/module_reader.h"
#include "vorn/compiler.h"
#include "vorn/module.h"

namespace {

// Header words as hex, little-endian unless the flags say otherwise.
constexpr const char* kPlainHeader = "00000000 00000000 00000000 ffffffff";

// One damaged-module case: a label for SCOPED_TRACE, the raw bytes passed to readModule, and the
// fault kind and exact message the reader must give.
struct Damaged {
    const char* what;
    std::string file;  // the module's bytes
    vorn::ModuleFault fault;
    std::string error;
};

// A module made whole by the tests' own writer: the CRC stored and the chain applied.
std::string sealed(const std::string& hex) { return sealModule(parseHex(hex)); }

// Most entries go through sealed, so the stored CRC and the chain are right and only the intended
// fault is left. The CRC case alone keeps the unsealed bytes.
std::vector<Damaged> damagedModules() {
    using F = vorn::ModuleFault;
    const std::string h = kPlainHeader;
    // Left unsealed, so its CRC field stays zero. The expected message is built from the reference
    // CRC of these exact bytes, so it still holds if the bytes are edited.
    const std::string unsealed = parseHex(h + " 1a000000 00000000 1600");
    // 80 bytes hold the fixed text, eight hex digits and the NUL.
    char crcMismatch[80];
    std::snprintf(crcMismatch, sizeof crcMismatch, "CRC mismatch: stored 0x00000000, computed 0x%08x",
                  unsigned(referenceCrc32(unsealed)));
    // Messages are compared byte for byte, so any change of wording in the reader must be made
    // here as well.
    return {
        {"no bytes", "", F::Empty, "empty file"},
        {"cut inside the header", sealed("00000000 00000000 0000"), F::Truncated,
         "shorter than the 24-byte header (file size 10)"},
        {"a flag bit beyond the three", sealed("08000000 00000000 00000000 ffffffff 1a000000 00000000 1600"),
         F::UnknownFlags, "unknown flags 08 00 00 00"},
        {"the byte order bit in a little-endian word", sealed("01000000 00000000 00000000 ffffffff 1a000000 00000000 1600"),
         F::UnknownFlags, "unknown flags 01 00 00 00"},
        {"a CRC that is not the module's", unsealed, F::CrcMismatch, crcMismatch},
        {"the string area inside the header", sealed(h + " 14000000 00000000 1600"), F::BadHeader,
         "string area offset 20 before the end of the header"},
        {"the string area beyond the end", sealed(h + " 64000000 00000000 1600"), F::BadHeader,
         "string area offset 100 outside the file (file size 26)"},
        {"a global record", sealed(h + " 1a000000 01000000 1600"), F::BadHeader,
         "header counts 1 global records; a module has none"},
        {"an opcode beyond the table", sealed(h + " 1c000000 00000000 0400 4016 4100"), F::BadCode,
         "unknown opcode 0x40 at code position 2"},
        {"the compiler's label marker", sealed(h + " 1a000000 00000000 3216"), F::BadCode,
         "unknown opcode 0x32 at code position 0"},
        {"an operand cut by the string area", sealed(h + " 1a000000 00000000 0480 4100"), F::BadCode,
         "operand at code position 0 runs past the end of the code"},
        {"an operand in more groups than its value needs", sealed(h + " 1b000000 00000000 028001 00"), F::BadCode,
         "overlong operand at code position 0"},
        {"an operand beyond 32 bits", sealed(h + " 1e000000 00000000 0288808080 00 00"), F::BadCode,
         "overlong operand at code position 0"},
        {"main outside the code", sealed("00000000 00000000 63000000 ffffffff 1a000000 00000000 1600"), F::BadTarget,
         "main entry 99 outside the code (code size 2)"},
        {"main inside an instruction", sealed("00000000 00000000 01000000 ffffffff 1b000000 00000000 020516"),
         F::BadTarget, "main entry 1 inside an instruction (code size 3)"},
        {"a jump before the code", sealed(h + " 1a000000 00000000 117f"), F::BadTarget,
         "JMP at code position 0 goes to -1, outside the code (code size 2)"},
        {"a call into an operand", sealed(h + " 1c000000 00000000 16 1301 16"), F::BadTarget,
         "CALL at code position 1 goes to 2, inside an instruction (code size 4)"},
        {"a string offset beyond the area", sealed(h + " 1c000000 00000000 0405 3016 4100"), F::BadString,
         "STR at code position 0: string offset 5 outside the string area (size 2)"},
        {"a text without its NUL", sealed(h + " 1c000000 00000000 0400 3016 4142"), F::BadString,
         "string at offset 0 has no terminating NUL"},
        {"a length cut by the end", sealed("02000000 00000000 00000000 ffffffff 1c000000 00000000 0400 3016 05"),
         F::BadString, "string at offset 0: its length runs past the end of the file"},
        {"a text longer than the file", sealed("02000000 00000000 00000000 ffffffff 1c000000 00000000 0400 3016 050041"),
         F::BadString, "string at offset 0 runs past the end of the file"},
        {"a text over the next entry", sealed("02000000 00000000 00000000 ffffffff 1e000000 00000000 0400 0402 1600 03004142 0100 43"),
         F::BadString, "string at offset 0 overlaps the string at offset 2"},
    };
}

// Every case must give no module, the listed fault kind and the listed message. The kinds are
// compared as ints, so a mismatch prints as two numbers.
TEST(ModuleReader, EachFaultHasItsKindAndItsMessage) {
    for (const Damaged& d : damagedModules()) {
        SCOPED_TRACE(d.what);
        vorn::ModuleReadResult r = vorn::readModule(d.file);
        EXPECT_FALSE(r.module.has_value());
        EXPECT_EQ(int(d.fault), int(r.fault));
        EXPECT_EQ(d.error, r.error);
    }
}

// The bytes are parsed but not sealed, so the CRC field is zero. With ReadOptions{true} the module
// must still come back: there is no fault and no message, crcMatches is false, and the string area
// reads normally.
TEST(ModuleReader, ABadCrcReadsWhenAskedTo) {
    const std::string file = parseHex(std::string(kPlainHeader) + " 1c000000 00000000 0400 3016 4100");
    vorn::ModuleReadResult r = vorn::readModule(file, vorn::ReadOptions{true});
    ASSERT_TRUE(r.module) << r.error;
    EXPECT_EQ(vorn::ModuleFault::None, r.fault);
    EXPECT_EQ("", r.error);
    EXPECT_FALSE(r.module->crcMatches());
    // Because the stored field is already zero, the CRC of the file as it stands equals the CRC
    // with the field zeroed.
    EXPECT_EQ(referenceCrc32(file), r.module->computedCrc);  // its CRC field is zero
    ASSERT_EQ(1u, r.module->strings.size());
    EXPECT_EQ("A", r.module->strings[0].text);
}

// The finishing steps undo each other and keep the flags word, whatever the bytes.
TEST(ModuleFormat, TheXorChainRoundTripsAndTheCrcIgnoresItsField) {
    std::string bytes;
    // The bytes are varied and not all zero: i=0 gives 13, i=1 gives 110, and i=3 gives
    // 304&255=48.
    for (int i = 0; i < 40; i++) bytes += char((i * 97 + 13) & 0xFF);
    // The sizes cover an empty module, the flags word alone, one and two bytes past it, the full
    // header, and the whole buffer.
    for (size_t size : {size_t(0), size_t(4), size_t(5), size_t(6), size_t(24), bytes.size()}) {
        SCOPED_TRACE(size);
        std::string m = bytes.substr(0, size);
        auto* p = reinterpret_cast<uint8_t*>(m.data());
        vorn::encodeModule(p, size);
        // The first four bytes, the flags word, must come through encoding unchanged at every
        // size. The min keeps the compare in range for sizes below 4.
        EXPECT_EQ(bytes.substr(0, std::min<size_t>(size, 4)), m.substr(0, std::min<size_t>(size, 4)));
        // A change is required only above five bytes. Shorter modules may encode to the same
        // bytes.
        if (size > 5) {
            EXPECT_NE(bytes.substr(0, size), m);
        }
        vorn::decodeModule(p, size);
        EXPECT_EQ(bytes.substr(0, size), m);
        std::string zeroed = m;
        // moduleCrc treats bytes 4 to 7 as zero. The copy zeroes them, and only those that exist,
        // so sizes under 8 are handled too.
        for (size_t i = 4; i < 8 && i < size; i++) zeroed[i] = 0;
        EXPECT_EQ(referenceCrc32(zeroed), vorn::moduleCrc(p, size));
    }
    // The tests' own writer and the library's agree.
    const std::string plain = parseHex("05000000 00000000 00000000 ffffffff 1c000000 00000000 0400 3016 4100");
    // The CRC is stored first and then the bytes are encoded, the same steps the tests' sealModule
    // takes. Comparing through hexDump shows any difference as hex.
    std::string finished = plain;
    vorn::storeModuleCrc(reinterpret_cast<uint8_t*>(finished.data()), finished.size());
    vorn::encodeModule(reinterpret_cast<uint8_t*>(finished.data()), finished.size());
    EXPECT_EQ(hexDump(sealModule(plain)), hexDump(finished));
}

// ---------------------------------------------------------------------------------------
// Compiled modules read back

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The listing's instruction lines, their marks as blanks ("line" lines and the size apart).
std::vector<std::string> listedCode(const std::string& listing, int32_t* size) {
    // Each instruction line gets its first character, the mark, replaced by a blank. This matches
    // formatInstruction called with ' ' below.
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        // 12 is the length of "code size = ". Lines starting with "line " are skipped, so the same
        // listing serves with or without line records.
        if (line.rfind("code size = ", 0) == 0) *size = std::stoi(line.substr(12));
        else if (!line.empty() && line.rfind("line ", 0) != 0) lines.push_back(" " + line.substr(1));
    }
    return lines;
}

// A script with jumps backwards and forwards, calls, operands of every size and sign, and
// texts with tags, a NUL inside and a double-byte character.
constexpr const char* kScript =
    "f() { return choose(\"x\") * 100000 - 70000; }\n"
    "main() {\n"
    "    print(f(), 63, 64, -65, 8192, -1048577, 134217728, 2147483647, -2147483648);\n"
    "    switch (choose(\"Yes{nl}\", \"No{c=0}x\", \"\x82\xa0\", \"{c3=1,0,255}\")) {\n"
    "    case 0: print(\"a\", \"b\" + \"c\"); break;\n"
    "    default: println(\"Yes{nl}\");\n"
    "    }\n"
    "again:\n"
    "    if (choose(\"more\")) goto again;\n"
    "}\n";

// Each script is compiled under all 16 combinations of four option bits. For example, set 6 means
// big-endian with length-prefixed strings, so the flags must be exactly
// kFlagBigEndian|kFlagLengthPrefix.
TEST(ModuleRoundTrip, EveryOptionSetReadsBackAsTheListingSays) {
    const auto builtins = vorn::Builtins::fromText(readFile(std::string(VORN_EXAMPLES_DIR) + "/bltin.def"));
    ASSERT_TRUE(builtins->ok());
    std::vector<std::pair<std::string, std::string>> scripts = {{"inline.src", kScript}};
    for (const char* name : {"menu.src", "scene.src"})
        scripts.emplace_back(name, readFile(std::string(VORN_EXAMPLES_DIR) + "/" + name));
    for (const auto& [name, source] : scripts) {
        for (uint32_t set = 0; set < 16; set++) {
            SCOPED_TRACE(name + " with option set " + std::to_string(set));
            vorn::Request req;
            req.source = source;
            req.name = name;
            req.builtins = builtins;
            req.options.codeListing = true;
            req.options.lineRecords = (set & 1) != 0;
            req.options.bigEndian = (set & 2) != 0;
            req.options.pascalStrings = (set & 4) != 0;
            req.options.encode = (set & 8) != 0;
            req.want.strings = true;
            vorn::Result res = vorn::compile(req);
            // On failure only the first diagnostic is rendered.
            ASSERT_TRUE(res.ok) << vorn::render(res.diagnostics.front(), name);

            const std::string bytes(res.module.begin(), res.module.end());
            vorn::ModuleReadResult r = vorn::readModule(bytes);
            ASSERT_TRUE(r.module) << r.error;
            const vorn::Module& m = *r.module;
            EXPECT_TRUE(m.crcMatches());
            // Line records set no flag bit, so bit 1 of set does not appear in the expected flags.
            EXPECT_EQ((set & 2 ? vorn::kFlagBigEndian : 0) | (set & 4 ? vorn::kFlagLengthPrefix : 0) |
                          (set & 8 ? vorn::kFlagEncoded : 0),
                      m.flags);
            // Modules from these scripts must have no event entry and no init count.
            EXPECT_EQ(vorn::kNoEventEntry, m.eventEntry);
            EXPECT_EQ(0, m.initCount);

            int32_t listedSize = -1;
            const std::vector<std::string> listed = listedCode(res.code_listing, &listedSize);
            std::vector<std::string> read;
            // The listing lines are rebuilt from the decoded instructions, so positions, opcodes
            // and operands must all match the compiler's own listing.
            for (const vorn::Instruction& in : m.code)
                read.push_back(vorn::formatInstruction(' ', in.position, in.op, in.operand));
            EXPECT_EQ(listed, read);
            // listedSize stays -1 if the listing has no size line, and then this check fails.
            EXPECT_EQ(listedSize, m.codeSize());

            // Every text the code uses is an entry an STR reaches, and only those.
            std::set<std::string> units, entries;
            // Both sides are sets, so the order and any repeated texts are ignored.
            for (const vorn::StringUnit& u : res.strings) units.insert(u.text);
            for (const vorn::StringEntry& s : m.strings) entries.insert(s.text);
            EXPECT_EQ(units, entries);
        }
    }
}

}  // namespace
