// calendar.h -- a holiday calendar: Saturdays, Sundays and a list of holidays.
//
// A calendar is a value: a name (a label only) and its holidays.  It reaches
// the library as a calendar of the library's cache, under a key made from its
// holidays, so every library routine that takes a calendar name uses it with
// the library's own business-day rules.  Calendars of equal holidays share one
// cache entry; entries live as long as the process (the cache never frees a
// calendar a thread may still read), one per distinct list of holidays.
// Weekends only is the library's built-in "None", so dates and cache keys on
// it are the very ones used without a calendar.
#ifndef NURV_ENGINE_CALENDAR_H
#define NURV_ENGINE_CALENDAR_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "nurv/busday.h"
#include "nurv/types.h"

namespace nurv::engine {

// The library's bad-day letters.
enum class BadDay : int {
    Following = ZELCDS_BAD_DAY_FOLLOW,
    ModifiedFollowing = ZELCDS_BAD_DAY_MODIFIED,
    Preceding = ZELCDS_BAD_DAY_PREVIOUS,
};

class Calendar {
public:
    // Weekends only.
    Calendar();
    static Calendar weekends() { return Calendar(); }
    // holidays in any order; repeats and Saturdays and Sundays are dropped.
    static Expected<Calendar> fromHolidays(std::string name, std::vector<TDate> holidays);

    const std::string &name() const;
    // Ascending, once each, Monday to Friday.
    const std::vector<TDate> &holidays() const;
    // The calendar's name in the library's cache: what library routines take.
    const char *key() const;
    const THolidayList *list() const;
    bool weekendsOnly() const { return holidays().empty(); }

    // Equal holidays: the same business days (the name is a label).
    bool operator==(const Calendar &other) const;
    bool operator!=(const Calendar &other) const { return !(*this == other); }
    std::size_t hash() const;

    Expected<bool> isBusinessDay(TDate date) const;
    Expected<TDate> adjust(TDate date, BadDay rule) const;
    // The n-th business day after date (before it for n < 0); date itself for 0.
    Expected<TDate> addBusinessDays(TDate date, int n) const;
    // The holidays from start to end, both included.
    std::vector<TDate> holidaysBetween(TDate start, TDate end) const;

private:
    struct State;
    explicit Calendar(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

}  // namespace nurv::engine

#endif
