// fuzz_entry.cpp -- the three all-in-one runs (and the upfront example) fed
// whatever their arguments can hold: date texts, recoveries, rates, spreads,
// tenors and lists of any length.
//
// The arguments start from a market that prices and are then bent by the
// input, so that runs go deep as well as fail early.  A run refuses its
// arguments (std::invalid_argument) exactly when a list is shorter than it
// reads or a recovery is outside [0, 1]; otherwise it returns the layout it
// promises.
//
// Choices come from the end of the input; one read from 0xff bytes keeps the
// market as it is, so a run of 0xff bytes prices the example trade (the seeds
// market-0/1/2/3, one per entry point, differ only in the last byte).
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "facade/risk.h"
#include "fuzz_support.h"
#include "tests/example_market.h"

namespace {

// The example market file's dates as the all-in-one runs read them.
template <std::size_t N>
std::vector<std::string> ddmmyyyy(const example_market::Ymd (&dates)[N]) {
    std::vector<std::string> out;
    for (const auto &d : dates) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", d.day, d.month, d.year);
        out.push_back(text);
    }
    return out;
}

const std::vector<double> kRates(std::begin(example_market::kRates),
                                 std::end(example_market::kRates));
const std::vector<std::string> kRateDates = ddmmyyyy(example_market::kRateMaturities);
const std::vector<double> kSpreads(std::begin(example_market::kSpreads),
                                   std::end(example_market::kSpreads));
const std::vector<std::string> kSpreadDates = ddmmyyyy(example_market::kSpreadMaturities);
const std::vector<std::string> kTenors = {"1Y", "5Y", "-1Y", "0D", "3M", "6M", "10Y"};
const std::vector<double> kSpecial = {0.0,    -0.0,     1.0,       -1.0, 0.4,  1e-300, 1e308,
                                      -1e308, INFINITY, -INFINITY, NAN,  0.01, 100.0};

// A text: mostly a valid one from the market, sometimes with its characters bent.
std::string text(FuzzedDataProvider &in, const std::string &valid) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return in.ConsumeRandomLengthString(24);
        case 1: {
            std::string s = valid;
            if (!s.empty())
                s[in.ConsumeIntegralInRange<size_t>(0, s.size() - 1)] = in.ConsumeIntegral<char>();
            return s;
        }
        case 2:
            return valid + in.ConsumeRandomLengthString(8);
        default:
            return valid;
    }
}

double number(FuzzedDataProvider &in, double valid) {
    return nurvfuzz::bentNumber(in, valid, kSpecial);
}

using nurvfuzz::bentList;

std::vector<std::string> texts(FuzzedDataProvider &in, const std::vector<std::string> &valid) {
    return bentList(in, valid, [](FuzzedDataProvider &p, const std::string &v) { return text(p, v); });
}
std::vector<double> numbers(FuzzedDataProvider &in, const std::vector<double> &valid) {
    return bentList(in, valid, [](FuzzedDataProvider &p, double v) { return number(p, v); });
}
// Report lists: short ones, since each entry is a price or a curve.
std::vector<std::string> tenors(FuzzedDataProvider &in) {
    std::vector<std::string> out(in.ConsumeIntegralInRange<size_t>(0, 3));
    for (auto &t : out)
        t = text(in, kTenors[in.ConsumeIntegralInRange<size_t>(0, kTenors.size() - 1)]);
    return out;
}

bool inRange(double recovery) { return recovery >= 0.0 && recovery <= 1.0; }

