// risk.cpp -- the all-in-one risk runs that Python calls.
//
// Each run parses the contract's date strings, bumps and scales the market
// inputs, builds every curve it needs through the application routines, prices
// the contract on them and lays the numbers out.  Library failures never stop a
// run: they are printed or logged and the affected entries read NaN.  What a
// run refuses -- a list shorter than it reads, a recovery outside [0, 1] -- is
// reported with std::invalid_argument before any work, for the binding to raise.
#include "facade/risk.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>

#include "app/creditcurve.h"
#include "app/pricing.h"
#include "app/runcontext.h"
#include "app/upfront_example.h"
#include "app/zerocurve.h"
#include "facade/datestring.h"
#include "nurv/dates.h"
#include "nurv/intervals.h"
#include "nurv/memfile.h"
#include "nurv/tcurve.h"

namespace {

using Result = std::vector<std::vector<double>>;

// The curve builders get these lists as bare pointers without a length, so this count and
// kNumSpreads are what the entry points check before any pointer is handed over.
constexpr size_t kNumRates = 15;
constexpr size_t kNumSpreads = 8;
// One basis point as an absolute shift of a decimal quote: 0.05 becomes 0.0501. Rates and spreads
// are both bumped by it.
constexpr double kBump = 0.0001;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rate-instrument tenors of the run that has no rate dates of its own, counted
// from the value date as build_zero_interest_rate_curve counts them.
const char *const kStandardRateTenors[kNumRates] = {"1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y",
                                                    "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"};

// Sets a minimum only: a longer list passes. The text in why goes straight after "entries", so it
// must bring its own leading space.
void requireLength(const char *function, const char *argument, size_t received, size_t expected,
                   const char *why = "") {
    if (received >= expected) return;
    throw std::invalid_argument(std::string(function) + ": " + argument + " must hold at least " +
                                std::to_string(expected) + " entries" + why + ", received " +
                                std::to_string(received));
}

// A recovery outside [0, 1] would be priced on a curve bootstrapped at another
// recovery (the builder lowers it until the bootstrap succeeds), or on none,
// and still give finite numbers.  1 itself keeps its meaning: retried at 0.99.
void requireRecovery(const char *function, const std::string &argument, double recovery) {
    // Written as the accepted range rather than the refused one, so that a NaN, which fails both
    // comparisons, is refused too.
    if (recovery >= 0.0 && recovery <= 1.0) return;
    // to_chars without a precision writes the shortest text that reads back as the same double, at
    // most 24 characters, and adds no terminator. One byte is held back for the one written here.
    char shown[32];
    *std::to_chars(shown, shown + sizeof shown - 1, recovery).ptr = '\0';
    throw std::invalid_argument(std::string(function) + ": " + argument +
                                " must lie in [0, 1], received " + shown);
}

// A text that is no date leaves -1 in its place instead of being dropped, so entry i still belongs
// to rate or spread i.
std::vector<TDate> parseDates(const std::vector<std::string> &texts) {
    std::vector<TDate> dates;
    dates.reserve(texts.size());
    for (const auto &t : texts) dates.push_back(parse_date_string(t));
    return dates;
}

// The pointers borrow the strings' own storage: texts must outlive the result and stay unmodified
// while it is in use.
std::vector<const char *> cStrings(const std::vector<std::string> &texts) {
    std::vector<const char *> out;
    out.reserve(texts.size());
    for (const auto &t : texts) out.push_back(t.c_str());
    return out;
}

// A tenor that fails leaves -1 in its slot and the others are still computed, so the result holds
// kNumRates entries whatever happens.
std::vector<TDate> standardRateDates(TDate valueDate) {
    std::vector<TDate> dates(kNumRates, -1);
    for (size_t i = 0; i < kNumRates; ++i) {
        TDateInterval interval;
        // The || matters: interval is uninitialised until the parse succeeds, and the date step is
        // skipped when it does not. The reset to -1 covers a call that fails after writing to its
        // output.
        if (ZelcdsStringToDateInterval(kStandardRateTenors[i],
                                       "cds_all_in_one_exclude_ir_tenor_dates",
                                       &interval) != SUCCESS ||
            ZelcdsDtFwdAny(valueDate, &interval, &dates[i]) != SUCCESS)
            dates[i] = -1;
    }
    return dates;
}

// The five contract dates, parsed in the order trade, effective, maturity,
// accrual start, value (the order their failures are logged in).
struct ContractDates {
    // Members are initialised in the order declared here, not in the order of the initialiser
    // list, so this line is what fixes the order of parsing and logging.
    TDate trade, effective, maturity, accrualStart, value;
    ContractDates(const std::string &tradeText, const std::string &effectiveText,
                  const std::string &maturityText, const std::string &accrualStartText,
                  const std::string &valueText, int verbose)
        : trade(parse_date_string(tradeText)), effective(parse_date_string(effectiveText)),
          maturity(parse_date_string(maturityText)),
          accrualStart(parse_date_string(accrualStartText)), value(parse_date_string(valueText)) {
        // Only a verbose of exactly 1 prints the dates, while reportCurve takes any nonzero value.
        // The numbers printed are the internal TDate values, with -1 for a text that was refused.
        if (verbose != 1) return;
        std::cout << "value_date_zel " << value << "\n";
        std::cout << "trade_date_zel " << trade << "\n";
        std::cout << "effective_date_zel " << effective << "\n";
        std::cout << "accrual_start_date_zel " << accrualStart << "\n";
        std::cout << "maturity_date_zel " << maturity << "\n";
    }
};

// A missing curve is reported at any verbosity, since the run goes on without it; a good one is
// mentioned only when verbose is set.
void reportCurve(const TCurve *curve, const char *name, int verbose) {
    if (curve == nullptr) {
        std::cout << static_cast<const void *>(curve) << "\n"
                  << "bad " << name << "\n";
    } else if (verbose) {
        std::cout << static_cast<const void *>(curve) << "\n" << name << " OK!\n";
    }
}

// Compares representations, not values: 0.0 and -0.0 differ, and NaNs of the same bits match. The
// empty case is settled first because data() of an empty vector may be null, which memcmp must not
// be given.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The unit is clock() ticks, not seconds; a caller wanting seconds divides by CLOCKS_PER_SEC.
double elapsedTicks(clock_t start) { return static_cast<double>(std::clock() - start); }

// What the single-name runs share; the two entry points differ only in where
// the rate dates come from (swapDates null: the standard ladder).
Result singleNameRun(const std::string &trade_date, const std::string &effective_date,
                     const std::string &maturity_date, const std::string &value_date,
                     const std::string &accrual_start_date, double recovery_rate, double coupon,
                     double notional, int is_buy_protection, const std::vector<double> &swap_rates,
                     const std::vector<std::string> &par_spread_tenors,
                     const std::vector<std::string> *swap_dates,
                     const std::vector<double> &spread_rates,
                     const std::vector<std::string> &roll_tenors,
                     const std::vector<std::string> &spread_dates,
                     const std::vector<double> &scenario_shifts, int verbose) {
    const clock_t t0 = std::clock();
    // One context serves every curve and price of the run. Being declared before the curves, it is
    // destroyed after them.
    AppRunContext context;

    const ContractDates dates(trade_date, effective_date, maturity_date, accrual_start_date,
                              value_date, verbose);
    const TDate effectiveDate = dates.effective, maturityDate = dates.maturity,
                accrualStartDate = dates.accrualStart, valueDate = dates.value;

    // A parallel shift: every rate moves by the same amount. The curve built from these serves
    // only the DV01 figure.
    std::vector<double> bumpedRates;
    bumpedRates.reserve(swap_rates.size());
    for (double r : swap_rates) bumpedRates.push_back(r + kBump);

    const std::vector<const char *> parSpreadTenors = cStrings(par_spread_tenors);

    // A null swap_dates selects the standard ladder, which depends on valueDate, so the contract
    // dates must have been parsed by now.
    const std::vector<TDate> rateDates =
        swap_dates != nullptr ? parseDates(*swap_dates) : standardRateDates(valueDate);

    // Both zero curves use the same dates and differ only in their rates, so a price difference
    // between them comes from the bump alone.
    ZelcdsCurvePtr Z(
        BuildExampleZeroCurve(&context, valueDate, swap_rates.data(), rateDates.data(), verbose));
    ZelcdsCurvePtr Zbumped(
        BuildExampleZeroCurve(&context, valueDate, bumpedRates.data(), rateDates.data(), verbose));

    // Entries beyond the first kNumSpreads are kept, and the strip below prices one contract for
    // each date in the list.
    const std::vector<TDate> spreadDates = parseDates(spread_dates);

    std::vector<double> baseSpreads, cs01Spreads;
    baseSpreads.reserve(spread_rates.size());
    cs01Spreads.reserve(spread_rates.size());
    for (size_t i = 0; i < spread_rates.size(); ++i) {
        baseSpreads.push_back(spread_rates[i]);
        cs01Spreads.push_back(spread_rates[i] + kBump);
        if (verbose) std::cout << i << " " << cs01Spreads.back() << "\n";
    }

    // Every credit curve of the run comes through here, so all share the value date, effective
    // date, spread dates and recovery. Only the discount curve and spreads vary. attempts may be
    // null when the count is not wanted.
    auto creditCurve = [&](const TCurve *disc, const std::vector<double> &spreads, int *attempts) {
        return build_credit_spread_par_curve(&context, valueDate, disc, effectiveDate,
                                             spreads.data(), spreadDates.data(), recovery_rate,
                                             verbose, attempts);
    };
    int baseAttempts = 0;
    ZelcdsCurvePtr H(creditCurve(Z.get(), baseSpreads, &baseAttempts));
    reportCurve(H.get(), "spreadcurve", verbose);
    // Spreads move while the discount curve stays at Z, which isolates the credit sensitivity.
    ZelcdsCurvePtr Hcs01(creditCurve(Z.get(), cs01Spreads, nullptr));
    reportCurve(Hcs01.get(), "spreadcurve_cs01", verbose);
    // The spreads stay put but the credit curve is bootstrapped again on the bumped rates, so the
    // DV01 includes the effect of recalibration, not just of new discount factors.
    ZelcdsCurvePtr Hdv01(creditCurve(Zbumped.get(), baseSpreads, nullptr));
    reportCurve(Hdv01.get(), "spreadcurve_dv01", verbose);
    // A scenario whose spreads are H's to the bit is H, when building H printed
    // and logged nothing that building it again would repeat.
    const bool baseReusable = H != nullptr && baseAttempts == 1 && verbose == 0;

    // The coupon arrives in basis points: 100 becomes 0.01.
    const double couponRate = coupon / 10000.0;
    // Any nonzero flag means bought protection. With s = -1 an entry of the form -P * N * s is P *
    // N; for sold protection it is -P * N.
    const double s = is_buy_protection != 0 ? -1.0 : 1.0;
    const double N = notional;

    // Takes the end date before the start date, the reverse of the usual reading order. cpn is a
    // fraction, not basis points; clean 0 asks for the dirty price and 1 for the clean one.
    auto price = [&](const TCurve *disc, const TCurve *credit, TDate endDate, TDate startDate,
                     double cpn, int clean) {
        return calculate_cds_price(&context, valueDate, endDate, disc, credit, startDate,
                                   recovery_rate, cpn, clean, verbose);
    };
    const double P = price(Z.get(), H.get(), maturityDate, accrualStartDate, couponRate, 0);
    const double Pclean = price(Z.get(), H.get(), maturityDate, accrualStartDate, couponRate, 1);
    const double Pcs01 = price(Z.get(), Hcs01.get(), maturityDate, accrualStartDate, couponRate, 0);
    const double Pdv01 =
        price(Zbumped.get(), Hdv01.get(), maturityDate, accrualStartDate, couponRate, 0);

    // Order: dirty value, clean value, accrued, CS01, DV01; the elapsed ticks are appended at the
    // end of the run. For bought protection with N = 10,000,000, P = 0.02 and Pcs01 = 0.0205, the
    // dirty value is 200,000 and the CS01 is (0.02 - 0.0205) * N * -1 = 5,000.
    std::vector<double> headline = {-P * N * s, -Pclean * N * s, (Pclean - P) * N,
                                    (P - Pcs01) * N * s, (P - Pdv01) * N * s};

    // For each spread date, the price effect of one basis point of coupon on a contract running
    // from the value date to that date.
    std::vector<double> strip;
    strip.reserve(spreadDates.size());
    for (TDate d : spreadDates) {
        // Coupons of 100 and 101 basis points on the same curves. The notional is not applied, so
        // the strip is per unit of notional, unlike the headline figures.
        const double q100 = price(Z.get(), H.get(), d, valueDate, 0.01, 0);
        const double q101 = price(Z.get(), H.get(), d, valueDate, 0.0101, 0);
        strip.push_back((q100 - q101) * s);
    }

    const std::vector<const char *> rollTenors = cStrings(roll_tenors);
    const int rollCount = static_cast<int>(rollTenors.size());
    // Roll dates are counted from the contract's maturity, one per tenor. A null result does not
    // stop the run: the scenario rows are then filled with NaN.
    ZelcdsSafePtr<TDate> rollDates(
        calculate_cds_roll_dates(maturityDate, rollTenors.data(), rollCount));

    Result result;
    // Three fixed rows come first (headline, strip, par spreads), then one row per shift in the
    // order given.
    result.reserve(3 + scenario_shifts.size());
    std::vector<std::vector<double>> scenarios;
    scenarios.reserve(scenario_shifts.size());
    for (double shift : scenario_shifts) {
        std::vector<double> scenarioSpreads;
        scenarioSpreads.reserve(spread_rates.size());
        // The shift is a percentage of each spread, not an absolute move: a shift of 10 takes 0.02
        // to 0.022. A shift of 0 gives back the same bits for finite spreads, which is what lets H
        // be reused.
        for (double v : spread_rates) scenarioSpreads.push_back(v * shift / 100 + v);
        ZelcdsCurvePtr built;
        // Hk only borrows, from H or from built. built is declared inside the loop body so that a
        // scenario's curve lives until its last price and is freed before the next shift.
        const TCurve *Hk = H.get();
        if (!baseReusable || !sameBits(scenarioSpreads, baseSpreads)) {
            built.reset(creditCurve(Z.get(), scenarioSpreads, nullptr));
            Hk = built.get();
        }
        std::vector<double> values;
        values.reserve(rollTenors.size());
        for (int j = 0; j < rollCount; ++j) {
            // Tested per tenor rather than once, so the row keeps one entry for each roll tenor
            // even when there are no dates.
            if (!rollDates) {
                values.push_back(kNaN);
                continue;
            }
            // Only the maturity and the spreads change in a scenario: accrual start, coupon and
            // discount curve are the contract's own, and the price is clean.
            const double pk =
                price(Z.get(), Hk, rollDates.get()[j], accrualStartDate, couponRate, 1);
            values.push_back(-pk * N * s);
        }
        scenarios.push_back(std::move(values));
    }

    // Computed on the base curves, one value per tenor. On failure the row below keeps its full
    // length and its NaNs.
    ZelcdsSafePtr<double> parSpreads(calculate_cds_par_spread(
        &context, valueDate, maturityDate, Z.get(), H.get(), accrualStartDate, recovery_rate,
        couponRate, 1, verbose, parSpreadTenors.data(), static_cast<int>(parSpreadTenors.size())));
    std::vector<double> parSpreadValues(parSpreadTenors.size(), kNaN);
    if (parSpreads) {
        for (size_t i = 0; i < parSpreadValues.size(); ++i)
            parSpreadValues[i] = parSpreads.get()[i];
    }

    // Read after the last calculation so that it covers the whole run, and before headline is
    // moved into the result.
    headline.push_back(elapsedTicks(t0));
    result.push_back(std::move(headline));
    result.push_back(std::move(strip));
    result.push_back(std::move(parSpreadValues));
    for (auto &v : scenarios) result.push_back(std::move(v));
    // Text goes out through both iostream and C stdio, so both are flushed before control returns
    // to the caller.
    std::cout.flush();
    std::fflush(stdout);
    return result;
}

}  // namespace

