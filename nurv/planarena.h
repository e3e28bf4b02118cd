// planarena.h -- the storage of one plan's tables.
//
// Owns ZelcdsPlanArena, a memory resource that hands out a plan's tables in
// order from blocks it keeps until it is freed or recycled, and
// ZelcdsPlanReserve, which sizes it beforehand.  Plans are made once and then
// only read, so nothing is given back table by table.
#ifndef NURV_PLANARENA_H
#define NURV_PLANARENA_H

#include <cstddef>
#include <memory_resource>

// Storage for one plan's tables and for the values kept on it.  A plan is
// made once and then only read, so its tables are handed out in order from a
// block sized beforehand (reserve) to hold them all, and given back together
// with the arena: one allocation per plan instead of one per table.
class ZelcdsPlanArena final : public std::pmr::memory_resource {
public:
    explicit ZelcdsPlanArena(std::pmr::memory_resource *upstream) : upstream_(upstream) {}
    ZelcdsPlanArena(const ZelcdsPlanArena &) = delete;
    ZelcdsPlanArena &operator=(const ZelcdsPlanArena &) = delete;
    ~ZelcdsPlanArena() override;
    // Room for tables of bytes in all (see bytesFor) without another block.
    void reserve(size_t bytes);
    // Voids every table handed out and keeps only the largest block, whose
    // room the next tables take from its start.  From then on a new block
    // has twice the room asked for, so that plans made one after another in
    // a recycled arena, each a little larger, seldom need one.
    void recycle();
    // Bytes a table of n T takes here at most, alignment included.
    template <class T>
    static constexpr size_t bytesFor(size_t n) {
        return (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
    }

private:
    static constexpr size_t kAlign = alignof(std::max_align_t);
    struct Block {
        Block *previous;
        size_t size;
    };
    static constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;
    void *do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void *, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource &o) const noexcept override {
        return this == &o;
    }
    void newBlock(size_t bytes);
    std::pmr::memory_resource *upstream_;
    Block *head_ = nullptr;
    size_t used_ = 0;  // bytes of the head block in use, its header included
    bool recycled_ = false;
};

// Where r is a plan arena, room for tables of bytes in all.
inline void ZelcdsPlanReserve(std::pmr::memory_resource *r, size_t bytes) {
    if (auto *arena = dynamic_cast<ZelcdsPlanArena *>(r)) arena->reserve(bytes);
}

#endif
