#include "ground/arena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

constexpr size_t kFirstBlockSize = size_t(256) << 10;
constexpr size_t kMaxBlockSize = size_t(32) << 20;
constexpr size_t kHugePage = size_t(2) << 20;
// A large page is resident as a whole once touched: only arenas already this large use
// them, where they save many page faults and waste at most one page.
constexpr size_t kLargePagesFrom = size_t(16) << 20;

}  // namespace

void* allocLargeBlock(size_t size, bool largePages) {
    // Large pages make first touches of fresh memory far cheaper, but each one is
    // resident as a whole: small programs stay on small pages, in memory the C library
    // can hand to the next compilation of the process without a round trip to the system.
    if (!largePages) {
        void* p = std::malloc(size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, size) != 0) throw std::bad_alloc();
    madvise(p, size, MADV_HUGEPAGE);
    return p;
}

Arena::~Arena() {
    for (Block& b : blocks_) std::free(b.base);
}

void Arena::enter(size_t index) {
    current_ = index;
    cur_ = blocks_[index].base;
    left_ = blocks_[index].size;
}

void* Arena::takeSlow(size_t size) {
    // The rest of the current block is skipped; a later block may already be there
    // from before a release.
    for (size_t next = blocks_.empty() ? 0 : current_ + 1; next < blocks_.size(); next++) {
        if (blocks_[next].size >= size) {
            enter(next);
            return take(size);
        }
    }
    // Blocks double up to a limit, so the arena is never much larger than its contents.
    size_t total = 0;
    for (const Block& b : blocks_) total += b.size;
    size_t standard = total < kFirstBlockSize ? kFirstBlockSize : (total < kMaxBlockSize ? total : kMaxBlockSize);
    size_t n = size > standard ? (size + kHugePage - 1) / kHugePage * kHugePage : standard;
    blocks_.push_back(Block{static_cast<char*>(allocLargeBlock(n, total >= kLargePagesFrom)), n});
    enter(blocks_.size() - 1);
    return take(size);
}

Arena::Mark Arena::mark() const {
    if (blocks_.empty()) return Mark{0, 0};
    return Mark{current_, blocks_[current_].size - left_};
}

void Arena::release(Mark m) {
    if (blocks_.empty()) return;
    enter(m.block);
    cur_ += m.used;
    left_ -= m.used;
}
