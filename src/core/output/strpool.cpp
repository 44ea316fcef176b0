#include "output/strpool.h"

#ifdef VORN_PORTABLE_HASH
#include <unistd.h>  // getentropy
#else
#include <sodium.h>
#endif

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ground/arena.h"
#include "output/siphash.h"

#ifndef VORN_PORTABLE_HASH
static_assert(crypto_shorthash_KEYBYTES == 16, "the key size the header promises");
#endif

namespace {

// Open addressing over entry pointers. Joins can give two entries the same text, so a
// lookup walks every entry of its probe run and keeps the first in creation order.
class Index {
public:
    StrEntry* find(const char* bytes, size_t len, uint32_t h) const {
        StrEntry* best = nullptr;
        if (slots_.empty()) return best;
        size_t run = 0;
        for (size_t i = h & mask(); slots_[i]; i = (i + 1) & mask(), run++) {
            StrEntry* e = slots_[i];
            if (e == tomb() || e->hash != h || e->len != len || std::memcmp(e->text, bytes, len) != 0) continue;
            if (!best || e->seq < best->seq) best = e;
        }
        if (run > longestRun_) longestRun_ = run;
        return best;
    }

    size_t longestRun() const { return longestRun_; }

    void insert(StrEntry* e) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        size_t i = e->hash & mask();
        while (slots_[i] && slots_[i] != tomb()) i = (i + 1) & mask();
        if (!slots_[i]) used_++;
        slots_[i] = e;
        live_++;
    }

    void erase(const StrEntry* e) {
        for (size_t i = e->hash & mask(); slots_[i]; i = (i + 1) & mask()) {
            if (slots_[i] == e) {
                slots_[i] = tomb();
                live_--;
                return;
            }
        }
    }

    void clear() {
        std::vector<StrEntry*>().swap(slots_);
        used_ = live_ = 0;
    }

private:
    static StrEntry* tomb() { return reinterpret_cast<StrEntry*>(uintptr_t(1)); }
    size_t mask() const { return slots_.size() - 1; }

    // Doubles when live entries fill a quarter; otherwise only sweeps out removed ones.
    void grow() {
        size_t size = slots_.empty() ? 1024 : slots_.size();
        while ((live_ + 1) * 4 > size) size *= 2;
        std::vector<StrEntry*> old(size, nullptr);
        old.swap(slots_);
        used_ = live_ = 0;
        for (StrEntry* e : old)
            if (e && e != tomb()) insert(e);
    }

    std::vector<StrEntry*> slots_;
    size_t used_ = 0;  // slots holding an entry or a removal mark
    size_t live_ = 0;
    mutable size_t longestRun_ = 0;  // slots a lookup walked, at most; for tests
};

}  // namespace

struct StringPool::Impl {
    unsigned char key[16];
    Impl() {
#ifdef VORN_PORTABLE_HASH
        if (getentropy(key, sizeof key) != 0) throw std::bad_alloc();
#else
        if (sodium_init() < 0) throw std::bad_alloc();  // fails only without resources
        crypto_shorthash_keygen(key);
#endif
    }

    uint32_t hash(const char* bytes, size_t len) const { return stringHash(key, bytes, len); }

    Arena memory;  // entries and their texts, freed as a whole once written
    std::vector<StrEntry*> entries;
    Index index;
    // The entry being extended by a run of joins stays out of the index until the run
    // ends, so a long run does not rehash its growing text at every step.
    StrEntry* growing = nullptr;
    size_t growingRoom = 0;  // bytes at its text, the trailing NUL included

    void unindex(StrEntry* e) {
        if (e == growing) growing = nullptr;
        else index.erase(e);
    }

    void settleGrowing() {
        if (!growing) return;
        growing->hash = hash(growing->text, growing->len);
        index.insert(growing);
        growing = nullptr;
    }

