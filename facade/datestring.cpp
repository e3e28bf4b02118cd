// datestring.cpp -- the DD/MM/YYYY date texts of the risk runs.
//
// Read by hand rather than with "%2d/%2d/%4d": a scan stops where the pattern
// ends, so "20/12/20316" would be 20/12/2031, and %d would let signs and blanks
// inside the date through.
#include "facade/datestring.h"

#include "nurv/dates.h"

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The characters of a text from at to end, read left to right.
struct Cursor {
    const char *at, *end;

    // 1 to maxDigits decimal digits.
    bool number(int maxDigits, int *value) {
        int digits = 0, n = 0;
        for (; at < end && digits < maxDigits && *at >= '0' && *at <= '9'; ++at, ++digits)
            n = 10 * n + (*at - '0');
        *value = n;
        return digits > 0;
    }
    bool slash() { return at < end && *at == '/' && ++at; }
};

}  // namespace

TDate parse_date_string(const std::string &text) {
    Cursor c = {text.data(), text.data() + text.size()};
    while (c.at < c.end && isSpace(*c.at)) ++c.at;
    while (c.end > c.at && isSpace(c.end[-1])) --c.end;
    int day = 0, month = 0, year = 0;
    if (!(c.number(2, &day) && c.slash() && c.number(2, &month) && c.slash() &&
          c.number(4, &year) && c.at == c.end))
        day = month = year = 0;
    return ZelcdsDate(year, month, day);
}
