// fuzz_holidays.cpp -- holiday files: dates one a line, comments, weekend
// keywords.  A calendar that loads holds valid dates in strictly increasing
// order, none on its weekend days, and every adjustment on it ends on a
// business day on the right side of the date.
#include <string>
#include <unistd.h>

#include "fuzz_support.h"
#include "nurv/busday.h"

namespace {

std::string gPath;

bool writeFile(const std::string &text) {
    FILE *f = std::fopen(gPath.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    // One file per process, so that parallel jobs do not share it.
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    gPath = std::string(dir) + "/nurv-fuzz-holidays-" + std::to_string(getpid());
    std::atexit([] { std::remove(gPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    TDate probes[4];
    for (TDate &d : probes) d = nurvfuzz::date(in);
    if (!writeFile(in.ConsumeRemainingBytesAsString())) return 0;

    ZelcdsHolidayListPtr hl(ZelcdsHolidayListRead(gPath.c_str()));
    if (!hl) return 0;
    const TDateList *dl = hl->dateList;
    NURV_FUZZ_CHECK(dl != nullptr && dl->fNumItems >= 0);
    for (int i = 0; i < dl->fNumItems; ++i) {
        NURV_FUZZ_CHECK(dl->fArray[i] > 0);
        NURV_FUZZ_CHECK(!((hl->weekends >> (dl->fArray[i] % 7)) & 1));
        if (i > 0) NURV_FUZZ_CHECK(dl->fArray[i - 1] < dl->fArray[i]);
    }
    // A calendar with no business day at all is refused when it is made.
    NURV_FUZZ_CHECK((hl->weekends & 127) != 127);
    for (TDate date : probes) {
        for (int conv : {'F', 'P', 'M', 'N'}) {
            TDate adjusted;
            if (ZelcdsHolidayListBusinessDay(date, conv, hl.get(), &adjusted) != SUCCESS) continue;
            if (conv == 'N') {
                NURV_FUZZ_CHECK(adjusted == date);
                continue;
            }
            int business = 0;
            NURV_FUZZ_CHECK(ZelcdsHolidayListIsBusinessDay(adjusted, hl.get(), &business) ==
                            SUCCESS);
            NURV_FUZZ_CHECK(business == 1);
            if (conv == 'F') NURV_FUZZ_CHECK(adjusted >= date);
            if (conv == 'P') NURV_FUZZ_CHECK(adjusted <= date);
        }
    }
    return 0;
}