    StrEntry* find(const char* bytes, size_t len, uint32_t h) const {
        StrEntry* best = index.find(bytes, len, h);
        if (growing && growing->len == len && std::memcmp(growing->text, bytes, len) == 0 &&
            (!best || growing->seq < best->seq))
            best = growing;
        return best;
    }
};

uint32_t stringHash(const unsigned char key[16], const char* bytes, size_t len) {
#ifdef VORN_PORTABLE_HASH
    return uint32_t(sipHash24(key, bytes, len));
#else
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(bytes), len, key);
    uint32_t h;
    std::memcpy(&h, out, sizeof h);
    return h;
#endif
}

StringPool::StringPool() : impl_(new Impl) {}
StringPool::~StringPool() = default;

void StringPool::setKey(const unsigned char key[16]) { std::memcpy(impl_->key, key, sizeof impl_->key); }

size_t StringPool::longestProbe() const { return impl_->index.longestRun(); }

StrEntry* StringPool::intern(const char* bytes, size_t len) {
    Impl& p = *impl_;
    uint32_t h = p.hash(bytes, len);
    StrEntry* e = p.find(bytes, len, h);
    if (!e) {
        e = static_cast<StrEntry*>(p.memory.take(sizeof(StrEntry)));
        e->text = static_cast<char*>(p.memory.take(len + 1));
        std::memcpy(e->text, bytes, len);
        e->text[len] = '\0';
        e->len = uint32_t(len);
        e->uses = 0;
        e->seq = uint32_t(p.entries.size());
        e->hash = h;
        p.entries.push_back(e);
        p.index.insert(e);
    }
    e->uses++;
    return e;
}

void StringPool::removeLast() {
    Impl& p = *impl_;
    if (p.entries.empty()) return;
    p.unindex(p.entries.back());
    p.entries.pop_back();
}

bool StringPool::isLast(const StrEntry* e) const {
    const Impl& p = *impl_;
    return !p.entries.empty() && p.entries.back() == e;
}

StrEntry* StringPool::extend(StrEntry* a, const char* bytes, size_t len) {
    Impl& p = *impl_;
    if (a->uses != 1) {
        a->uses--;
        std::string joined(a->text, a->len);
        joined.append(bytes, len);
        return intern(joined.data(), joined.size());
    }
    if (p.growing != a) {
        p.settleGrowing();
        p.unindex(a);
        p.growing = a;
        p.growingRoom = size_t(a->len) + 1;
    }
    size_t need = size_t(a->len) + len + 1;
    if (need > p.growingRoom) {  // doubling keeps a long run of joins linear
        size_t room = need > 2 * p.growingRoom ? need : 2 * p.growingRoom;
        char* t = static_cast<char*>(p.memory.take(room));
        std::memcpy(t, a->text, a->len);
        a->text = t;
        p.growingRoom = room;
    }
    std::memcpy(a->text + a->len, bytes, len);
    a->len += uint32_t(len);
    a->text[a->len] = '\0';
    return a;
}

void StringPool::replaceText(StrEntry* e, const char* bytes, size_t len) {
    Impl& p = *impl_;
    p.unindex(e);
    e->text = static_cast<char*>(p.memory.take(len + 1));
    std::memcpy(e->text, bytes, len);
    e->text[len] = '\0';
    e->len = uint32_t(len);
    e->hash = p.hash(bytes, len);
    p.index.insert(e);
}

void StringPool::assignOffsets(bool pascal) {
    Impl& p = *impl_;
    p.growing = nullptr;
    p.index.clear();  // interning is over: the hashes give way to the offsets
    int32_t k = pascal ? 2 : 1;
    uint32_t sum = 0;
    for (StrEntry* e : p.entries) {
        e->offset = int32_t(sum);
        sum += e->len + uint32_t(k);
    }
}

size_t StringPool::count() const { return impl_->entries.size(); }
StrEntry* StringPool::at(size_t i) const { return impl_->entries[i]; }

void StringPool::release() { impl_.reset(new Impl); }