std::vector<std::vector<double>> cds_all_in_one(
    std::string trade_date, std::string effective_date, std::string maturity_date,
    std::string value_date, std::string accrual_start_date, double recovery_rate, double coupon,
    double notional, int is_buy_protection, std::vector<double> swap_rates,
    std::vector<std::string> par_spread_tenors, std::vector<std::string> swap_dates,
    std::vector<double> spread_rates, std::vector<std::string> /*reserved_strings*/,
    std::vector<std::string> roll_tenors, std::vector<std::string> spread_dates,
    std::vector<double> scenario_shifts, int verbose) {
    static const char function[] = "cds_all_in_one";
    // These checks must come before singleNameRun, which passes the lists on as bare pointers and
    // does not test their lengths itself.
    requireLength(function, "swap_rates", swap_rates.size(), kNumRates);
    requireLength(function, "swap_dates", swap_dates.size(), kNumRates);
    requireLength(function, "spread_rates", spread_rates.size(), kNumSpreads);
    requireLength(function, "spread_dates", spread_dates.size(), kNumSpreads);
    requireRecovery(function, "recovery_rate", recovery_rate);
    return singleNameRun(trade_date, effective_date, maturity_date, value_date, accrual_start_date,
                         recovery_rate, coupon, notional, is_buy_protection, swap_rates,
                         par_spread_tenors, &swap_dates, spread_rates, roll_tenors, spread_dates,
                         scenario_shifts, verbose);
}

