// The string pool's index and the arenas behind the tree and the pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/siphash.h"
#include "output/strpool.h"
#include "ground/arena.h"

namespace {

class StringPoolTest : public ::testing::Test {
protected:
    StrEntry* intern(const std::string& s) { return pool.intern(s.data(), s.size()); }
    StringPool pool;
};

TEST_F(StringPoolTest, EqualTextsShareTheFirstEntryThroughManyRehashes) {
    std::vector<StrEntry*> first;
    for (int i = 0; i < 20000; i++) first.push_back(intern("text " + std::to_string(i)));
    for (int i = 0; i < 20000; i++) {
        StrEntry* again = intern("text " + std::to_string(i));
        ASSERT_EQ(first[size_t(i)], again) << i;
        EXPECT_EQ(2, again->uses);
    }
    EXPECT_EQ(20000u, pool.count());
    // Texts that differ only in length, or only after a NUL, are different entries.
    EXPECT_NE(intern(std::string("ab\0c", 4)), intern("ab"));
    EXPECT_NE(intern("ab"), intern("abc"));
}

TEST_F(StringPoolTest, RemovedLastEntryIsNoLongerFound) {
    StrEntry* keep = intern("kept");
    StrEntry* last = intern("dropped");
    EXPECT_TRUE(pool.isLast(last));
    pool.removeLast();
    EXPECT_TRUE(pool.isLast(keep));
    StrEntry* again = intern("dropped");
    EXPECT_EQ(1, again->uses);  // a new entry, not the removed one's count
    EXPECT_EQ("dropped", std::string(again->text, again->len));
}

TEST_F(StringPoolTest, RemovalsAndNewEntriesKeepTheIndexConsistent) {
    // Removed entries leave marks in the index that later entries reuse; every text that
    // is in the pool must stay findable, and none that is not.
    std::vector<std::string> kept;
    for (int i = 0; i < 5000; i++) {
        std::string t = "kept " + std::to_string(i);
        intern(t);
        kept.push_back(t);
        intern("passing " + std::to_string(i));
        pool.removeLast();
    }
    size_t count = pool.count();
    for (const std::string& t : kept) ASSERT_EQ(t, std::string(intern(t)->text)) << t;
    EXPECT_EQ(count, pool.count());  // all found, none added
    StrEntry* again = intern("passing 17");
    EXPECT_EQ(1, again->uses);
    EXPECT_TRUE(pool.isLast(again));
}

TEST_F(StringPoolTest, ExtendingInPlaceKeepsTheEntryFindableByItsNewText) {
    StrEntry* a = intern("a");
    // A run of joins: the entry grows in place while nothing else uses it.
    for (int i = 0; i < 1000; i++) ASSERT_EQ(a, pool.extend(a, "b", 1));
    std::string text = "a" + std::string(1000, 'b');
    EXPECT_EQ(text, std::string(a->text, a->len));
    EXPECT_EQ('\0', a->text[a->len]);
    EXPECT_EQ(a, intern(text));       // found under its new text
    EXPECT_NE(a, intern("a"));        // and no longer under its old one
    // Now used twice: extending gives the joined text an entry of its own.
    StrEntry* joined = pool.extend(a, "c", 1);
    EXPECT_NE(a, joined);
    EXPECT_EQ(text, std::string(a->text, a->len));
    EXPECT_EQ(text + "c", std::string(joined->text, joined->len));
}

TEST_F(StringPoolTest, DuplicateTextsResolveToTheEarliestEntry) {
    StrEntry* early = intern("xy");
    StrEntry* grows = intern("x");
    pool.extend(grows, "y", 1);  // in place: a second entry with the text "xy"
    intern("z");                  // another entry settles the grown one in the index
    EXPECT_EQ(early, intern("xy"));
    EXPECT_LT(early->seq, grows->seq);
}

// A flood as an attacker would make it against a known key: 1000 texts whose hashes agree
// in the low 12 bits, the slot bits of an index that holds 1000 entries (4096 slots). Under
// the key it was made for, one lookup walks the whole run; under the key every pool draws
// for itself the texts spread out. Which key was used changes nothing in the entries.
TEST_F(StringPoolTest, FloodAimedAtOneKeyMissesAnother) {
    const unsigned char known[16] = {7, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    std::vector<std::string> flood;
    for (uint64_t i = 0; flood.size() < 1000; i++) {
        std::string t = "line " + std::to_string(i);
        if ((stringHash(known, t.data(), t.size()) & 4095) == 0) flood.push_back(t);
    }
    // Each text twice, and a join, so that uses and in-place growth are compared too.
    auto fill = [&] {
        for (const std::string& t : flood) intern(t);
        for (const std::string& t : flood) intern(t);
        pool.extend(intern("x"), "y", 1);
        std::vector<std::string> entries;
        for (size_t i = 0; i < pool.count(); i++) {
            const StrEntry* e = pool.at(i);
            entries.push_back(std::string(e->text, e->len) + " / " + std::to_string(e->uses));
        }
        return entries;
    };

    pool.setKey(known);
    std::vector<std::string> underKnownKey = fill();
    EXPECT_GE(pool.longestProbe(), 900u);  // the flood is real

    pool.release();  // a new pool, with a key of its own
    std::vector<std::string> underOwnKey = fill();
    EXPECT_LT(pool.longestProbe(), 64u);
    EXPECT_EQ(underKnownKey, underOwnKey);
}

// The WebAssembly build hashes with its own SipHash-2-4: it must be the function the native
// build takes from libsodium, at every length around the 8-byte blocks.
TEST(StringHash, OwnSipHashIsLibsodiums) {
    unsigned char key[16];
    std::string text;
    for (int round = 0; round < 200; round++) {
        for (int i = 0; i < 16; i++) key[i] = static_cast<unsigned char>(round * 31 + i * 7);
        text.push_back(static_cast<char>(round * 13 + 5));
        ASSERT_EQ(uint32_t(sipHash24(key, text.data(), text.size())), stringHash(key, text.data(), text.size()))
            << "length " << text.size();
    }
    ASSERT_EQ(uint32_t(sipHash24(key, "", 0)), stringHash(key, "", 0));
}

TEST(ArenaTest, ReleaseReusesTheBlocksItKeeps) {
    Arena a;
    Arena::Mark start = a.mark();
    std::vector<char*> first;
    // More than one block's worth, in pieces.
    for (int i = 0; i < 4096; i++) first.push_back(static_cast<char*>(a.take(1000)));
    char* big = static_cast<char*>(a.take(size_t(8) << 20));  // a piece of its own size
    a.release(start);
    std::vector<char*> second;
    for (int i = 0; i < 4096; i++) second.push_back(static_cast<char*>(a.take(1000)));
    EXPECT_EQ(first, second);  // the same memory, in the same order
    EXPECT_EQ(big, static_cast<char*>(a.take(size_t(8) << 20)));
    // Pieces are 8-byte aligned.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a.take(3)) % 8);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a.take(5)) % 8);
}

}  // namespace
