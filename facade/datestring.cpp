// datestring.cpp -- the DD/MM/YYYY date texts of the risk runs.
#include "facade/datestring.h"

#include <cstdio>

#include "nurv/dates.h"

TDate parse_date_string(const std::string &text) {
    int day = 0, month = 0, year = 0;
    if (std::sscanf(text.c_str(), "%2d/%2d/%4d", &day, &month, &year) != 3) day = month = year = 0;
    return ZelcdsDate(year, month, day);
}