// Same run as cds_all_in_one, but the null passed for the dates makes singleNameRun count the
// standard ladder from the value date.
std::vector<std::vector<double>> cds_all_in_one_exclude_ir_tenor_dates(
    std::string trade_date, std::string effective_date, std::string maturity_date,
    std::string value_date, std::string accrual_start_date, double recovery_rate, double coupon,
    double notional, int is_buy_protection, std::vector<double> swap_rates,
    std::vector<std::string> par_spread_tenors, std::vector<double> spread_rates,
    std::vector<std::string> /*reserved_strings*/, std::vector<std::string> roll_tenors,
    std::vector<std::string> spread_dates, std::vector<double> scenario_shifts, int verbose) {
    static const char function[] = "cds_all_in_one_exclude_ir_tenor_dates";
    requireLength(function, "swap_rates", swap_rates.size(), kNumRates);
    requireLength(function, "spread_rates", spread_rates.size(), kNumSpreads);
    requireLength(function, "spread_dates", spread_dates.size(), kNumSpreads);
    requireRecovery(function, "recovery_rate", recovery_rate);
    return singleNameRun(trade_date, effective_date, maturity_date, value_date, accrual_start_date,
                         recovery_rate, coupon, notional, is_buy_protection, swap_rates,
                         par_spread_tenors, nullptr, spread_rates, roll_tenors, spread_dates,
                         scenario_shifts, verbose);
}

