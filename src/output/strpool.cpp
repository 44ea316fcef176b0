/*
 * Interns string constants: each distinct text gets one StrEntry, kept in creation order in
 * entries and found through a multimap keyed by the entry's own bytes. extendString appends in
 * place to an entry with a single use, first taking it out of the index as the growing entry until
 * another entry starts growing; otherwise it interns the joined text. assignStringOffsets lays the
 * entries out back to back once interning is over, and releaseStrings empties the pool.
 */
#include "output/strpool.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "driver/driver.h"
#include "parser/tree.h"

namespace {

struct Pool {
    std::vector<StrEntry*> entries;
    // Text -> entries with that text. Joins can give two entries the same text; the
    // first in creation order is the one interning returns.
    std::unordered_multimap<std::string_view, StrEntry*> index;
    // The entry being extended by a run of joins stays out of the index until the run
    // ends, so a long run does not rehash its growing text at every step.
    StrEntry* growing = nullptr;

    // Only this entry's own element is erased, so other entries with the same text stay findable;
    // the growing entry is not in the index, so clearing growing is all it needs.
    void unindex(StrEntry* e) {
        if (e == growing) {
            growing = nullptr;
            return;
        }
        auto range = index.equal_range(std::string_view(e->text, e->len));
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == e) {
                index.erase(it);
                return;
            }
        }
    }

    // The key is a view of the entry's own bytes, so an entry may be indexed only while those
    // bytes stay put; this re-keys the growing entry under its final text.
    void settleGrowing() {
        if (growing) index.emplace(std::string_view(growing->text, growing->len), growing);
        growing = nullptr;
    }

    // The lowest seq wins among indexed matches and the growing entry, which sits outside the
    // index and is compared by hand.
    StrEntry* find(const char* bytes, size_t len) const {
        StrEntry* best = nullptr;
        auto range = index.equal_range(std::string_view(bytes, len));
        for (auto it = range.first; it != range.second; ++it)
            if (!best || it->second->seq < best->seq) best = it->second;
        if (growing && growing->len == len && std::memcmp(growing->text, bytes, len) == 0 &&
            (!best || growing->seq < best->seq))
            best = growing;
        return best;
    }
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

StrEntry* internString(const char* bytes, size_t len) {
    Pool& p = pool();
    StrEntry* e = p.find(bytes, len);
    if (!e) {
        e = static_cast<StrEntry*>(allocRecord(sizeof(StrEntry)));
        e->text = copyText(bytes, len);
        e->len = uint32_t(len);
        e->cap = uint32_t(len + 1);
        e->offset = 0;
        e->uses = 0;
        e->seq = uint32_t(p.entries.size());
        p.entries.push_back(e);
        p.index.emplace(std::string_view(e->text, e->len), e);
    }
    e->uses++;
    return e;
}

void removeLastString() {
    Pool& p = pool();
    // Does nothing on an empty pool.
    if (p.entries.empty()) return;
    p.unindex(p.entries.back());
    p.entries.pop_back();
}

bool isLastString(const StrEntry* e) {
    const Pool& p = pool();
    return !p.entries.empty() && p.entries.back() == e;
}

void dropStringUse(StrEntry* e) { e->uses--; }

StrEntry* extendString(StrEntry* a, const char* bytes, size_t len) {
    Pool& p = pool();
    if (a->uses != 1) {
        a->uses--;
        std::string joined(a->text, a->len);
        joined.append(bytes, len);
        return internString(joined.data(), joined.size());
    }
    if (p.growing != a) {
        p.settleGrowing();
        p.unindex(a);
        p.growing = a;
    }
    size_t need = size_t(a->len) + len + 1;
    if (need > a->cap) {
        // Capacity at least doubles: cap 8 holding 7 bytes plus 3 more needs 11, so it becomes 16;
        // the old buffer is left behind in the arena.
        size_t cap = need > 2 * size_t(a->cap) ? need : 2 * size_t(a->cap);
        char* t = static_cast<char*>(allocRecord(cap));
        std::memcpy(t, a->text, a->len);
        a->text = t;
        a->cap = uint32_t(cap);
    }
    std::memcpy(a->text + a->len, bytes, len);
    a->len += uint32_t(len);
    a->text[a->len] = '\0';
    return a;
}

void assignStringOffsets() {
    // Without Pascal strings, "ab" then "c" get offsets 0 and 3; with them, 0 and 4.
    int32_t k = (Options & OPT_PASCAL_STRING) ? 2 : 1;
    uint32_t sum = 0;
    for (StrEntry* e : pool().entries) {
        e->offset = int32_t(sum);
        sum += e->len + uint32_t(k);
    }
}

size_t stringCount() { return pool().entries.size(); }
StrEntry* stringAt(size_t i) { return pool().entries[i]; }

void releaseStrings() {
    Pool& p = pool();
    p.entries.clear();
    p.entries.shrink_to_fit();
    p.index.clear();
    p.growing = nullptr;
}
