// datestring.h -- the DD/MM/YYYY date texts of the risk runs.
#ifndef NURV_FACADE_DATESTRING_H
#define NURV_FACADE_DATESTRING_H

#include <string>

#include "nurv/types.h"

// The date a text names, or -1 after ZelcdsDate has logged why not.  A text is
// a date when it is exactly day/month/year (1-2, 1-2 and 1-4 decimal digits)
// with nothing around it but whitespace; the three numbers go to ZelcdsDate as
// read.  Any other text goes to ZelcdsDate as 0/0/0, so it is logged as the
// invalid date it is, never read as the date it begins with.
TDate parse_date_string(const std::string &text);

#endif
