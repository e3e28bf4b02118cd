// fuzz_engine.cpp -- the engine's API fed whatever its arguments can hold:
// curves from bent quotes and dates, their queries, a contract's value and
// risk, quoting and the standard dates.
//
// Every call either fails with an error that says something (a kind and a
// message) or returns numbers that are all finite; a success with a NaN or an
// infinity, or an empty message, is a finding.  The market starts from one
// that prices and is bent by the input, so that calls go deep as well as fail
// early.  Choices come from the end of the input; 0xff bytes keep the market
// as it is.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/quoting.h"
#include "engine/ratecurve.h"
#include "engine/risk.h"
#include "engine/stddates.h"
#include "fuzz_support.h"
#include "nurv/dates.h"

namespace {

namespace eng = nurv::engine;

// Rates pair by index with kRateDates, fifteen of each: 0.0195 goes with 25 January 2027 and
// 0.0280 with 23 December 2036. Change both lists together, or the unbent market no longer builds
// from lists of equal length.
const std::vector<double> kRates = {0.0195, 0.0198, 0.0201, 0.0208, 0.0212, 0.0215, 0.0222, 0.0230,
                                    0.0238, 0.0246, 0.0254, 0.0261, 0.0268, 0.0274, 0.0280};
const std::vector<TDate> kRateDates = {
    ZelcdsDate(2027, 1, 25),  ZelcdsDate(2027, 2, 23),  ZelcdsDate(2027, 3, 23),
    ZelcdsDate(2027, 6, 23),  ZelcdsDate(2027, 9, 23),  ZelcdsDate(2027, 12, 23),
    ZelcdsDate(2028, 12, 25), ZelcdsDate(2029, 12, 24), ZelcdsDate(2030, 12, 23),
    ZelcdsDate(2031, 12, 23), ZelcdsDate(2032, 12, 23), ZelcdsDate(2033, 12, 23),
    ZelcdsDate(2034, 12, 25), ZelcdsDate(2035, 12, 24), ZelcdsDate(2036, 12, 23)};
// Paired by index with kSpreadDates, eight of each, as decimals: 0.0031 goes with 20 June 2027.
const std::vector<double> kSpreads = {0.0031, 0.0040, 0.0052, 0.0065,
                                      0.0078, 0.0090, 0.0108, 0.0122};
const std::vector<TDate> kSpreadDates = {ZelcdsDate(2027, 6, 20),  ZelcdsDate(2027, 12, 20),
                                         ZelcdsDate(2028, 12, 20), ZelcdsDate(2029, 12, 20),
                                         ZelcdsDate(2030, 12, 20), ZelcdsDate(2031, 12, 20),
                                         ZelcdsDate(2033, 12, 20), ZelcdsDate(2036, 12, 20)};
const TDate kValueDate = ZelcdsDate(2026, 12, 21);
// A draw picks an entry modulo the list's size, so adding or removing one changes what saved
// inputs select: a 0xff byte gives 255 % 9 = 3, "0D".
const std::vector<std::string> kTenors = {"1Y", "5Y", "-1Y", "0D", "3M", "6M", "10Y", "5X", ""};
// Must not be empty, since bentNumber indexes up to size() - 1. The 0.99 matters as a recovery:
// adding 0.01 reaches 1, the edge where trade() accepts a NaN rec01.
const std::vector<double> kSpecial = {0.0,    -0.0,     1.0,       -1.0, 0.4,  1e-300, 1e308,
                                      -1e308, INFINITY, -INFINITY, NAN,  0.01, 100.0,  0.99};

double number(FuzzedDataProvider &in, double valid) {
    return nurvfuzz::bentNumber(in, valid, kSpecial);
}

// d + k, held within what a TDate can be (the dates drawn reach its ends).
TDate plus(TDate d, long long k) {
    // Adding in long long and clamping before the cast keeps the sum from wrapping: the largest
    // TDate plus 1 stays the largest TDate.
    const long long x = static_cast<long long>(d) + k;
    return static_cast<TDate>(std::clamp<long long>(x, std::numeric_limits<TDate>::min(),
                                                    std::numeric_limits<TDate>::max()));
}

// Ten of the twelve choices keep the valid date, one moves it by up to 400 days either way, and
// one draws a date unrelated to it.
TDate day(FuzzedDataProvider &in, TDate valid) {
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0:
            return nurvfuzz::date(in);
        case 1:
            return plus(valid, in.ConsumeIntegralInRange<int>(-400, 400));
        default:
            return valid;
    }
}

