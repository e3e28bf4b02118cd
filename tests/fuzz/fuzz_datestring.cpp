// fuzz_datestring.cpp -- the risk runs' DD/MM/YYYY date texts.
//
// Checked against a reading of its own: without its surrounding whitespace a
// text must be 1-2 digits, '/', 1-2 digits, '/', 1-4 digits, and then names the
// date of those numbers; any other text is the invalid date.
#include <cctype>
#include <string>

#include "facade/datestring.h"
#include "fuzz_support.h"
#include "nurv/dates.h"

namespace {

bool digitsThenSlash(const std::string &s, size_t *at, size_t maxDigits, char stop, int *value) {
    const size_t from = *at;
    while (*at < s.size() && std::isdigit(static_cast<unsigned char>(s[*at]))) ++*at;
    const size_t n = *at - from;
    if (n == 0 || n > maxDigits) return false;
    *value = std::stoi(s.substr(from, n));
    if (stop == 0) return *at == s.size();
    return *at < s.size() && s[(*at)++] == stop;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const TDate date = parse_date_string(text);

    const char *space = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(space, 0, 6);
    const size_t last = text.find_last_not_of(space, std::string::npos, 6);
    const std::string core = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    size_t at = 0;
    int day = 0, month = 0, year = 0;
    const bool shaped = digitsThenSlash(core, &at, 2, '/', &day) &&
                        digitsThenSlash(core, &at, 2, '/', &month) &&
                        digitsThenSlash(core, &at, 4, 0, &year);
    // The date itself is ZelcdsDate's business (a unit of its own): here only
    // that the text reaches it exactly when it should, with the numbers it holds.
    NURV_FUZZ_CHECK(date == (shaped ? ZelcdsDate(year, month, day) : -1));
    if (date != -1) {
        TMonthDayYear mdy;
        NURV_FUZZ_CHECK(ZelcdsDateToMDY(date, &mdy) == SUCCESS);
        NURV_FUZZ_CHECK(mdy.day == day && mdy.month == month && mdy.year == year);
    }
    return 0;
}
