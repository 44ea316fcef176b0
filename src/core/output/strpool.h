// The string pool: every distinct string constant once, in order of creation, with its
// byte offset in the module's string area.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

struct StrEntry {
    char* text;      // the bytes, any value including NUL; a NUL follows them for "%s" readers
    uint32_t len;
    int32_t uses;    // literal tokens and string constants that refer to it
    uint32_t seq;    // position in creation order
    union {
        uint32_t hash;   // of the text, while the pool can still grow
        int32_t offset;  // set by assignStringOffsets, when interning is over
    };
};

// The keyed hash of the index (SipHash-2-4, the low 32 bits).
uint32_t stringHash(const unsigned char key[16], const char* bytes, size_t len);

// The string pool of one compilation. Every pool draws a random key for its index when it
// is made: texts come from outside, and with a key nobody knows, nobody can choose texts
// that share a probe run. Nothing written depends on the key.
class StringPool {
public:
    StringPool();
    ~StringPool();
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

    // The first entry (in creation order) with exactly these bytes, or a new last entry
    // holding a copy; either way the entry gains a use.
    StrEntry* intern(const char* bytes, size_t len);

    void removeLast();
    bool isLast(const StrEntry* e) const;

    // A's text followed by `bytes` for a constant that held A: A itself changes when
    // nothing else refers to it, otherwise A loses this use and the joined text is interned.
    StrEntry* extend(StrEntry* a, const char* bytes, size_t len);

    static void dropUse(StrEntry* e) { e->uses--; }

    // Gives an entry other bytes in place (a translated text): it keeps its place in the
    // pool and its uses.
    void replaceText(StrEntry* e, const char* bytes, size_t len);

    // Offsets of all entries: each string takes its length plus a NUL, or plus a 2-byte
    // length with pascal strings. Interning is over afterwards.
    void assignOffsets(bool pascal);

    size_t count() const;
    StrEntry* at(size_t i) const;
    // The module writer is the last reader: entries are gone afterwards.
    void release();

    // For tests: a key of their choosing (only while the pool is empty), and the most
    // slots one lookup has walked.
    void setKey(const unsigned char key[16]);
    size_t longestProbe() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
