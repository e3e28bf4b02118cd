// datemap.h -- values by date in one flat table.
//
// Owns ZelcdsDateMap, the open-addressing table the run context's memo tables,
// the slot index and the bootstrap plans' date numbers are kept in.  It takes
// its storage from a memory resource, so that a plan's tables can share the
// plan's arena.
#ifndef NURV_DATEMAP_H
#define NURV_DATEMAP_H

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

#include "nurv/types.h"

// Values by date in one flat table (open addressing): the memo tables are
// read many times per valuation and should not allocate per entry.  A key
// sits beside its value, so that a probe reads one cache line.
template <class T>
class ZelcdsDateMap {
public:
    explicit ZelcdsDateMap(std::pmr::memory_resource *r = std::pmr::get_default_resource())
        : entries_(r) {}
    // The entry of date, or null.
    const T *find(TDate date) const {
        if (entries_.empty()) return nullptr;
        for (size_t k = slotOf(date);; k = (k + 1) & mask_) {
            if (entries_[k].date == date) return &entries_[k].value;
            if (entries_[k].date == kEmpty) return nullptr;
        }
    }
    // Room for n entries without growing.
    void reserve(size_t n) {
        size_t want = 64;
        while (want < 2 * n) want *= 2;
        if (want > entries_.size()) grow(want);
    }
    // Empty, keeping the room.
    void clear() {
        for (Entry &e : entries_) e.date = kEmpty;
        size_ = 0;
    }
    T &insert(TDate date, const T &value) {
        if (2 * (size_ + 1) > entries_.size()) grow(entries_.empty() ? 64 : 2 * entries_.size());
        size_t k = slotOf(date);
        while (entries_[k].date != kEmpty && entries_[k].date != date) k = (k + 1) & mask_;
        if (entries_[k].date == kEmpty) ++size_;
        entries_[k] = Entry{date, value};
        return entries_[k].value;
    }

private:
    static constexpr TDate kEmpty = -2147483647 - 1;
    struct Entry {
        TDate date;
        T value;
    };
    size_t slotOf(TDate date) const { return (static_cast<uint32_t>(date) * 2654435761u) & mask_; }
    void grow(size_t n) {
        std::pmr::vector<Entry> old(n, Entry{kEmpty, T()}, entries_.get_allocator());
        old.swap(entries_);
        mask_ = n - 1;
        size_ = 0;
        for (const Entry &e : old)
            if (e.date != kEmpty) insert(e.date, e.value);
    }
    std::pmr::vector<Entry> entries_;
    size_t mask_ = 0, size_ = 0;
};

#endif
