// types.h -- records, codes and status values shared by every layer of nurv.
//
// Only plain data lives here: the status codes, TDate, and the handful of
// constants every topic needs.  Each topic's own records live in its header.
#ifndef NURV_TYPES_H
#define NURV_TYPES_H

#include <cstdint>

#define SUCCESS 0
#define FAILURE (-1)

// Days since 1 January 1601 (day 0, a Monday); -1 is the usual failure value.
typedef int32_t TDate;

#endif
