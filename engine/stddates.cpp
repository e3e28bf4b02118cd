// stddates.cpp -- the standard contract dates of a trade date.
//
// Roll dates are built from month, day and year rather than stepped, so no
// clipping can move them off the 20th; the maturity is stepped from its base
// by the library's month step, as every other tenor of the system is.
#include "engine/stddates.h"

#include "app/tenors.h"
#include "engine/contract.h"
#include "engine/detail.h"
#include "nurv/busday.h"
#include "nurv/dates.h"

namespace nurv::engine {

namespace {

using detail::formatDate;
using detail::invalidArgument;

constexpr int kImmDay = 20;
constexpr int kCashSettleBusinessDays = 3;

const Calendar &weekendsOnly() {
    static const Calendar calendar;
    return calendar;
}

Error dateFailure(const char *what, TDate tradeDate, const Error &cause) {
    return Error{cause.kind,
                 "trade_date: " + formatDate(tradeDate) + " has " + what + ": " + cause.message};
}

bool isImmMonth(int month) { return month % 3 == 0; }

Expected<TMonthDayYear> monthDayYear(TDate date, const char *argument) {
    TMonthDayYear mdy;
    if (date <= 0 || ZelcdsDateToMDY(date, &mdy) != SUCCESS)
        return invalidArgument(std::string(argument) + ": " + formatDate(date) +
                               " is not a valid date");
    return mdy;
}

// The first IMM date on or after the 1st of the given month.
TMonthDayYear immOnOrAfterMonthStart(int year, int month) {
    const int immMonth = ((month + 2) / 3) * 3;
    return TMonthDayYear{immMonth, kImmDay, year};
}

// As the pricing routines derive them from today.
Expected<detail::ContractDates> contractDates(TDate tradeDate) {
    auto checked = monthDayYear(tradeDate, "trade_date");
    if (!checked) return checked.error();
    detail::CallLog log;
    return detail::pricingDates(tradeDate, log);
}

}  // namespace

Expected<std::vector<TDate>> immDates(TDate start, TDate end) {
    auto from = monthDayYear(start, "start");
    if (!from) return from.error();
    auto to = monthDayYear(end, "end");
    if (!to) return to.error();
    if (end < start)
        return invalidArgument("end: " + formatDate(end) + " is before the start " +
                               formatDate(start));
    // Past the last date the roll dates cannot be made, and the walk would not end.
    if (auto late = detail::afterLastDate(end, "end:")) return *late;

    std::vector<TDate> dates;
    TMonthDayYear imm = immOnOrAfterMonthStart(from->year, from->month);
    for (;;) {
        const TDate d = ZelcdsDate(imm.year, imm.month, imm.day);
        if (d > end) break;
        if (d >= start) dates.push_back(d);
        imm.month += 3;
        if (imm.month > 12) {
            imm.month -= 12;
            ++imm.year;
        }
    }
    return dates;
}

Expected<TDate> stepInDate(TDate tradeDate) {
    auto d = contractDates(tradeDate);
    if (!d) return d.error();
    if (auto bad = detail::afterLastDate(
            d->stepIn, "trade_date: " + formatDate(tradeDate) + " has its step-in date"))
        return *bad;
    return d->stepIn;
}

Expected<TDate> cashSettleDate(TDate tradeDate, const Calendar &calendar, DateRules rules) {
    auto d = contractDates(tradeDate);
    if (!d) return d.error();
    if (rules == DateRules::AllInOne) {
        if (auto bad = detail::afterLastDate(
                d->cashSettle, "trade_date: " + formatDate(tradeDate) + " has its cash settlement"))
            return *bad;
        return d->cashSettle;
    }
    auto settle = calendar.addBusinessDays(tradeDate, kCashSettleBusinessDays);
    if (!settle) return dateFailure("no cash settlement date", tradeDate, settle.error());
    return *settle;
}

Expected<TDate> accrualStartDate(TDate tradeDate, const Calendar &calendar, DateRules rules) {
    // The step-in date may pass the last date; the accrual start never does.
    auto d = contractDates(tradeDate);
    if (!d) return d.error();
    const TDate stepIn = d->stepIn;
    auto mdy = monthDayYear(stepIn, "trade_date + 1 day");
    if (!mdy) return mdy.error();

    // The latest roll date on or before the step-in, by month and year.
    int month = mdy->month, year = mdy->year;
    if (!(isImmMonth(month) && mdy->day >= kImmDay)) {
        month = isImmMonth(month) ? month - 3 : month - month % 3;
        if (month <= 0) {
            month += 12;
            --year;
        }
    }
    const Calendar &on = rules == DateRules::AllInOne ? weekendsOnly() : calendar;
    for (;;) {
        auto adjusted = on.adjust(ZelcdsDate(year, month, kImmDay), BadDay::Following);
        if (!adjusted) return dateFailure("no accrual start", tradeDate, adjusted.error());
        // A roll date whose business day comes after the step-in has not
        // started accruing yet: the one before it has.
        if (rules == DateRules::AllInOne || *adjusted <= stepIn) return *adjusted;
        month -= 3;
        if (month <= 0) {
            month += 12;
            --year;
        }
    }
}

Expected<TDate> standardMaturity(TDate tradeDate, const std::string &tenor) {
    auto mdy = monthDayYear(tradeDate, "trade_date");
    if (!mdy) return mdy.error();
    // Stricter than the library's parser, which takes "M" for 1M and ignores
    // trailing text: a positive count of months.
    const auto read = nurv_tenors::readTenor(tenor, false, nurv_tenors::kMonthLetters);
    if (!read || read->count <= 0)
        return invalidArgument("tenor: '" + tenor +
                               "' is not a tenor: a positive count and one of M, Q, S, Y "
                               "(for example '6M' or '5Y')");

    const auto onOrAfter = [&](int month) {
        return mdy->month > month || (mdy->month == month && mdy->day >= kImmDay);
    };
    TDate base;
    if (onOrAfter(9))
        base = ZelcdsDate(mdy->year, 12, kImmDay);
    else if (onOrAfter(3))
        base = ZelcdsDate(mdy->year, 6, kImmDay);
    else
        base = ZelcdsDate(mdy->year - 1, 12, kImmDay);

    detail::CallLog log;
    TDate maturity;
    if (nurv_tenors::tenorToDate(base, tenor.c_str(), "standardMaturity", ZELCDS_BAD_DAY_NONE,
                                 "None", &maturity) != SUCCESS)
        return detail::failure(Error::Kind::InvalidArgument,
                               "no standard maturity " + tenor + " for " + formatDate(tradeDate),
                               log.text());
    if (auto bad = detail::afterLastDate(maturity, "tenor: '" + tenor + "' on " +
                                                       formatDate(tradeDate) + " matures"))
        return *bad;
    return maturity;
}

}  // namespace nurv::engine
