// bench_cds.cpp -- the CDS model's hot paths: one fee-leg PV, one contingent-leg PV,
// one eight-tenor credit-curve bootstrap, on a 15-point zero curve.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "nurv/cdsbootstrap.h"
#include "nurv/contingentleg.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/feeleg.h"
#include "nurv/memfile.h"
#include "nurv/tcurve.h"

namespace {

// Times the pricing calls and the bootstrap against one shared market. The market is built on
// first use: its discount curve comes first, then a credit curve bootstrapped from that curve.
// Each benchmark fetches the market, and prepares any leg it prices, before its loop, so the loop
// measures only the call under test.
const TDateInterval kQuarterly = {3, 'M', 0};
const TStubMethod kFrontShort = {0, 0};

struct Market {
    TDate today = ZelcdsDate(2008, 2, 1);
    ZelcdsCurvePtr disc, credit;
    std::vector<TDate> tenorDates;
    std::vector<double> spreads = {0.0050, 0.0060, 0.0075, 0.0090, 0.0100, 0.0110, 0.0120, 0.0125};

    // Order matters here: bootstrap() reads both the discount curve and tenorDates, so credit has
    // to be set last.
    Market() {
        const int months[] = {1, 2, 3, 6, 9, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120};
        std::vector<TDate> dates;
        std::vector<double> rates;
        for (int i = 0; i < 15; ++i) {
            TDateInterval step = {months[i], 'M', 0};
            TDate d = 0;
            ZelcdsDtFwdAny(today, &step, &d);
            dates.push_back(d);
            // Rates rise in equal steps from 0.03 at 1 month to 0.03 + 0.002 * 14 = 0.058 at 120
            // months.
            rates.push_back(0.03 + 0.002 * i);
        }
        disc.reset(ZelcdsMakeTCurve(today, dates.data(), rates.data(), 15, 1, DCC_ACTUAL_365F));
        for (int m : {6, 12, 24, 36, 48, 60, 84, 120}) {
            TDateInterval step = {m, 'M', 0};
            TDate d = 0;
            ZelcdsDtFwdAny(today, &step, &d);
            tenorDates.push_back(d);
        }
        credit.reset(bootstrap());
    }
    // Returns a raw curve that the caller must own: the constructor hands it to credit, the
    // bootstrap benchmark frees it by hand. The literal 8 has to match the lengths of both
    // tenorDates and spreads.
    TCurve *bootstrap() const {
        return ZelcdsCleanSpreadCurve(today, disc.get(), today, today + 1, today + 3, 8,
                                      tenorDates.data(), spreads.data(), nullptr, 0.4, 1,
                                      &kQuarterly, DCC_ACTUAL_360, kFrontShort, 'F', "NONE");
    }
};

const Market &market() {
    static const Market m;
    return m;
}

void BM_FeeLegPV5Y(benchmark::State &state) {
    const Market &m = market();
    // Index 5 of the tenor list 6, 12, 24, 36, 48, 60 is the 60-month date, hence the 5Y in the
    // name.
    ZelcdsFeeLegPtr fl(ZelcdsCdsFeeLegMake(m.today, m.tenorDates[5], 1, &kQuarterly, kFrontShort,
                                           1.0, 0.01, DCC_ACTUAL_360, 'F', "NONE"));
    for (auto _ : state) {
        double pv = 0.0;
        ZelcdsFeeLegPV(fl.get(), m.today, m.today + 1, m.today + 3, m.disc.get(), m.credit.get(), 1,
                       &pv);
        benchmark::DoNotOptimize(pv);
    }
}
BENCHMARK(BM_FeeLegPV5Y);

void BM_FeeLegPV5YOnPrebuiltTimeLine(benchmark::State &state) {
    const Market &m = market();
    ZelcdsFeeLegPtr fl(ZelcdsCdsFeeLegMake(m.today, m.tenorDates[5], 1, &kQuarterly, kFrontShort,
                                           1.0, 0.01, DCC_ACTUAL_360, 'F', "NONE"));
    TDateList *line = nullptr;
    // The time line is made once from the same leg and curves that the loop prices, which keeps
    // its cost out of the timing.
    ZelcdsFeeLegTimeLine(fl.get(), m.disc.get(), m.credit.get(), &line);
    for (auto _ : state) {
        double pv = 0.0;
        ZelcdsFeeLegPVWithTimeLine(fl.get(), m.today, m.today + 1, m.today + 3, m.disc.get(),
                                   m.credit.get(), 1, line, &pv);
        benchmark::DoNotOptimize(pv);
    }
    ZelcdsFreeDateList(line);
}
BENCHMARK(BM_FeeLegPV5YOnPrebuiltTimeLine);

void BM_ContingentLegPV5Y(benchmark::State &state) {
    const Market &m = market();
    ZelcdsContingentLegPtr cl(ZelcdsCdsContingentLegMake(m.today + 1, m.tenorDates[5], 1.0));
    for (auto _ : state) {
        double pv = 0.0;
        // Here today + 3 comes before today + 1, the reverse of the fee-leg calls. Both are plain
        // dates, so the compiler would not notice a swap.
        ZelcdsContingentLegPV(cl.get(), m.today, m.today + 3, m.today + 1, m.disc.get(),
                              m.credit.get(), 0.4, &pv);
        benchmark::DoNotOptimize(pv);
    }
}
BENCHMARK(BM_ContingentLegPV5Y);

void BM_Bootstrap8Tenors(benchmark::State &state) {
    const Market &m = market();
    for (auto _ : state) {
        TCurve *curve = m.bootstrap();
        benchmark::DoNotOptimize(curve);
        // Freed inside the loop, so the measured time includes the release; otherwise every
        // iteration would leak a curve.
        ZelcdsFreeCurve(curve);
    }
}
BENCHMARK(BM_Bootstrap8Tenors);

}  // namespace
