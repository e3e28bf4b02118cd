// slotindex.h -- which slot of the plan being made reads each date.
//
// Owns ZelcdsSlotIndex: a window of days numbered by generation, so that a
// run's plans, made one after another, share one index that a new plan empties
// without touching it; dates outside the window go to a date map.
#ifndef NURV_SLOTINDEX_H
#define NURV_SLOTINDEX_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "nurv/datemap.h"
#include "nurv/types.h"

// Which slot of the plan being made reads each date.  Plans are made one at
// a time, so one window of days serves them all: a new generation empties it
// without touching it, and the rare date outside the window goes to a table.
class ZelcdsSlotIndex {
public:
    // Empties the index for dates expected within [first, last].
    void start(TDate first, TDate last);
    // The slot of date, or -1.
    int find(TDate date) const {
        const size_t k = static_cast<size_t>(static_cast<int64_t>(date) - base_);
        if (k < span_) {
            const uint32_t e = window_[k];
            if ((e >> kSlotBits) == generation_) return static_cast<int>(e & kSlotMask);
            if (!outsideUsed_) return -1;
        }
        const int *known = outside_.find(date);
        return known != nullptr ? *known : -1;
    }
    void insert(TDate date, int slot) {
        const size_t k = static_cast<size_t>(static_cast<int64_t>(date) - base_);
        if (k < span_ && static_cast<uint32_t>(slot) <= kSlotMask) {
            window_[k] = (generation_ << kSlotBits) | static_cast<uint32_t>(slot);
        } else {
            outside_.insert(date, slot);
            outsideUsed_ = true;
        }
    }

private:
    // An entry is a generation and a slot in 32 bits, so that the window of a
    // long contract stays small; a larger slot goes to the table.
    static constexpr unsigned kSlotBits = 20;
    static constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
    static constexpr uint32_t kGenerations = 1u << (32 - kSlotBits);
    std::unique_ptr<uint32_t[]> window_;
    size_t windowSize_ = 0;
    int64_t base_ = 0;
    size_t span_ = 0;
    uint32_t generation_ = 0;
    ZelcdsDateMap<int> outside_;
    bool outsideUsed_ = false;
};

#endif
