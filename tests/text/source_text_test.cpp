// SourceText: a script's columns counted in its encoding's bytes, in characters and in
// UTF-16 units, both ways, on Japanese text in Shift_JIS (CP932) and in UTF-8, with a
// character outside the Basic Multilingual Plane and with bytes that start no character.
#include <gtest/gtest.h>

#include <string>

#include "text/source_text.h"

namespace {

using text::Columns;
using text::Encoding;
using text::SourceText;

struct Place {
    int line;
    int byte, character, utf16;
};

struct Case {
    const char* name;
    const char* encoding;
    std::string bytes;  // as a file holds them
    std::string utf8;   // as an editor holds them
    std::vector<Place> places;  // every character boundary worth a look
};

// "日" and "本" are two bytes in CP932 and three in UTF-8; "😀" has no CP932 form and is a
// surrogate pair in UTF-16.
const Case kCases[] = {
    {"Shift_JIS", "shiftjis", "a\x93\xfa\x96\x7b" "b\nx\x93\xfa", "a日本b\nx日",
     {{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 3, 2, 2}, {0, 5, 3, 3}, {0, 6, 4, 4}, {1, 1, 1, 1}, {1, 3, 2, 2}}},
    {"UTF-8", "utf8", "a日本b\nx日", "a日本b\nx日",
     {{0, 1, 1, 1}, {0, 4, 2, 2}, {0, 7, 3, 3}, {0, 8, 4, 4}, {1, 4, 2, 2}}},
    {"UTF-8 surrogate pair", "utf8", "a😀b", "a😀b", {{0, 1, 1, 1}, {0, 5, 2, 3}, {0, 6, 3, 4}}},
};

TEST(SourceText, ColumnsAgreeBothWaysFromBytesAndFromUtf8) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Encoding enc(c.encoding);
        auto fromBytes = SourceText::fromBytes(c.bytes, enc, OnBad::Fail);
        ASSERT_TRUE(fromBytes);
        auto fromUtf8 = SourceText::fromUtf8(c.utf8, enc);
        EXPECT_EQ(c.utf8, fromBytes->utf8());
        EXPECT_EQ(c.bytes, fromUtf8->bytes());
        EXPECT_TRUE(fromUtf8->unencodable().empty());
        for (const auto& t : {fromBytes, fromUtf8}) {
            for (const Place& p : c.places) {
                SCOPED_TRACE("line " + std::to_string(p.line) + " byte " + std::to_string(p.byte));
                Columns byByte = t->atByte(size_t(p.line), p.byte);
                EXPECT_EQ(p.byte, byByte.byte);
                EXPECT_EQ(p.character, byByte.character);
                EXPECT_EQ(p.utf16, byByte.utf16);
                Columns byUnits = t->atUtf16(size_t(p.line), p.utf16);
                EXPECT_EQ(p.byte, byUnits.byte);
                EXPECT_EQ(p.character, byUnits.character);
            }
        }
    }
}

TEST(SourceText, APlaceInsideACharacterOrPastTheLineIsTakenAsItsEnd) {
    Encoding enc("shiftjis");
    auto t = SourceText::fromUtf8("日本\nx", enc);
    Columns inside = t->atByte(0, 1);  // the second byte of 日
    EXPECT_EQ(2, inside.byte);
    EXPECT_EQ(1, inside.utf16);
    Columns past = t->atByte(0, 99);
    EXPECT_EQ(4, past.byte);
    EXPECT_EQ(2, past.utf16);
    EXPECT_EQ(0, t->atUtf16(7, 3).byte);  // no such line
}

// A character the encoding cannot hold is one "?" in the bytes the compiler reads, and
// keeps its width in UTF-16: the columns after it stay right on both sides.
TEST(SourceText, AnUnencodableSurrogatePairIsOneByteAndTwoUnits) {
    Encoding enc("shiftjis");
    auto t = SourceText::fromUtf8("a😀日b", enc);
    EXPECT_EQ("a?\x93\xfa" "b", t->bytes());
    ASSERT_EQ(1u, t->unencodable().size());
    EXPECT_EQ(1u, t->unencodable()[0].offset);
    EXPECT_EQ(4u, t->unencodable()[0].length);
    Columns afterKanji = t->atByte(0, 4);
    EXPECT_EQ(3, afterKanji.character);
    EXPECT_EQ(4, afterKanji.utf16);
    EXPECT_EQ(2, t->atUtf16(0, 3).byte);
}

// A lead byte whose second byte is no trail byte, and one cut off at the text's end: each
// byte that starts no character reads as U+FFFD and counts as one column everywhere, or,
// failing, says where the text breaks.
TEST(SourceText, ABrokenDoubleByteCharacterIsReplacedOrRefusedWhereItStands) {
    Encoding enc("shiftjis");
    const struct {
        std::string bytes, utf8;
        size_t badAt;
    } cases[] = {
        {"a\x81 b", "a\xEF\xBF\xBD b", 1},
        {"\x93\xfa\x82", "日\xEF\xBF\xBD", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        auto t = SourceText::fromBytes(c.bytes, enc, OnBad::Replace);
        ASSERT_TRUE(t);
        EXPECT_EQ(c.utf8, t->utf8());
        EXPECT_EQ(c.bytes, t->bytes());
        Columns end = t->atByte(0, int(c.bytes.size()));
        EXPECT_EQ(int(c.bytes.size()), end.byte);
        EXPECT_EQ(text::utf16Length(c.utf8), end.utf16);
        Columns afterBad = t->atUtf16(0, t->positionOf(c.utf8.find("\xEF\xBF\xBD") + 3).character);
        EXPECT_EQ(int(c.badAt) + 1, afterBad.byte);

        BadSequence bad{99, 99};
        EXPECT_FALSE(SourceText::fromBytes(c.bytes, enc, OnBad::Fail, &bad));
        EXPECT_EQ(c.badAt, bad.offset);
        EXPECT_EQ(1u, bad.length);
    }
}

// An editor's edit: offsets by UTF-16 position, the bytes encoded again.
TEST(SourceText, AnEditReplacesByUtf16PositionAndReencodes) {
    Encoding enc("shiftjis");
    auto t = SourceText::fromUtf8("x😀日\ny", enc);
    auto edited = t->replaced({{0, 3}, {1, 0}}, "本", enc);  // after the pair, up to line 2
    EXPECT_EQ("x😀本y", edited->utf8());
    EXPECT_EQ("x?\x96\x7b" "y", edited->bytes());
    EXPECT_EQ(1u, edited->lineCount());
}

}  // namespace