// Prices the same contract once per constituent, each on its own credit curve and recovery but all
// on one zero curve. Parameters whose names are commented out are accepted and not read, so values
// have the sign singleNameRun gives with s = 1.
std::vector<std::vector<double>> cds_index_all_in_one(
    std::string trade_date, std::string effective_date, std::string maturity_date,
    std::string value_date, std::string accrual_start_date, std::vector<double> recovery_rates,
    double coupon, double notional, int /*is_buy_protection*/, std::vector<double> swap_rates,
    std::vector<std::string> /*par_spread_tenors*/, std::vector<std::string> swap_dates,
    std::vector<std::vector<double>> constituent_spreads,
    std::vector<std::string> /*reserved_strings*/, std::vector<std::string> /*roll_tenors*/,
    std::vector<std::string> spread_dates, std::vector<double> /*scenario_shifts*/, int verbose) {
    static const char function[] = "cds_index_all_in_one";
    requireLength(function, "swap_rates", swap_rates.size(), kNumRates);
    requireLength(function, "swap_dates", swap_dates.size(), kNumRates);
    requireLength(function, "spread_dates", spread_dates.size(), kNumSpreads);
    // Checked before the loop below, which reads recovery_rates[i] for every constituent. Surplus
    // recoveries are ignored.
    requireLength(function, "recovery_rates", recovery_rates.size(), constituent_spreads.size(),
                  " (one per constituent)");
    // All constituents are checked before the first curve is built, so a bad last one is refused
    // before any pricing or output. The index in the message tells which one it was.
    for (size_t i = 0; i < constituent_spreads.size(); ++i) {
        const std::string name = "constituent_spreads[" + std::to_string(i) + "]";
        requireLength(function, name.c_str(), constituent_spreads[i].size(), kNumSpreads);
        requireRecovery(function, "recovery_rates[" + std::to_string(i) + "]", recovery_rates[i]);
    }

    const clock_t t0 = std::clock();
    const ContractDates dates(trade_date, effective_date, maturity_date, accrual_start_date,
                              value_date, verbose);
    const TDate effectiveDate = dates.effective, maturityDate = dates.maturity,
                accrualStartDate = dates.accrualStart, valueDate = dates.value;

    const std::vector<TDate> rateDates = parseDates(swap_dates);
    AppRunContext context;
    ZelcdsCurvePtr Z(
        BuildExampleZeroCurve(&context, valueDate, swap_rates.data(), rateDates.data(), verbose));
    const std::vector<TDate> spreadDates = parseDates(spread_dates);

    const double couponRate = coupon / 10000.0;
    const double N = notional;
    std::vector<double> perConstituent;
    // Three entries per constituent, so those of constituent i start at 3 * i: dirty, clean,
    // accrued.
    perConstituent.reserve(3 * constituent_spreads.size());
    // Plain sums with no weights, as each constituent is priced on the full notional. With N =
    // 1,000,000 and prices 0.01 and 0.03, the dirty values are -10,000 and -30,000 and the total
    // is -40,000. One NaN constituent makes the totals NaN.
    double totalDirty = 0.0, totalClean = 0.0, totalAccrued = 0.0;
    for (size_t i = 0; i < constituent_spreads.size(); ++i) {
        const double recovery = recovery_rates[i];
        // Freed at the end of each pass, so only one constituent's credit curve is held at a time.
        ZelcdsCurvePtr Hi(build_credit_spread_par_curve(
            &context, valueDate, Z.get(), effectiveDate, constituent_spreads[i].data(),
            spreadDates.data(), recovery, verbose, nullptr));
        const double P = calculate_cds_price(&context, valueDate, maturityDate, Z.get(), Hi.get(),
                                             accrualStartDate, recovery, couponRate, 0, verbose);
        const double Pclean =
            calculate_cds_price(&context, valueDate, maturityDate, Z.get(), Hi.get(),
                                accrualStartDate, recovery, couponRate, 1, verbose);
        // accrued equals dirty - clean up to rounding, since -P * N + Pclean * N is (Pclean - P) *
        // N.
        const double dirty = -P * N, clean = -Pclean * N, accrued = (Pclean - P) * N;
        perConstituent.push_back(dirty);
        perConstituent.push_back(clean);
        perConstituent.push_back(accrued);
        totalDirty += dirty;
        totalClean += clean;
        totalAccrued += accrued;
    }
    const double elapsed = elapsedTicks(t0);
    Result result;
    result.push_back(std::move(perConstituent));
    // The second row holds the totals in the same order as a constituent's entries, followed by
    // the elapsed ticks.
    result.push_back({totalDirty, totalClean, totalAccrued, elapsed});
    std::cout.flush();
    std::fflush(stdout);
    return result;
}

// The coupon is handed on as received, without the division by 10000 that the other runs apply.
int compute_nurv_upfront(double coupon) { return compute_upfront_example(coupon, 0); }
