// golden.cpp -- running, writing and reading the golden corpus.
#include "tests/golden/golden.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "app/creditcurve.h"
#include "app/pricing.h"
#include "app/upfront_example.h"
#include "app/zerocurve.h"
#include "facade/risk.h"
#include "nurv/busday.h"
#include "nurv/cdsbootstrap.h"
#include "nurv/cdsprice.h"
#include "nurv/contingentleg.h"
#include "nurv/cxdatelist.h"
#include "nurv/datelist.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/feeleg.h"
#include "nurv/intervals.h"
#include "nurv/memfile.h"
#include "nurv/swapdates.h"
#include "nurv/tcurve.h"
#include "nurv/upfront.h"
#include "nurv/zcmoney.h"

namespace golden {

// This and the next three builders pair a type letter with the one vector that belongs to it.
// writeFields picks the vector by that letter, so a mismatch would write an empty field.
Value texts(std::vector<std::string> v) {
    Value x;
    x.type = 's';
    x.s = std::move(v);
    return x;
}
Value doubles(std::vector<double> v) {
    Value x;
    x.type = 'd';
    x.d = std::move(v);
    return x;
}
Value ints(std::vector<long long> v) {
    Value x;
    x.type = 'i';
    x.i = std::move(v);
    return x;
}
Value nested(std::vector<std::vector<double>> v) {
    Value x;
    // Capital D marks a list of groups, as against the flat list under small d.
    x.type = 'D';
    x.dd = std::move(v);
    return x;
}

// Searches in order, so the first of two fields with the same name wins. The returned reference
// points into the given fields and is valid only while they stay unchanged.
const Value &field(const Fields &fields, const std::string &name) {
    for (const auto &f : fields)
        if (f.first == name) return f.second;
    throw std::runtime_error("golden: no field " + name);
}

// Copying the bytes keeps what a decimal print or == would lose: 0.0 and -0.0 get different bits,
// and a NaN can be compared with itself. fromBits is the inverse.
uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

static double fromBits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// True for any text other than "library", even for a kind that run would reject.
bool isModuleKind(const std::string &kind) { return kind != "library"; }

// --- process set-up and printed text ----------------------------------------

static time_t fixedClock() { return 1798000000; }

// Call this before running cases. With an empty logDir the variable ZELCDS_LOG_FILE is left as the
// environment has it.
void setUpProcess(const std::string &logDir) {
    if (!logDir.empty()) {
        const std::string logFile = logDir + "/golden_error.log";
        setenv("ZELCDS_LOG_FILE", logFile.c_str(), 1);
    }
    // tzset makes the C library take up the new zone, so local times formatted from the fixed
    // clock read the same on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    ZelcdsErrLogOn();
    ZelcdsErrEnableMsgRecord();
}

// Each case starts with an empty ring and gets one time header at its first
// message, so its report does not depend on the cases before it.
static void startCase() {
    ZelcdsErrResetMsgRecord();
    ZelcdsErrLogSetClock(fixedClock);
}

// Pointer addresses differ from run to run.
static std::string maskAddresses(const std::string &text) {
    // Turns "at 0x7ffe12, end" into "at 0x?, end". A "0x" with no hex digit after it is copied
    // unchanged, and the masked text no longer depends on how many digits the address had.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() &&
            std::isxdigit((unsigned char)text[i + 2])) {
            out += "0x?";
            i += 2;
            while (i < text.size() && std::isxdigit((unsigned char)text[i])) ++i;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Redirects descriptor 1 itself, so text from both printf and std::cout is caught. The restoring
// steps run only once f returns normally, which is why runSingleName and runIndex catch exceptions
// inside their callbacks. The redirection affects the whole process, so other threads must not
// print meanwhile.
static std::string capture(const std::function<void()> &f) {
    // Text still buffered from before the call has to leave now, or it would land in the temporary
    // file and be taken for output of this case.
    std::cout.flush();
    std::fflush(stdout);
    FILE *tmp = std::tmpfile();
    if (tmp == nullptr) throw std::runtime_error("golden: no temporary file");
    // Keeps a second descriptor for the real standard output, the only way back after dup2
    // replaces descriptor 1.
    const int saved = dup(1);
    dup2(fileno(tmp), 1);
    f();
    // Both buffers must be emptied while descriptor 1 still points at the temporary file; after
    // the switch back their text would go to the real output and be missing from the case.
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // The duplicated descriptor shares its file position with tmp, so after the writes the
    // position is at the end and reading must start over.
    std::rewind(tmp);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
    std::fclose(tmp);
    return maskAddresses(text);
}

// --- the kinds --------------------------------------------------------------

static const std::string &str(const Case &c, const char *name) {
    // The accessors from here to nums do not look at the type letter. A field of another type has
    // an empty vector here, so the single-value forms throw std::out_of_range from at(0), while
    // the list forms return an empty list.
    return field(c.inputs, name).s.at(0);
}
static const std::vector<std::string> &strs(const Case &c, const char *name) {
    return field(c.inputs, name).s;
}
static double dbl(const Case &c, const char *name) { return field(c.inputs, name).d.at(0); }
static const std::vector<double> &dbls(const Case &c, const char *name) {
    return field(c.inputs, name).d;
}
static long long num(const Case &c, const char *name) { return field(c.inputs, name).i.at(0); }
static const std::vector<long long> &nums(const Case &c, const char *name) {
    return field(c.inputs, name).i;
}

// Drops the clock-ticks entry, the one entry that differs between runs.
static void rowsOut(Fields &out, const std::vector<std::vector<double>> &rows, size_t clockRow,
                    size_t clockIndex) {
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<double> row = rows[r];
        // Works on a copy of the row, so the caller's rows stay whole. With clockRow 0 and
        // clockIndex 5, a row 0 of eight values is recorded with seven, and later values move up
        // one place. A row too short to have that entry is recorded as it is.
        if (r == clockRow && clockIndex < row.size()) row.erase(row.begin() + clockIndex);
        out.push_back({"row" + std::to_string(r), doubles(row)});
    }
}

// The two kinds differ in one input: swap_dates is read only when withSwapDates is true, so cases
// of the other kind need not carry it. An exception becomes an output field, which makes a failing
// call a result that can be compared like any other.
static void runSingleName(Case &c, bool withSwapDates) {
    std::vector<std::vector<double>> rows;
    std::string error;
    c.printed = capture([&] {
        try {
            if (withSwapDates) {
                rows = cds_all_in_one(
                    str(c, "trade_date"), str(c, "effective_date"), str(c, "maturity_date"),
                    str(c, "value_date"), str(c, "accrual_start_date"), dbl(c, "recovery_rate"),
                    dbl(c, "coupon"), dbl(c, "notional"), (int)num(c, "is_buy_protection"),
                    dbls(c, "swap_rates"), strs(c, "par_spread_tenors"), strs(c, "swap_dates"),
                    dbls(c, "spread_rates"), strs(c, "reserved_strings"), strs(c, "roll_tenors"),
                    strs(c, "spread_dates"), dbls(c, "scenario_shifts"), (int)num(c, "verbose"));
            } else {
                // Same argument order as above with swap_dates left out.
                rows = cds_all_in_one_exclude_ir_tenor_dates(
                    str(c, "trade_date"), str(c, "effective_date"), str(c, "maturity_date"),
                    str(c, "value_date"), str(c, "accrual_start_date"), dbl(c, "recovery_rate"),
                    dbl(c, "coupon"), dbl(c, "notional"), (int)num(c, "is_buy_protection"),
                    dbls(c, "swap_rates"), strs(c, "par_spread_tenors"), dbls(c, "spread_rates"),
                    strs(c, "reserved_strings"), strs(c, "roll_tenors"), strs(c, "spread_dates"),
                    dbls(c, "scenario_shifts"), (int)num(c, "verbose"));
            }
        } catch (const std::exception &e) {
            error = e.what();
        }
    });
    // After an exception rows is still empty, so the case holds the message and no row fields.
    if (!error.empty()) c.outputs.push_back({"exception", texts({error})});
    rowsOut(c.outputs, rows, 0, 5);
}

// Unlike the single-name form, this takes a list of recovery rates and a nested list of spreads.
// It has no accessor for the nested type, so it goes through field directly.
static void runIndex(Case &c) {
    std::vector<std::vector<double>> rows;
    std::string error;
    c.printed = capture([&] {
        try {
            rows = cds_index_all_in_one(
                str(c, "trade_date"), str(c, "effective_date"), str(c, "maturity_date"),
                str(c, "value_date"), str(c, "accrual_start_date"), dbls(c, "recovery_rates"),
                dbl(c, "coupon"), dbl(c, "notional"), (int)num(c, "is_buy_protection"),
                dbls(c, "swap_rates"), strs(c, "par_spread_tenors"), strs(c, "swap_dates"),
                field(c.inputs, "constituent_spreads").dd, strs(c, "reserved_strings"),
                strs(c, "roll_tenors"), strs(c, "spread_dates"), dbls(c, "scenario_shifts"),
                (int)num(c, "verbose"));
        } catch (const std::exception &e) {
            error = e.what();
        }
    });
    if (!error.empty()) c.outputs.push_back({"exception", texts({error})});
    // Here the ticks are entry 3 of row 1, where the single-name result has them at entry 5 of row
    // 0.
    rowsOut(c.outputs, rows, 1, 3);
}

// The coupon is the only input this kind reads, and the status is its only output besides the
// printed text.
static void runUpfront(Case &c) {
    int status = 0;
    c.printed = capture([&] { status = compute_nurv_upfront(dbl(c, "coupon")); });
    c.outputs.push_back({"status", ints({status})});
}

// --- the library battery ----------------------------------------------------

static void curveOut(Fields &out, const std::string &p, const TCurve *curve) {
    // A missing curve is recorded as a field of its own, so a curve that stops or starts being
    // built shows up as a difference in the corpus.
    if (curve == nullptr) {
        out.push_back({p + ".null", ints({1})});
        return;
    }
    std::vector<long long> dates;
    std::vector<double> rates;
    for (int i = 0; i < curve->fNumItems; ++i) {
        dates.push_back(curve->fArray[i].fDate);
        rates.push_back(curve->fArray[i].fRate);
    }
    out.push_back({p + ".header", ints({curve->fValueDate, curve->fNumItems, curve->fDayCount})});
    out.push_back({p + ".basis", doubles({curve->fRateBasis})});
    out.push_back({p + ".dates", ints(dates)});
    out.push_back({p + ".rates", doubles(rates)});
}

static void probesOut(Fields &out, const std::string &p, const TCurve *curve,
                      const std::vector<TDate> &probes) {
    // Nothing is recorded for a null curve here, because curveOut has already noted it under the
    // same prefix.
    if (curve == nullptr) return;
    std::vector<double> zero, df, fwd;
    for (size_t k = 0; k < probes.size(); ++k) {
        zero.push_back(ZelcdsZeroRate(curve, probes[k]));
        df.push_back(ZelcdsZeroDiscountFactor(curve, probes[k]));
        // Each forward factor spans two neighbouring probes, so n probes give n - 1 values. The
        // probes are used in list order and need not ascend; a pair may run from a later date to
        // an earlier one.
        if (k > 0) fwd.push_back(ZelcdsForwardDiscountFactor(curve, probes[k - 1], probes[k]));
    }
    out.push_back({p + ".zeroRate", doubles(zero)});
    out.push_back({p + ".discount", doubles(df)});
    out.push_back({p + ".forward", doubles(fwd)});
}

static void datesOut(Fields &out, const std::string &name, const TDateList *dl) {
    if (dl == nullptr) {
        out.push_back({name + ".null", ints({1})});
        return;
    }
    out.push_back({name, ints(std::vector<long long>(dl->fArray, dl->fArray + dl->fNumItems))});
}

// One set of fee-leg conventions as texts and codes. The name becomes part of the output field
// names, so it must be unique among the sets and contain no blanks.
struct LegTerms {
    const char *name;
    int payAccOnDefault;
    const char *interval;
    const char *stub;
    int dcc;
    int badDay;
};

// Builds the discount curve Z, then the credit curve H from it, and feeds both to the leg, price,
// par-spread and upfront calls. Results are added in call order, and that order is the order in
// the corpus. The inputs must hold at least 15 rates and rate dates and at least 8 spreads and
// spread dates, since the calls below receive bare pointers or fixed indexes.
static void runLibrary(Case &c) {
    c.printed = capture([&] {
        Fields &out = c.outputs;
        const TDate today = (TDate)num(c, "value_date");
        const TDate effective = (TDate)num(c, "effective_date");
        const TDate accrualStart = (TDate)num(c, "accrual_start_date");
        const TDate maturity = (TDate)num(c, "maturity_date");
        const double recovery = dbl(c, "recovery_rate");
        const double coupon = dbl(c, "coupon_rate");
        const std::vector<double> &rates = dbls(c, "rates");
        const std::vector<double> &spreads = dbls(c, "spreads");
        // The corpus stores integers as long long, so the dates are copied into TDate vectors
        // whose data() the library calls can take.
        std::vector<TDate> rateDates, spreadDates;
        for (long long d : nums(c, "rate_dates")) rateDates.push_back((TDate)d);
        for (long long d : nums(c, "spread_dates")) spreadDates.push_back((TDate)d);

        ZelcdsCurvePtr Z(BuildExampleZeroCurve(today, rates.data(), rateDates.data(), 0));
        curveOut(out, "zero", Z.get());
        // Fixed distances from today come first, then the curve's own dates, so both points on the
        // nodes and points chosen without regard to them are probed.
        std::vector<TDate> probes = {today,        today + 1,   today + 2,    today + 30,
                                     today + 200,  today + 365, today + 1000, today + 2500,
                                     today + 3650, today + 7300};
        probes.insert(probes.end(), rateDates.begin(), rateDates.end());
        probesOut(out, "zero", Z.get(), probes);

        // Pairs by position with the first 15 rates. The curve is built from the same rates as Z,
        // but from tenor names in place of the dates given in the case.
        static const char *const kTenors[15] = {"1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y",
                                                "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"};
        ZelcdsCurvePtr Ztenor(build_zero_interest_rate_curve(today, rates.data(), kTenors, 0));
        curveOut(out, "zeroTenors", Ztenor.get());

        // The curve engine under other conventions: semi-annual 30E/360 fixed
        // leg, ACT/365F deposits, following.
        ZelcdsCurvePtr Zalt(ZelcdsBuildIRZeroCurve(today + 2, "MMMMMMSSSSSSSSS", rateDates.data(),
                                                   rates.data(), 15, DCC_ACTUAL_365F, 2, 4,
                                                   DCC_30E_360, DCC_ACTUAL_360, "NONE"));
        curveOut(out, "zeroAlt", Zalt.get());
        probesOut(out, "zeroAlt", Zalt.get(), probes);

        ZelcdsCurvePtr H(build_credit_spread_par_curve(today, Z.get(), effective, spreads.data(),
                                                       spreadDates.data(), recovery, 0));
        curveOut(out, "credit", H.get());
        // The fixed probes end at today + 5000 and the spread dates follow, so the list as a whole
        // is not in date order.
        std::vector<TDate> creditProbes = {today, today + 1, today + 91, today + 400, today + 5000};
        creditProbes.insert(creditProbes.end(), spreadDates.begin(), spreadDates.end());
        probesOut(out, "credit", H.get(), creditProbes);

        // One day after today; the leg, price and par-spread calls below share this date.
        const TDate stepin = today + 1;
        // Settlement is three calendar days on before adjustment: today 150000 gives 150003, which
        // is then passed through convention 'M' with the "None" calendar. All pricing below uses
        // the result.
        TDateInterval threeDays = {3, 'D', 0};
        TDate cashSettle = -1;
        ZelcdsDateFwdThenAdjust(today, &threeDays, 'M', "None", &cashSettle);

        // Each set varies interval, stub, day count and bad-day rule together, and "alt" also
        // switches off payment of accrued on default. All sets run against all contracts below, so
        // a row added here adds fields for five contracts.
        const LegTerms terms[] = {{"std", 1, "Q", "F/S", DCC_ACTUAL_360, 'F'},
                                  {"alt", 0, "6M", "B/L", DCC_ACTUAL_365F, 'M'},
                                  {"frontLong", 1, "1M", "F/L", DCC_30_360, 'P'}};

        // Selected tenors under other fee-leg terms.
        {
            // Flags by position in the spread list: tenors 1, 3, 4 and 7, counted from zero, are
            // switched on. The array needs as many entries as the count 8 passed below.
            const int includes[8] = {0, 1, 0, 1, 1, 0, 0, 1};
            TDateInterval interval;
            TStubMethod stub;
            ZelcdsStringToDateInterval("6M", "golden", &interval);
            ZelcdsStringToStubMethod("B/L", &stub);
            ZelcdsCurvePtr Hsel(
                ZelcdsCleanSpreadCurve(today, Z.get(), effective, stepin, cashSettle, 8,
                                       spreadDates.data(), spreads.data(), includes, recovery, 0,
                                       &interval, DCC_ACTUAL_365F, stub, 'M', "None"));
            curveOut(out, "creditSelected", Hsel.get());
            // Passes null for both the include flags and the interval, which covers those argument
            // forms. It also starts at the accrual date and halves the recovery rate, while stub
            // still holds the B/L parsed above.
            ZelcdsCurvePtr Hnull(
                ZelcdsCleanSpreadCurve(today, Z.get(), accrualStart, stepin, cashSettle, 8,
                                       spreadDates.data(), spreads.data(), nullptr, recovery * 0.5,
                                       1, nullptr, DCC_ACTUAL_360, stub, 'F', "NO_WEEKENDS"));
            curveOut(out, "creditAll", Hnull.get());
        }

        struct Contract {
            const char *name;
            TDate start, end;
        };
        // The set covers the edges: "forward" starts 45 days after today, and "expired" ends
        // today, one day before stepin. "spot3" and "long" end on spread dates, so they reach
        // indexes 3 and 7 of that list.
        const Contract contracts[] = {{"trade", accrualStart, maturity},
                                      {"spot3", today, spreadDates[3]},
                                      {"forward", today + 45, maturity + 31},
                                      {"expired", accrualStart, today},
                                      {"long", effective, spreadDates[7]}};
        for (const Contract &k : contracts) {
            const std::string p = std::string("leg.") + k.name;
            ZelcdsDateListPtr timeLine(ZelcdsRiskyTimeLine(k.start, k.end, Z.get(), H.get()));
            datesOut(out, p + ".timeLine", timeLine.get());
            for (const LegTerms &t : terms) {
                const std::string q = p + "." + t.name;
                TDateInterval interval;
                TStubMethod stub;
                // Parsed outside the fee block because ZelcdsCdsPrice further down uses the same
                // interval and stub.
                ZelcdsStringToDateInterval(t.interval, "golden", &interval);
                ZelcdsStringToStubMethod(t.stub, &stub);
                ZelcdsFeeLegPtr fee(ZelcdsCdsFeeLegMake(k.start, k.end, t.payAccOnDefault,
                                                        &interval, stub, 1.0, coupon, t.dcc,
                                                        t.badDay, "None"));
                // A leg that cannot be made is itself a result. The price calls below still run,
                // as they take the contract terms and not this leg.
                if (!fee) {
                    out.push_back({q + ".fee.null", ints({1})});
                } else {
                    std::vector<long long> dates;
                    // Flattens the periods into triples of start, end and pay date, so two periods
                    // give six numbers: start0, end0, pay0, start1, end1, pay1.
                    for (int i = 0; i < fee->nbDates; ++i) {
                        dates.push_back(fee->startDates[i]);
                        dates.push_back(fee->endDates[i]);
                        dates.push_back(fee->payDates[i]);
                    }
                    out.push_back({q + ".fee.dates", ints(dates)});
                    // Set to zero so that a call that fails without writing its result still
                    // leaves a fixed number to record; the status field tells the two apart.
                    double dirty = 0, clean = 0, ai = 0;
                    const int s1 = ZelcdsFeeLegPV(fee.get(), today, stepin, cashSettle, Z.get(),
                                                  H.get(), 0, &dirty);
                    const int s2 = ZelcdsFeeLegPV(fee.get(), today, stepin, cashSettle, Z.get(),
                                                  H.get(), 1, &clean);
                    const int s3 = FeeLegAI(fee.get(), stepin, &ai);
                    out.push_back({q + ".fee.status", ints({s1, s2, s3})});
                    out.push_back({q + ".fee.pv", doubles({dirty, clean, ai})});
                }
                double price[2] = {0, 0};
                int ps[2];
                // The loop value serves both as the flag passed to the pricer and as the index, so
                // element 0 is the result for flag 0 and element 1 for flag 1.
                for (int clean = 0; clean < 2; ++clean)
                    ps[clean] =
                        ZelcdsCdsPrice(today, cashSettle, stepin, k.start, k.end, coupon,
                                       t.payAccOnDefault, &interval, stub, t.dcc, t.badDay, "None",
                                       Z.get(), H.get(), recovery, clean, &price[clean]);
                out.push_back({q + ".price.status", ints({ps[0], ps[1]})});
                out.push_back({q + ".price", doubles({price[0], price[1]})});
            }
            // Computed once per contract, outside the terms loop, because the call takes none of
            // the fee-leg terms. The start is moved up to stepin if earlier: "spot3" starts at
            // today + 1. For "expired" that puts the start after the end, and the status records
            // how the call answers.
            double contingent = 0;
            const int cs =
                ZelcdsCdsContingentLegPV(today, cashSettle, std::max(k.start, stepin), k.end, 1.0,
                                         Z.get(), H.get(), recovery, &contingent);
            out.push_back({p + ".contingent.status", ints({cs})});
            out.push_back({p + ".contingent", doubles({contingent})});
        }

        {
            TDateInterval interval;
            TStubMethod stub;
            ZelcdsStringToDateInterval("Q", "golden", &interval);
            ZelcdsStringToStubMethod("F/S", &stub);
            // Sized to the spread dates because the call gets that count and a bare pointer to
            // write through. Zeros keep the record fixed if nothing is written.
            std::vector<double> par(spreadDates.size(), 0.0);
            const int st =
                ZelcdsCdsParSpreads(today, stepin, accrualStart, (int)spreadDates.size(),
                                    spreadDates.data(), 1, &interval, stub, DCC_ACTUAL_360, 'F',
                                    "None", Z.get(), H.get(), recovery, par.data());
            out.push_back({"parSpreads.status", ints({st})});
            out.push_back({"parSpreads", doubles(par)});

            // Uses a single spread, the sixth in the list, in place of the credit curve H. Results
            // are again indexed by the flag passed as clean.
            double charge[2] = {0, 0};
            int us[2];
            for (int clean = 0; clean < 2; ++clean)
                us[clean] = ZelcdsCdsoneUpfrontCharge(today, cashSettle, effective, stepin,
                                                      accrualStart, maturity, coupon, 1, &interval,
                                                      stub, DCC_ACTUAL_360, 'F', "None", Z.get(),
                                                      spreads[5], recovery, clean, &charge[clean]);
            out.push_back({"upfront.status", ints({us[0], us[1]})});
            out.push_back({"upfront", doubles({charge[0], charge[1]})});
        }

        out.push_back(
            {"app.price", doubles({calculate_cds_price(today, maturity, Z.get(), H.get(),
                                                       accrualStart, recovery, coupon, 0, 0),
                                   calculate_cds_price(today, maturity, Z.get(), H.get(),
                                                       accrualStart, recovery, coupon, 1, 0)})});
        static const char *const kParTenors[5] = {"6M", "1Y", "3Y", "5Y", "10Y"};
        // The holder owns the returned array. Its length is not returned, so the 5 in the call,
        // the size of kParTenors and the copy below must agree.
        ZelcdsSafePtr<double> par(calculate_cds_par_spread(today, maturity, Z.get(), H.get(),
                                                           accrualStart, recovery, coupon, 1, 0,
                                                           kParTenors, 5));
        if (par)
            out.push_back(
                {"app.parSpreads", doubles(std::vector<double>(par.get(), par.get() + 5))});
        else
            out.push_back({"app.parSpreads.null", ints({1})});
        // Offsets of zero, backward and forward from maturity. The count 4 appears again in the
        // call and in the copy and must change with this list.
        static const char *const kRolls[4] = {"0D", "-3M", "-1Y", "2Y"};
        ZelcdsSafePtr<TDate> rolls(calculate_cds_roll_dates(maturity, kRolls, 4));
        if (rolls)
            out.push_back(
                {"app.rollDates", ints(std::vector<long long>(rolls.get(), rolls.get() + 4))});
        // The coupon is scaled by 10000 for this call, so 0.01 is passed as 100.
        out.push_back({"app.upfrontCharge", doubles({CalcUpfrontCharge(Z.get(), coupon * 10000)})});
    });
}

// Replaces the outputs and printed text but leaves the inputs alone. A caller that wants to
// compare with the recorded results must keep a copy of the case first, since they are cleared
// even when the kind turns out to be unknown.
void run(Case &c) {
    c.outputs.clear();
    c.printed.clear();
    startCase();
    if (c.kind == "cds_all_in_one")
        runSingleName(c, true);
    else if (c.kind == "cds_all_in_one_exclude_ir_tenor_dates")
        runSingleName(c, false);
    else if (c.kind == "cds_index_all_in_one")
        runIndex(c);
    else if (c.kind == "compute_nurv_upfront")
        runUpfront(c);
    else if (c.kind == "library")
        runLibrary(c);
    else
        throw std::runtime_error("golden: unknown kind " + c.kind);
}

// --- text form --------------------------------------------------------------
//
//   case ID KIND
//   in NAME TYPE TOKEN...      (TYPE s, d, i or D; D groups end with "|")
//   out NAME TYPE TOKEN...
//   printed TOKEN
//   end
//
// Doubles are 16 hex digits of their bits; texts are percent-encoded, "%"
// alone being the empty text.

static std::string encode(const std::string &s) {
    // An empty text would leave no token at all and vanish from a list when read back, so it gets
    // the mark "%". This cannot be confused with a real percent sign, which is written "%25".
    if (s.empty()) return "%";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum must not be given a negative value and the shift below needs bytes
    // from 0 to 255.
    for (unsigned char ch : s) {
        if (std::isalnum(ch) || std::strchr("/_.+-:", ch) != nullptr) {
            out += (char)ch;
        } else {
            out += '%';
            // High half first, then low half: a blank, 0x20, becomes "%20", so "a b" is written as
            // "a%20b" and stays one token.
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

static std::string decode(const std::string &s) {
    if (s == "%") return "";
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Two characters must follow the percent sign for it to count as an escape: "%20" is
        // decoded, while a cut-off "%2" is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += (char)std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

static std::string hexBits(double x) {
    // Sixteen digits and the closing zero. Leading zeros are kept, so the width is the same for
    // every value; 1.0 gives 3ff0000000000000.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)bitsOf(x));
    return buf;
}

// Field names go out as they are, so they must not contain blanks. An empty list writes only tag,
// name and type, and reads back as an empty list.
static void writeFields(std::ostringstream &os, const char *tag, const Fields &fields) {
    for (const auto &f : fields) {
        const Value &v = f.second;
        os << tag << ' ' << f.first << ' ' << v.type;
        switch (v.type) {
            case 's':
                for (const auto &t : v.s) os << ' ' << encode(t);
                break;
            case 'd':
                for (double x : v.d) os << ' ' << hexBits(x);
                break;
            case 'i':
                for (long long x : v.i) os << ' ' << x;
                break;
            case 'D':
                for (const auto &g : v.dd) {
                    for (double x : g) os << ' ' << hexBits(x);
                    // The bar closes every group, the last one included, so an empty group
                    // survives as a lone "|" and the number of groups is kept.
                    os << " |";
                }
                break;
        }
        os << '\n';
    }
}

// Case order and field order are kept as given, so equal cases produce equal text. The id and kind
// are not encoded and must be single words.
std::string write(const std::vector<Case> &cases) {
    std::ostringstream os;
    // Starts with '#', which read skips.
    os << "# nurv golden corpus: see tests/golden/README.md\n";
    for (const Case &c : cases) {
        os << "case " << c.id << ' ' << c.kind << '\n';
        writeFields(os, "in", c.inputs);
        writeFields(os, "out", c.outputs);
        os << "printed " << encode(c.printed) << '\n';
        os << "end\n";
    }
    return os.str();
}

// Takes whatever remains of the line after the type, so the stream must already stand past tag,
// name and type.
static Value parseValue(char type, std::istringstream &is) {
    Value v;
    v.type = type;
    std::string tok;
    std::vector<double> group;
    while (is >> tok) {
        switch (type) {
            case 's':
                v.s.push_back(decode(tok));
                break;
            case 'd':
                // Goes through the bit pattern and not a decimal number, so the value read is
                // exactly the one that hexBits wrote.
                v.d.push_back(fromBits(std::strtoull(tok.c_str(), nullptr, 16)));
                break;
            case 'i':
                v.i.push_back(std::strtoll(tok.c_str(), nullptr, 10));
                break;
            case 'D':
                // A group is stored only when its bar is reached; clearing it afterwards keeps its
                // numbers out of the next group.
                if (tok == "|") {
                    v.dd.push_back(group);
                    group.clear();
                } else {
                    group.push_back(fromBits(std::strtoull(tok.c_str(), nullptr, 16)));
                }
                break;
            default:
                throw std::runtime_error("golden: bad type");
        }
    }
    return v;
}

// Inverse of write, one line at a time, with the case being built held in current. It is added to
// the result only at its "end" line, so a case without one is not returned. An unknown tag stops
// the whole read with an exception.
std::vector<Case> read(const std::string &text) {
    std::vector<Case> cases;
    std::istringstream lines(text);
    std::string line;
    Case current;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        std::string tag;
        is >> tag;
        if (tag == "case") {
            // Starts afresh, since current still holds the fields of the case before, which was
            // copied and not moved into the list.
            current = Case();
            is >> current.id >> current.kind;
        } else if (tag == "in" || tag == "out") {
            std::string name, type;
            is >> name >> type;
            // Only the first character of the type counts. If the type is missing, at(0) throws
            // instead of reading past the end.
            Value v = parseValue(type.at(0), is);
            (tag == "in" ? current.inputs : current.outputs).push_back({name, std::move(v)});
        } else if (tag == "printed") {
            // One token is enough, because encode writes blanks and line breaks as escapes, even
            // for printed text of many lines.
            std::string tok;
            is >> tok;
            current.printed = decode(tok);
        } else if (tag == "end") {
            cases.push_back(current);
        } else {
            throw std::runtime_error("golden: bad line " + line);
        }
    }
    return cases;
}

}  // namespace golden
