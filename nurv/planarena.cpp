// planarena.cpp -- a plan arena's blocks: made, recycled and handed out.
#include "nurv/planarena.h"

#include <algorithm>
#include <memory>

ZelcdsPlanArena::~ZelcdsPlanArena() {
    while (head_ != nullptr) {
        // The link lives inside the block itself, so it is read before the block is freed.
        Block *previous = head_->previous;
        upstream_->deallocate(head_, head_->size, kAlign);
        head_ = previous;
    }
}

void ZelcdsPlanArena::newBlock(size_t bytes) {
    // A table past what was reserved gets a block of its own, at least 1 KB.
    const size_t size = kHeader + std::max<size_t>(recycled_ ? 2 * bytes : bytes, 1024 - kHeader);
    Block *block = static_cast<Block *>(upstream_->allocate(size, kAlign));
    *block = Block{head_, size};
    // Older blocks stay linked, so tables already handed out remain valid, but their leftover room
    // is not used again before a recycle.
    head_ = block;
    used_ = kHeader;
}

void ZelcdsPlanArena::recycle() {
    Block *keep = head_;
    for (Block *b = head_; b != nullptr; b = b->previous)
        if (b->size > keep->size) keep = b;
    for (Block *b = head_; b != nullptr;) {
        Block *previous = b->previous;
        if (b != keep) upstream_->deallocate(b, b->size, kAlign);
        b = previous;
    }
    head_ = keep;
    // Any block it linked to is gone by now; a stale link would make the destructor free it twice.
    if (head_ != nullptr) head_->previous = nullptr;
    used_ = kHeader;
    recycled_ = true;
}

void ZelcdsPlanArena::reserve(size_t bytes) {
    if (head_ == nullptr || head_->size - used_ < bytes) newBlock(bytes);
}

void *ZelcdsPlanArena::do_allocate(size_t bytes, size_t alignment) {
    auto place = [&]() -> void * {
        if (head_ == nullptr) return nullptr;
        void *p = reinterpret_cast<char *>(head_) + used_;
        size_t room = head_->size - used_;
        return std::align(alignment, bytes, p, room);
    };
    void *p = place();
    if (p == nullptr) {
        // The extra alignment bytes cover the worst padding, so the second try fits.
        newBlock(bytes + alignment);
        p = place();
    }
    // Padding counts as used: with used_ at 36, 16 bytes aligned to 8 start at 40 and leave used_
    // at 56.
    used_ = static_cast<size_t>(static_cast<char *>(p) - reinterpret_cast<char *>(head_)) + bytes;
    return p;
}
