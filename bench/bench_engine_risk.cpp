// bench_engine_risk.cpp -- the full risk call of one trade (every measure, both
// bucketings) beside one all-in-one run on the same inputs: the euro example
// market of 15 rate instruments and 8 spreads, 8 par-spread tenors, 5 roll
// dates and 6 scenarios.  Read the ratio of RiskWithCurves (or Risk, on
// prebuilt curves, on 1, 4 or 8 threads) to AllInOne.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/risk.h"
#include "facade/risk.h"
#include "nurv/dates.h"

namespace {

namespace eng = nurv::engine;

const std::vector<double> kRates = {0.0195, 0.0198, 0.0201, 0.0208, 0.0212, 0.0215, 0.0222, 0.0230,
                                    0.0238, 0.0246, 0.0254, 0.0261, 0.0268, 0.0274, 0.0280};
const std::vector<std::string> kRateDates = {"25/01/2027", "23/02/2027", "23/03/2027", "23/06/2027", "23/09/2027",
                                             "23/12/2027", "25/12/2028", "24/12/2029", "23/12/2030", "23/12/2031",
                                             "23/12/2032", "23/12/2033", "25/12/2034", "24/12/2035", "23/12/2036"};
const std::vector<double> kSpreads = {0.0031, 0.0040, 0.0052, 0.0065, 0.0078, 0.0090, 0.0108, 0.0122};
const std::vector<std::string> kSpreadDates = {"20/06/2027", "20/12/2027", "20/12/2028", "20/12/2029",
                                               "20/12/2030", "20/12/2031", "20/12/2033", "20/12/2036"};
const std::vector<std::string> kParTenors = {"6M", "1Y", "2Y", "3Y", "4Y", "5Y", "7Y", "10Y"};
const std::vector<std::string> kRollTenors = {"0D", "-6M", "-1Y", "-2Y", "-3Y"};
const std::vector<double> kShifts = {-50, -25, 0, 25, 50, 100};

TDate date(const std::string &ddmmyyyy) {
    return ZelcdsDate(std::stoi(ddmmyyyy.substr(6)), std::stoi(ddmmyyyy.substr(3, 2)),
                      std::stoi(ddmmyyyy.substr(0, 2)));
}

std::vector<TDate> dates(const std::vector<std::string> &texts) {
    std::vector<TDate> out;
    for (const auto &t : texts) out.push_back(date(t));
    return out;
}

std::vector<eng::DateOrTenor> tenors(const std::vector<std::string> &texts) {
    std::vector<eng::DateOrTenor> out;
    for (const auto &t : texts) out.push_back({t});
    return out;
}

const TDate kValueDate = ZelcdsDate(2026, 12, 21);
const TDate kEffective = ZelcdsDate(2026, 12, 20);
const eng::Cds kTrade{ZelcdsDate(2031, 12, 20), ZelcdsDate(2026, 12, 20), 100.0, 1e7, eng::Side::Buy};

eng::RiskRequest request() { return eng::RiskRequest{kShifts, tenors(kRollTenors), tenors(kParTenors)}; }

eng::RateCurve rateCurve() { return *eng::RateCurve::build(kValueDate, kRates, dates(kRateDates)); }
eng::CreditCurve creditCurve(const eng::RateCurve &z) {
    return *eng::CreditCurve::build(z, kEffective, kSpreads, dates(kSpreadDates), 0.4);
}

void BM_AllInOne(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(cds_all_in_one("21/12/2026", "20/12/2026", "20/12/2031", "21/12/2026", "20/12/2026",
                                                0.4, 100, 1e7, 1, kRates, kParTenors, kRateDates, kSpreads, {},
                                                kRollTenors, kSpreadDates, kShifts, 0));
}
BENCHMARK(BM_AllInOne)->Unit(benchmark::kMillisecond);

// The base curves built inside the loop, as the all-in-one run builds them.
void BM_RiskWithCurves(benchmark::State &state) {
    const eng::RiskRequest r = request();
    for (auto _ : state) {
        const eng::RateCurve z = rateCurve();
        benchmark::DoNotOptimize(eng::risk(kTrade, z, creditCurve(z), r));
    }
}
BENCHMARK(BM_RiskWithCurves)->Unit(benchmark::kMillisecond);

// state.range(0): threads for the bumped curves.
void BM_Risk(benchmark::State &state) {
    eng::RiskRequest r = request();
    r.threads = static_cast<int>(state.range(0));
    const eng::RateCurve z = rateCurve();
    const eng::CreditCurve h = creditCurve(z);
    for (auto _ : state) benchmark::DoNotOptimize(eng::risk(kTrade, z, h, r));
}
BENCHMARK(BM_Risk)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
