// runcontext.cpp -- lookups of the terms and ladder dates a run's routines derived.
#include "app/runcontext.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Beyond this a context stops keeping ladders.
static const size_t kMaxLadders = 16;

const AppContractTerms *AppRunContext::contractTerms(TDate today) const {
    // The pointer returned points into terms_, so a later keepContractTerms may reallocate the
    // vector and leave it dangling; copy the terms before keeping more.
    for (const AppContractTerms &t : terms_)
        if (t.today == today) return &t;
    return nullptr;
}

const AppLadderDates *AppRunContext::ladderDates(const char *builder, TDate baseDate,
                                                 const TDate *given, int numDates) const {
    if (numDates <= 0 || given == nullptr) return nullptr;
    // The size test must come before std::equal, which reads as many entries of given as the kept
    // ladder holds.
    for (const AppLadderDates &l : ladderDates_)
        if (l.baseDate == baseDate && std::strcmp(l.builder, builder) == 0 &&
            l.given.size() == static_cast<size_t>(numDates) &&
            std::equal(l.given.begin(), l.given.end(), given))
            return &l;
    return nullptr;
}

void AppRunContext::keepLadderDates(AppLadderDates &&dates) {
    // Once 16 ladders are kept, a further one is dropped without a message and none is evicted.
    if (ladderDates_.size() < kMaxLadders) ladderDates_.push_back(std::move(dates));
}
