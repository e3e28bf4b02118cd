// planrecords.cpp -- the room a plan's tables take in its arena.
#include "nurv/planrecords.h"

#include "nurv/planarena.h"

size_t ZelcdsTenorPlan::tableBytes(size_t periods, size_t slots, size_t lossSlots, size_t steps) {
    using A = ZelcdsPlanArena;
    return A::bytesFor<ZelcdsPeriodDates>(periods) + A::bytesFor<ZelcdsSlot>(slots) +
           A::bytesFor<int>(lossSlots) + A::bytesFor<ZelcdsFeePeriod>(periods) +
           A::bytesFor<ZelcdsAccrualStep>(steps) + 2 * A::bytesFor<int>(slots);
}
