// zccontext.cpp -- lookups of the rates curve builds' shared swap dates and legs.
#include "nurv/zccontext.h"

#include <algorithm>
#include <utility>

// Beyond these a context stops keeping: a run needs one ladder and its legs.
static const size_t kMaxLadders = 16;
// Also bounds the linear scan in leg().
static const size_t kMaxLegs = 256;

// Null means no match is kept, or that there are no dates to match.
const ZelcdsZCSwapLadder *ZelcdsZCBuildCache::ladder(TDate valueDate, int freq, const TDate *dates,
                                                     int numDates, int badDayConv,
                                                     const THolidayList *calendar) const {
    if (numDates <= 0 || dates == nullptr) return nullptr;
    // The calendar is compared by address, not by content. The size test comes before std::equal,
    // which would otherwise read past the caller's numDates entries.
    for (const ZelcdsZCSwapLadder &l : ladders_)
        if (l.valueDate == valueDate && l.freq == freq && l.badDayConv == badDayConv &&
            l.calendar == calendar && l.unadjusted.size() == static_cast<size_t>(numDates) &&
            std::equal(l.unadjusted.begin(), l.unadjusted.end(), dates))
            return &l;
    return nullptr;
}

void ZelcdsZCBuildCache::keep(ZelcdsZCSwapLadder &&ladder) {
    // When full, the ladder is not moved from and stays with the caller; later lookups for it
    // simply return null. Duplicates are not looked for, and the earliest match wins.
    if (ladders_.size() < kMaxLadders) ladders_.push_back(std::move(ladder));
}

const ZelcdsZCSwapLeg *ZelcdsZCBuildCache::leg(TDate valueDate, TDate maturity, int onCycle,
                                               int freq, int dcc,
                                               const THolidayList *calendar) const {
    // Every field of the key must agree, onCycle included.
    for (const ZelcdsZCSwapLeg &l : legs_)
        if (l.maturity == maturity && l.valueDate == valueDate && l.onCycle == onCycle &&
            l.freq == freq && l.dcc == dcc && l.calendar == calendar)
            return &l;
    return nullptr;
}

void ZelcdsZCBuildCache::keep(ZelcdsZCSwapLeg &&leg) {
    // Same rule as for ladders: a full store leaves the leg untouched.
    if (legs_.size() < kMaxLegs) legs_.push_back(std::move(leg));
}
