// The string pool: every distinct string constant once, in order of creation, with its
// byte offset in the module's string area.
#pragma once
#include <cstddef>
#include <cstdint>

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

// The first entry (in creation order) with exactly these bytes, or a new last entry
// holding a copy; either way the entry gains a use.
StrEntry* internString(const char* bytes, size_t len);

void removeLastString();
bool isLastString(const StrEntry* e);

// A's text followed by `bytes` for a constant that held A: A itself changes when nothing
// else refers to it, otherwise A loses this use and the joined text is interned.
StrEntry* extendString(StrEntry* a, const char* bytes, size_t len);

void dropStringUse(StrEntry* e);

// Offsets of all entries: each string takes its length plus a NUL, or plus a 2-byte
// length under OPT_PASCAL_STRING.
void assignStringOffsets();

// The keyed hash of the index (SipHash-2-4, the low 32 bits). Every pool draws a random
// key when it is created; tests may set one to aim texts at one probe run.
uint32_t stringHash(const unsigned char key[16], const char* bytes, size_t len);
void setStringHashKey(const unsigned char key[16]);  // only while the pool is empty
size_t longestStringProbe();  // the most slots one lookup has walked

size_t stringCount();
StrEntry* stringAt(size_t i);
// The module writer is the last reader: entries are gone afterwards.
void releaseStrings();
