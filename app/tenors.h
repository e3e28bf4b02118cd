// tenors.h -- tenor texts: their strict reading and a tenor's date from a base.
//
// The library's parser reads "M" as 1M and ignores trailing text; the
// application routines keep that leniency (their callers rely on it), while
// the engine's arguments are first read strictly here.  Both step and roll a
// tenor by the one function below.
#ifndef NURV_APP_TENORS_H
#define NURV_APP_TENORS_H

#include <optional>
#include <string_view>

#include "nurv/types.h"

namespace nurv_tenors {

struct Tenor {
    int count;    // at most six digits, so any count fits
    char letter;  // upper case
};

// Every letter a date step knows, and those of whole months.
inline constexpr std::string_view kStepLetters = "DWMQSAY";
inline constexpr std::string_view kMonthLetters = "MQSAY";

// An optional sign (only when signedCount), 1 to 6 digits and one of letters
// in either case, nothing else; nullopt for any other text.
std::optional<Tenor> readTenor(std::string_view text, bool signedCount, std::string_view letters);

// base moved by the tenor text (the library's parser, whose failure line
// names label), then rolled by badDay on calendar.
int tenorToDate(TDate base, const char *tenor, const char *label, int badDay,
                const char *calendar, TDate *date);

}  // namespace nurv_tenors

#endif