using nurvfuzz::bentList;

// Two draws stand between an entry and a change: bentList offers it for bending about one time in
// six, and number() alters it in three of twelve cases, so roughly one entry in 24 changes and
// most of a list stays usable.
std::vector<double> numbers(FuzzedDataProvider &in, const std::vector<double> &valid) {
    return bentList(in, valid, [](FuzzedDataProvider &p, double v) { return number(p, v); });
}
// A lengthened list starts over from its first entry, so a sixteenth rate date is 25 January 2027
// again, which feeds the builders duplicate and unordered dates.
std::vector<TDate> days(FuzzedDataProvider &in, const std::vector<TDate> &valid) {
    return bentList(in, valid, [](FuzzedDataProvider &p, TDate v) { return day(p, v); });
}

std::string tenor(FuzzedDataProvider &in) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeRandomLengthString(8);
    return kTenors[in.ConsumeIntegralInRange<size_t>(0, kTenors.size() - 1)];
}

// Gives zero to two entries. Each has just one of its two fields set here; the other keeps its
// default.
std::vector<eng::DateOrTenor> datesOrTenors(FuzzedDataProvider &in, TDate around) {
    std::vector<eng::DateOrTenor> out(in.ConsumeIntegralInRange<size_t>(0, 2));
    for (auto &d : out) {
        if (in.ConsumeBool())
            d.tenor = tenor(in);
        else
            d.date = day(in, around);
    }
    return out;
}

// An error says what kind it is and why.
void checkError(const eng::Error &e) {
    NURV_FUZZ_CHECK(!e.message.empty());
    NURV_FUZZ_CHECK(e.kind == eng::Error::Kind::InvalidArgument ||
                    e.kind == eng::Error::Kind::CurveBuild || e.kind == eng::Error::Kind::Pricing);
}

// Reads the value only on success and the error only on failure. The check is a deduced type, so a
// function passed by name, such as finite, must not be overloaded.
template <class T, class Check>
void either(const eng::Expected<T> &r, Check finite) {
    if (r)
        finite(*r);
    else
        checkError(r.error());
}

void finite(double x) { NURV_FUZZ_CHECK(std::isfinite(x)); }
void allFinite(const std::vector<double> &xs) {
    for (double x : xs) finite(x);
}
// The buffer comes by reference and the query is an argument, so the values checked are those the
// finished call left there. After a failure the buffer is not looked at.
void status(const eng::Status &s, const std::vector<double> &out) {
    if (s)
        allFinite(out);
    else
        checkError(s.error());
}

// A null h limits the run to the rate curve's queries.
void queries(FuzzedDataProvider &in, const eng::RateCurve &z, const eng::CreditCurve *h) {
    std::vector<TDate> when = days(in, {z.valueDate(), plus(z.valueDate(), 1), plus(z.valueDate(), 3650)});
    std::vector<double> out(when.size());
    // Bending can leave the list empty, so the single-date queries fall back to the value date;
    // the list queries then run with a count of zero.
    either(z.discount(when.empty() ? z.valueDate() : when[0]), finite);
    status(z.discount(when.data(), when.size(), out.data()), out);
    status(z.zeroRate(when.data(), when.size(), out.data()), out);
    if (h == nullptr) return;
    either(h->survival(when.empty() ? z.valueDate() : when.back()), finite);
    status(h->survival(when.data(), when.size(), out.data()), out);
    status(h->defaultProbability(when.data(), when.size(), out.data()), out);
    status(h->hazardRate(when.data(), when.size(), out.data()), out);
    status(h->parSpreads(when.data(), when.size(), out.data()), out);
}