void checkSingleName(const std::vector<std::vector<double>> &r, size_t nPar, size_t nRoll,
                     size_t nShifts, size_t nSpreadDates) {
    NURV_FUZZ_CHECK(r.size() == 3 + nShifts);
    NURV_FUZZ_CHECK(r[0].size() == 6 && r[1].size() == nSpreadDates && r[2].size() == nPar);
    for (size_t k = 3; k < r.size(); ++k) NURV_FUZZ_CHECK(r[k].size() == nRoll);
    NURV_FUZZ_CHECK(r[0][5] >= 0 && r[0][5] == std::floor(r[0][5]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    // The runs print their reports; a fuzzing log has no use for them.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int which = in.ConsumeIntegralInRange<int>(0, 3);
    if (which == 3) {
        // The upfront example takes only its coupon.
        const int status = compute_nurv_upfront(number(in, 100.0));
        NURV_FUZZ_CHECK(status == 0 || status == 1);
        return 0;
    }
    const std::string trade = text(in, "21/12/2026"), effective = text(in, "20/12/2026"),
                      maturity = text(in, "20/12/2031"), value = text(in, "21/12/2026"),
                      accrualStart = text(in, "20/12/2026");
    const double coupon = number(in, 100.0), notional = number(in, 1e7);
    const int buy = in.ConsumeIntegral<int>();
    const int verbose = in.ConsumeIntegralInRange<int>(0, 9) == 0 ? in.ConsumeIntegral<int>() : 0;
    const std::vector<double> rates = numbers(in, kRates);
    const std::vector<std::string> rateDates = texts(in, kRateDates);
    const std::vector<std::string> spreadDates = texts(in, kSpreadDates);
    const std::vector<std::string> parTenors = tenors(in), rollTenors = tenors(in);
    std::vector<double> shifts(in.ConsumeIntegralInRange<size_t>(0, 2));
    for (double &x : shifts) x = number(in, 50.0);
    const std::vector<std::string> reserved = texts(in, {"x"});

    const bool shortMarket =
        rates.size() < 15 || spreadDates.size() < 8 || (which != 1 && rateDates.size() < 15);
    if (which == 2) {
        std::vector<std::vector<double>> constituents(in.ConsumeIntegralInRange<size_t>(0, 3));
        for (auto &c : constituents) c = numbers(in, kSpreads);
        // One recovery a name, now and then one short or one to spare.
        size_t nRecoveries = constituents.size();
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
            case 0:
                nRecoveries -= nRecoveries > 0;
                break;
            case 1:
                ++nRecoveries;
                break;
            default:
                break;
        }
        std::vector<double> recoveries(nRecoveries);
        for (double &r : recoveries) r = number(in, 0.4);
        bool refuse = shortMarket || recoveries.size() < constituents.size();
        for (size_t i = 0; i < constituents.size() && !refuse; ++i)
            refuse = constituents[i].size() < 8 || !inRange(recoveries[i]);
        try {
            const auto r = cds_index_all_in_one(trade, effective, maturity, value, accrualStart,
                                                recoveries, coupon, notional, buy, rates, parTenors,
                                                rateDates, constituents, reserved, rollTenors,
                                                spreadDates, shifts, verbose);
            NURV_FUZZ_CHECK(!refuse);
            NURV_FUZZ_CHECK(r.size() == 2 && r[0].size() == 3 * constituents.size() &&
                            r[1].size() == 4);
        } catch (const std::invalid_argument &) {
            NURV_FUZZ_CHECK(refuse);
        }
        return 0;
    }
    const double recovery = number(in, 0.4);
    const std::vector<double> spreads = numbers(in, kSpreads);
    const bool refuse = shortMarket || spreads.size() < 8 || !inRange(recovery);
    try {
        const auto r =
            which == 0 ? cds_all_in_one(trade, effective, maturity, value, accrualStart, recovery,
                                        coupon, notional, buy, rates, parTenors, rateDates, spreads,
                                        reserved, rollTenors, spreadDates, shifts, verbose)
                       : cds_all_in_one_exclude_ir_tenor_dates(
                             trade, effective, maturity, value, accrualStart, recovery, coupon,
                             notional, buy, rates, parTenors, spreads, reserved, rollTenors,
                             spreadDates, shifts, verbose);
        NURV_FUZZ_CHECK(!refuse);
        checkSingleName(r, parTenors.size(), rollTenors.size(), shifts.size(), spreadDates.size());
    } catch (const std::invalid_argument &) {
        NURV_FUZZ_CHECK(refuse);
    }
    return 0;
}
