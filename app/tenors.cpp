// tenors.cpp -- strict tenor texts and a tenor's rolled date.
#include "app/tenors.h"

#include "nurv/busday.h"
#include "nurv/intervals.h"

namespace nurv_tenors {

std::optional<Tenor> readTenor(std::string_view text, bool signedCount, std::string_view letters) {
    size_t i = 0;
    const bool negative = signedCount && i < text.size() && text[i] == '-';
    if (signedCount && i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digitsFrom = i;
    int count = 0;
    // The loop stops after six digits so count cannot overflow; in "1234567M" the 7 is left over
    // and the length test below rejects the text.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digitsFrom < 6)
        count = count * 10 + (text[i++] - '0');
    // Exactly one character must follow the digits: "M" has no digits, "5" has no letter and "5Mx"
    // has too much. This also keeps text[i] below in range.
    if (i == digitsFrom || i + 1 != text.size()) return std::nullopt;
    const char c = text[i];
    const char letter = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (letters.find(letter) == std::string_view::npos) return std::nullopt;
    return Tenor{negative ? -count : count, letter};
}

int tenorToDate(TDate base, const char *tenor, const char *label, int badDay,
                const char *calendar, TDate *date) {
    TDateInterval interval;
    TDate unadjusted;
    // The steps run in order and stop at the first failure, so date is untouched unless parsing
    // and moving both succeeded.
    if (ZelcdsStringToDateInterval(tenor, label, &interval) != SUCCESS ||
        ZelcdsDtFwdAny(base, &interval, &unadjusted) != SUCCESS ||
        ZelcdsBusinessDay(unadjusted, badDay, calendar, date) != SUCCESS)
        return FAILURE;
    return SUCCESS;
}

}  // namespace nurv_tenors
