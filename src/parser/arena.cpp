#include "parser/arena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

constexpr size_t kBlockSize = size_t(4) << 20;  // a whole number of 2 MB pages
constexpr size_t kHugePage = size_t(2) << 20;

}  // namespace

void* allocLargeBlock(size_t size) {
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, size) != 0) throw std::bad_alloc();
    // Large pages make first touches of fresh memory far cheaper.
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
    size_t n = size > kBlockSize ? (size + kHugePage - 1) / kHugePage * kHugePage : kBlockSize;
    blocks_.push_back(Block{static_cast<char*>(allocLargeBlock(n)), n});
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
