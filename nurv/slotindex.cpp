// slotindex.cpp -- starting a slot index's new generation over a window of days.
#include "nurv/slotindex.h"

#include <algorithm>
#include <cstring>

void ZelcdsSlotIndex::start(TDate first, TDate last) {
    if (outsideUsed_) {
        outside_.clear();
        outsideUsed_ = false;
    }
    // A window far wider than any contract's would only cost memory.
    constexpr int64_t kMaxSpan = 80 * 366;
    const int64_t span =
        std::min<int64_t>(std::max<int64_t>(int64_t(last) - first + 1, 0), kMaxSpan);
    base_ = first;
    if (static_cast<size_t>(span) > windowSize_) {
        // Room for the longest contract a run is likely to make, at once.
        constexpr int64_t kTypicalSpan = 12 * 366;
        windowSize_ = static_cast<size_t>(std::max(span, kTypicalSpan));
        // Zeroed as one block: a value-initialised vector is filled entry by entry.
        window_.reset(new uint32_t[windowSize_]);
        std::memset(window_.get(), 0, windowSize_ * sizeof(uint32_t));
        generation_ = 0;
    }
    span_ = static_cast<size_t>(span);
    if (++generation_ == kGenerations) {  // wrapped: old entries could pass for new ones
        std::memset(window_.get(), 0, windowSize_ * sizeof(uint32_t));
        generation_ = 1;
    }
}
