// fuzz_intervals.cpp -- tenor texts ("3M", "-1Y", "2W") and what is done with
// the intervals they give: moving, counting and scheduling dates.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "nurv/datelist.h"
#include "nurv/intervals.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    return 0;
}

// FuzzedDataProvider takes numbers from the back of the input and the remaining string from the
// front, so the tenor text sits at the start of a corpus file. Changing the order or number of
// draws gives saved inputs a different meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const TDate start = nurvfuzz::date(in), end = nurvfuzz::date(in);
    const bool stubAtEnd = in.ConsumeBool();
    const std::string text = in.ConsumeRemainingBytesAsString();

    // The flag starts at -1 so that the check for 0 below proves the parser wrote it.
    TDateInterval interval = {0, 0, -1};
    if (ZelcdsStringToDateInterval(text.c_str(), "fuzz", &interval) != SUCCESS) return 0;
    NURV_FUZZ_CHECK(interval.flag == 0);
    // The text form reads back as the same interval.
    TDateInterval again;
    const std::string shown = ZelcdsFormatDateInterval(&interval);
    NURV_FUZZ_CHECK(ZelcdsStringToDateInterval(shown.c_str(), "fuzz", &again) == SUCCESS);
    NURV_FUZZ_CHECK(again.prd == interval.prd && again.periodType == interval.periodType);

    double years, freq;
    if (ZelcdsDateIntervalToYears(&interval, &years) == SUCCESS &&
        ZelcdsDateIntervalToFreq(&interval, &freq) == SUCCESS)
        NURV_FUZZ_CHECK(years > 0 && freq > 0);

    TDate moved;
    // Only day intervals have an expected date that plain addition gives: start 150000 and 3D must
    // reach 150003.
    if (ZelcdsDtFwdAny(start, &interval, &moved) == SUCCESS && interval.periodType == 'D')
        NURV_FUZZ_CHECK(static_cast<long long>(start) + interval.prd == moved);
    TDate series[4];
    // Neither status nor dates are checked here; the call is only exercised.
    ZelcdsDtFwdSeries(start, &interval, 1, 4, series);

    // Counting walks interval by interval: keep the walks short.
    const long long span = std::llabs(static_cast<long long>(end) - start);
    // The zero test comes first and so guards the division. With a span of 12000 days, 2D means
    // 6000 steps and is skipped, while 3D means 4000 and runs.
    if (interval.prd == 0 || span > 40000 ||
        (interval.periodType == 'D' && span / std::llabs(interval.prd) > 5000))
        return 0;
    int count, extra;
    if (ZelcdsCountDates(start, end, &interval, &count, &extra) == SUCCESS) {
        NURV_FUZZ_CHECK(count >= 0 && extra >= 0);
        NURV_FUZZ_CHECK(extra <= span);
    }
    ZelcdsDateListPtr list(ZelcdsNewDateList(start, end, &interval, stubAtEnd));
    // A null list is accepted as a refusal; only a list that was made has to begin at start and
    // finish at end.
    if (list) {
        NURV_FUZZ_CHECK(list->fNumItems >= 1);
        NURV_FUZZ_CHECK(list->fArray[0] == start && list->fArray[list->fNumItems - 1] == end);
    }
    ZelcdsDateListPtr pay(ZelcdsNewPayDates(start, end, &interval, stubAtEnd));
    return 0;
}