void trade(FuzzedDataProvider &in, const eng::RateCurve &z, const eng::CreditCurve &h) {
    // Braces evaluate the draws from left to right, so the order here decides which input bytes
    // each field gets.
    const eng::Cds cds{day(in, ZelcdsDate(2031, 12, 20)), day(in, ZelcdsDate(2026, 12, 20)),
                       number(in, 100.0), number(in, 1e7),
                       in.ConsumeBool() ? eng::Side::Buy : eng::Side::Sell};
    either(eng::value(cds, z, h), [](const eng::Valuation &v) {
        finite(v.dirty);
        finite(v.clean);
        finite(v.accrued);
    });
    if (in.ConsumeIntegralInRange<int>(0, 3) != 0) return;  // risk costs a few dozen curves
    eng::RiskRequest request;
    request.scenarioShifts.resize(in.ConsumeIntegralInRange<size_t>(0, 2));
    for (double &x : request.scenarioShifts) x = number(in, 50.0);
    request.rollTenors = datesOrTenors(in, cds.maturity);
    request.parTenors = datesOrTenors(in, cds.maturity);
    // One time in four the thread count is any int, zero and negative ones included; otherwise the
    // run stays on one thread.
    request.threads = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegral<int>() : 1;
    either(eng::risk(cds, z, h, request), [](const eng::Risk &r) {
        for (double x : {r.dirty, r.clean, r.accrued, r.cs01, r.dv01, r.jtd, r.theta}) finite(x);
        // Only NaN is let through; an infinite rec01 still fails.
        if (!std::isnan(r.rec01)) finite(r.rec01);  // NaN where R + 0.01 reaches 1
        allFinite(r.bucketedCs01);
        allFinite(r.bucketedDv01);
        allFinite(r.premiumStrip);
        allFinite(r.parSpreads);
        for (const auto &s : r.scenarios) allFinite(s);
    });
}

void quoting(FuzzedDataProvider &in, const eng::RateCurve &z) {
    const TDate maturity = day(in, ZelcdsDate(2031, 12, 20)),
                accrual = day(in, ZelcdsDate(2026, 12, 21));
    const double coupon = number(in, 100.0), recovery = number(in, 0.4);
    auto upfront = eng::pointsUpfront(number(in, 0.01), z, maturity, accrual, coupon, recovery);
    either(upfront, finite);
    // A computed upfront is fed back to quotedSpread, so the inverse often starts from a reachable
    // target. If pointsUpfront failed, a number around 0.02 stands in.
    const double target = upfront ? *upfront : number(in, 0.02);
    // The bounds are decimals, so 10.0 is 1000%. A NaN fails too, since both comparisons are false
    // for it.
    either(eng::quotedSpread(in.ConsumeBool() ? target : number(in, target), z, maturity, accrual,
                             coupon, recovery),
           [](double s) { NURV_FUZZ_CHECK(s >= 0.0 && s <= 10.0); });
}

void standardDates(FuzzedDataProvider &in) {
    const TDate trade = day(in, kValueDate);
    either(eng::accrualStartDate(trade), [](TDate d) { NURV_FUZZ_CHECK(d > 0); });
    either(eng::standardMaturity(trade, tenor(in)), [](TDate d) { NURV_FUZZ_CHECK(d > 0); });
    // The end can fall before the trade date. No date satisfies both bounds then, so a success
    // must carry an empty list.
    const TDate end = day(in, plus(trade, 365));
    either(eng::immDates(trade, end), [&](const std::vector<TDate> &dates) {
        for (TDate d : dates) NURV_FUZZ_CHECK(d >= trade && d <= end);
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    // A spent input yields the lowest value of a range, so empty data reads 0 here and takes the
    // standard dates branch.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        standardDates(in);
        return 0;
    }
    const TDate valueDate = day(in, kValueDate);
    // Now and then any int at all, so the count can be negative or exceed the lists' lengths.
    const int deposits = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<int>() : 6;
    // Rates and dates are bent separately, so their lengths can differ.
    auto z = eng::RateCurve::build(valueDate, numbers(in, kRates), days(in, kRateDates), deposits);
    if (!z) {
        checkError(z.error());
        return 0;
    }
    // About one input in six stops at the rate curve, the only path that reaches quoting().
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
        queries(in, *z, nullptr);
        quoting(in, *z);
        return 0;
    }
    auto h = eng::CreditCurve::build(*z, day(in, ZelcdsDate(2026, 12, 20)), numbers(in, kSpreads),
                                     days(in, kSpreadDates), number(in, 0.4));
    if (!h) {
        checkError(h.error());
        return 0;
    }
    // An input of 0xff bytes arrives here with the market unbent and values a bought contract, but
    // skips risk, as 255 % 4 is 3.
    queries(in, *z, &*h);
    trade(in, *z, *h);
    return 0;
}
