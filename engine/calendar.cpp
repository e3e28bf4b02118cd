// calendar.cpp -- holiday calendars as values over the library's calendar cache.
#include "engine/calendar.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/conventions.h"
#include "engine/detail.h"
#include "nurv/dates.h"

namespace nurv::engine {

namespace {

using detail::formatDate;
using detail::invalidArgument;

constexpr char kWeekendsName[] = "weekends";

// The second modulo matters for dates below zero, where C++ gives a negative remainder: -1 % 7 is
// -1, which becomes 6 and so a Sunday.
bool isSaturdayOrSunday(TDate date) {
    const int weekday = ((date % 7) + 7) % 7;  // 0 = Monday, as the library counts
    return weekday >= 5;
}

// Days the Python side can name too.
constexpr char kDateRange[] = "1601-01-02..9999-12-31";

// Day 0 is refused along with negative dates, so the first date accepted is 1, the start of
// kDateRange. The tests run left to right, and mdy is read only after the conversion has filled
// it.
bool isDate(TDate date) {
    TMonthDayYear mdy;
    return date > 0 && ZelcdsDateToMDY(date, &mdy) == SUCCESS && mdy.year <= 9999;
}

// FNV-1a over the dates: the cache key of a list, before collisions are told apart.
uint64_t contentHash(const std::vector<TDate> &dates) {
    uint64_t h = 1469598103934665603ull;
    for (TDate d : dates) {
        // Taking the bytes from the unsigned value, lowest first, makes the hash the same on
        // machines of either byte order. The order of the dates counts too, so lists must be
        // sorted before they are hashed.
        auto u = static_cast<uint32_t>(d);
        for (int i = 0; i < 4; ++i, u >>= 8) {
            h ^= u & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Tells whether a cache entry is really this list and not another one of the same hash. The sizes
// are compared before std::equal, which reads dates.size() entries of fArray and would run past a
// shorter list.
bool holds(const THolidayList *hl, const std::vector<TDate> &dates) {
    const TDateList *dl = hl->dateList;
    return hl->weekends == ZELCDS_WEEKEND_STANDARD && dl != nullptr &&
           dl->fNumItems == static_cast<int>(dates.size()) &&
           std::equal(dates.begin(), dates.end(), dl->fArray);
}

Error calendarFailure(const std::string &what, const detail::CallLog &log) {
    return detail::failure(Error::Kind::InvalidArgument, what, log.text());
}

}  // namespace

// Never changed once made, so copies of a Calendar share one State. The key and list belong
// together: key is the name under which the cache holds list. The hash covers the holidays alone,
// without the name or any suffix on the key.
struct Calendar::State {
    std::string name;
    std::vector<TDate> holidays;
    std::string key;
    const THolidayList *list;  // the cache's: lives as long as the process
    uint64_t hash;
};

Calendar::Calendar() {
    // Made on the first call and kept, so later default calendars copy a pointer and do not go to
    // the cache.
    static const std::shared_ptr<const State> weekendsOnly = [] {
        detail::CallLog log;
        // Only memory running out fails the built-in; the calls on a null
        // list then fail with the library's message.
        const THolidayList *hl = ZelcdsHolidayListFromCache(nurv_conventions::kCalendar);
        return std::make_shared<const State>(
            State{kWeekendsName, {}, nurv_conventions::kCalendar, hl, contentHash({})});
    }();
    state_ = weekendsOnly;
}

Expected<Calendar> Calendar::fromHolidays(std::string name, std::vector<TDate> holidays) {
    // The check runs before anything is dropped or sorted, so the index in the message is the
    // position in the caller's own list.
    for (size_t i = 0; i < holidays.size(); ++i)
        if (!isDate(holidays[i]))
            return invalidArgument("dates[" + std::to_string(i) + "]: " +
                                   formatDate(holidays[i]) + " is not a valid date");
    holidays.erase(std::remove_if(holidays.begin(), holidays.end(), isSaturdayOrSunday),
                   holidays.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first. holds(),
    // operator== and holidaysBetween() also rely on the ascending order.
    std::sort(holidays.begin(), holidays.end());
    holidays.erase(std::unique(holidays.begin(), holidays.end()), holidays.end());
    // A list of nothing but Saturdays and Sundays ends up here as well. The calendar keeps its own
    // name but takes the built-in's key, list and hash, so it compares equal to a default
    // Calendar.
    if (holidays.empty()) {
        Calendar weekends;
        return Calendar(std::make_shared<const State>(
            State{std::move(name), {}, weekends.key(), weekends.list(), weekends.hash()}));
    }

    const uint64_t hash = contentHash(holidays);
    // The prefix takes 9 characters, the hash 16 and the terminator 1: 26 of the 40.
    char base[40];
    std::snprintf(base, sizeof base, "calendar:%016llx", static_cast<unsigned long long>(hash));
    detail::CallLog log;
    // Another list of the same hash took the key first: the next free suffix.
    for (int probe = 0;; ++probe) {
        // The first try is the bare hash key, the next ones end in #1, #2 and so on. The loop ends
        // when an entry holds these very dates or the library fails.
        std::string key = probe == 0 ? base : std::string(base) + "#" + std::to_string(probe);
        // Both lists are made afresh on each pass, because the holiday list of the pass before was
        // handed to the cache. Only the date list is released here.
        ZelcdsDateListPtr dl(
            ZelcdsNewDateListFromDates(holidays.data(), static_cast<int>(holidays.size())));
        THolidayList *hl =
            dl ? ZelcdsHolidayListNewGeneral(dl.get(), ZELCDS_WEEKEND_STANDARD) : nullptr;
        // The result may be an entry that was already under this key, so from here on only shared
        // is used, not hl.
        const THolidayList *shared = hl ? ZelcdsHolidayListShare(key.c_str(), hl) : nullptr;
        if (shared == nullptr) return calendarFailure("calendar " + name + ": not made", log);
        // name and holidays are moved from only in this return, so a pass that meets another list
        // leaves them whole for the next.
        if (holds(shared, holidays))
            return Calendar(std::make_shared<const State>(
                State{std::move(name), std::move(holidays), std::move(key), shared, hash}));
    }
}

const std::string &Calendar::name() const { return state_->name; }
const std::vector<TDate> &Calendar::holidays() const { return state_->holidays; }
// The pointer is into the shared State and is good only while some Calendar holding that State
// lives.
const char *Calendar::key() const { return state_->key.c_str(); }
const THolidayList *Calendar::list() const { return state_->list; }
std::size_t Calendar::hash() const { return static_cast<std::size_t>(state_->hash); }

// The same cache entry settles it without comparing dates. Equal holidays also have equal hash(),
// so the two can serve a hash table together.
bool Calendar::operator==(const Calendar &other) const {
    return state_->list == other.state_->list || state_->holidays == other.state_->holidays;
}

Expected<bool> Calendar::isBusinessDay(TDate date) const {
    if (!isDate(date)) return invalidArgument("date: " + formatDate(date) + " is not a valid date");
    detail::CallLog log;
    int business = 0;
    if (ZelcdsHolidayListIsBusinessDay(date, state_->list, &business) != SUCCESS)
        return calendarFailure("no business-day test for " + formatDate(date), log);
    return business != 0;
}

Expected<TDate> Calendar::adjust(TDate date, BadDay rule) const {
    if (!isDate(date)) return invalidArgument("date: " + formatDate(date) + " is not a valid date");
    detail::CallLog log;
    TDate adjusted;
    if (ZelcdsHolidayListBusinessDay(date, static_cast<int>(rule), state_->list, &adjusted) !=
        SUCCESS)
        return calendarFailure("date: no business day for " + formatDate(date), log);
    // A roll can leave the range from a valid date: 9999-12-31 is a Friday, and if it is a
    // holiday, Following would land in the year 10000.
    if (!isDate(adjusted))
        return invalidArgument("date: no business day for " + formatDate(date) + " within " +
                               kDateRange);
    return adjusted;
}

Expected<TDate> Calendar::addBusinessDays(TDate date, int n) const {
    if (!isDate(date)) return invalidArgument("date: " + formatDate(date) + " is not a valid date");
    const int step = n < 0 ? -1 : 1;
    const BadDay rule = n < 0 ? BadDay::Preceding : BadDay::Following;
    const auto outOfRange = [&] {
        return invalidArgument("date: no business day " + std::to_string(n) + " from " +
                               formatDate(date) + " within " + kDateRange);
    };
    TDate day = date;
    // Each pass moves one calendar day and then rolls on in the same direction: one day after a
    // Friday is Saturday, rolled to Monday. With n = 0 nothing runs, so date comes back even if it
    // is a holiday.
    for (int k = 0; k != n; k += step) {
        if (!isDate(day + step)) return outOfRange();
        auto next = adjust(day + step, rule);
        // adjust() speaks of the day reached so far, so its message is replaced by one on the
        // caller's date and n. The match is on the opening words of adjust()'s messages; the texts
        // must change together.
        if (!next) return next.error().message.rfind("date: no business day", 0) == 0
                              ? outOfRange()
                              : next.error();
        day = *next;
    }
    return day;
}

std::vector<TDate> Calendar::holidaysBetween(TDate start, TDate end) const {
    const std::vector<TDate> &h = state_->holidays;
    // With end before start the second search stops where it begins, and the result is empty.
    auto from = std::lower_bound(h.begin(), h.end(), start);
    auto to = std::upper_bound(from, h.end(), end);
    return std::vector<TDate>(from, to);
}

}  // namespace nurv::engine
