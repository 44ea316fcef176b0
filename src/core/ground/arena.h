// Bump allocation over large blocks. Records are never freed one by one; a whole arena
// can be cut back to a mark, which drops everything allocated since.
#pragma once
#include <cstddef>
#include <vector>

// A block of `size` bytes; with `largePages`, aligned for large pages and on them where
// the system offers them. Freed with std::free.
void* allocLargeBlock(size_t size, bool largePages);

class Arena {
public:
    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* take(size_t size) {
        size = (size + 7) & ~size_t(7);
        if (size > left_) return takeSlow(size);
        void* p = cur_;
        cur_ += size;
        left_ -= size;
        return p;
    }

    // Everything allocated after a mark goes at release(mark); the blocks stay for reuse.
    struct Mark {
        size_t block;
        size_t used;
    };
    Mark mark() const;
    void release(Mark m);

private:
    struct Block {
        char* base;
        size_t size;
    };
    void* takeSlow(size_t size);
    void enter(size_t index);

    std::vector<Block> blocks_;  // keeps every block reachable until the process ends
    size_t current_ = 0;         // index of the block being filled, when there is one
    char* cur_ = nullptr;
    size_t left_ = 0;
};
