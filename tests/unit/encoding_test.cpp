// Operand sizes and their variable-length encoding, and the module's CRC-32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/code.h"
#include "support/module_reader.h"
#include "vorn/module.h"

namespace {

struct Encoding {
    int32_t value;
    const char* bytes;  // operand bytes in file order
};

// As the rows show, a value is split into 7-bit groups, high group first. Bit 0x80 is set on every
// byte but the last, and the first group is read as signed. So 300 is groups 2 and 44, giving 82
// 2c. 63 fits in one byte, but 64 needs two, because one byte holds only -64 to 63.
const Encoding kEncodings[] = {
    {0, "00"},
    {1, "01"},
    {63, "3f"},
    {-1, "7f"},
    {-64, "40"},
    {64, "80 40"},
    {-65, "ff 3f"},
    {127, "80 7f"},
    {128, "81 00"},
    {300, "82 2c"},
    {-300, "fd 54"},
    {8191, "bf 7f"},
    {-8192, "c0 00"},
    {8192, "80 c0 00"},
    {-8193, "ff bf 7f"},
    {1048575, "bf ff 7f"},
    {1048576, "80 c0 80 00"},
    {-1048577, "ff bf ff 7f"},
    {134217727, "bf ff ff 7f"},
    {134217728, "80 c0 80 80 00"},
    {-134217729, "ff bf ff ff 7f"},
    {2147483647, "87 ff ff ff 7f"},
    {-2147483648, "f8 80 80 80 00"},
};

TEST(OperandEncoding, SizesAndBytesFollowTheSevenBitGroups) {
    for (const Encoding& e : kEncodings) {
        std::string expected = parseHex(e.bytes);
        EXPECT_EQ(int(expected.size()), operandSize(e.value)) << e.value;
        // The size counts the opcode byte plus the operand bytes. So for 300, encodeInstr must
        // return 3 and write INT, 82, 2c.
        Instr in{e.value, INT, uint8_t(1 + operandSize(e.value))};
        uint8_t out[8];
        int n = encodeInstr(in, out);
        ASSERT_EQ(int(in.size), n) << e.value;
        EXPECT_EQ(INT, out[0]);
        EXPECT_EQ(hexDump(expected), hexDump(std::string(reinterpret_cast<char*>(out) + 1, size_t(n - 1))))
            << e.value;
    }
}

TEST(OperandEncoding, InstructionsWithoutOperandBytes) {
    uint8_t out[8] = {};
    EXPECT_EQ(1, encodeInstr(Instr{7, PRINT, 1}, out));  // the operand stays unencoded
    EXPECT_EQ(PRINT, out[0]);
    // An instruction of size 0, here LABEL, writes no byte at all.
    EXPECT_EQ(0, encodeInstr(Instr{3, LABEL, 0}, out));
}

TEST(OpcodeTable, NumbersNamesAndRulesAgreeWithTheMachine) {
    EXPECT_EQ(52, int(OPCODE_COUNT));
    EXPECT_EQ(17, int(JMP));
    EXPECT_EQ(22, int(RET0));
    EXPECT_EQ(27, int(ADD));
    EXPECT_EQ(47, int(NOT));
    EXPECT_EQ(51, int(LINE));
    for (int op = 0; op < OPCODE_COUNT; op++) {
        // Exactly opcodes 1 to 21 take an operand, either as a value or as a branch. Every other
        // opcode's rule must be neither.
        bool carries = op >= 1 && op <= 21;
        OperandRule r = kOperandRules[op];
        EXPECT_EQ(carries, r == OperandRule::Value || r == OperandRule::Branch) << kOpcodeNames[op];
    }
    EXPECT_STREQ("VOIDEXCALL", kOpcodeNames[14]);
    EXPECT_STREQ("PRINTLN", kOpcodeNames[49]);
}

TEST(Crc32, MatchesTheBitwiseDefinition) {
    const std::string check = "123456789";
    EXPECT_EQ(0xCBF43926u, vorn::crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()));
    // Every length around the eight-byte steps, against the bit-by-bit reference.
    std::string data;
    for (int i = 0; i < 300; i++) data += char((i * 131 + 7) & 0xFF);
    // Lengths 0 to 40 one by one, then every 37th length up to 299, cover the short tails and
    // several eight-byte steps.
    for (size_t len = 0; len <= data.size(); len += (len < 40 ? 1 : 37)) {
        std::string piece = data.substr(0, len);
        EXPECT_EQ(referenceCrc32(piece), vorn::crc32(reinterpret_cast<const uint8_t*>(piece.data()), len))
            << "length " << len;
    }
}

}  // namespace
