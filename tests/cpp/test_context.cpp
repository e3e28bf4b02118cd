// test_context.cpp -- the run context: what it remembers must be the very
// doubles the library computes afresh, and must never answer for a curve
// whose contents changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <utility>
#include <vector>

#include "cds_model.h"
#include "nurv/cdsbootstrap.h"
#include "nurv/cdsprice.h"
#include "nurv/context.h"
#include "nurv/contingentleg.h"
#include "nurv/feeleg.h"
#include "nurv/plans.h"
#include "nurv/rootfind.h"
#include "support.h"

using namespace cdstest;

namespace {

const TDateInterval kQuarterly = {3, 'M', 0};
const TStubMethod kFrontShort = {0, 0};
const TDate kStepin = kToday + 1;
const TDate kCashSettle = kToday + 3;

uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Counts the blocks taken from it, and the bytes still out.
struct CountingResource final : std::pmr::memory_resource {
    int blocks = 0;
    size_t live = 0;
    void *do_allocate(size_t n, size_t align) override {
        ++blocks;
        live += n;
        return std::pmr::new_delete_resource()->allocate(n, align);
    }
    void do_deallocate(void *p, size_t n, size_t align) override {
        live -= n;
        std::pmr::new_delete_resource()->deallocate(p, n, align);
    }
    bool do_is_equal(const std::pmr::memory_resource &o) const noexcept override {
        return this == &o;
    }
};

// Dates on, between, before and after a curve's points, and on its value date.
std::vector<TDate> probeDates(const TCurve &curve) {
    std::vector<TDate> dates = {curve.fValueDate, curve.fValueDate + 1, curve.fValueDate - 1};
    for (int i = 0; i < curve.fNumItems; ++i) {
        const TDate d = curve.fArray[i].fDate;
        dates.insert(dates.end(), {d - 1, d, d + 1, d + 400});
    }
    return dates;
}

int price(ZelcdsRunContext *context, TDate start, TDate end, double coupon, double recovery,
          const TCurve *disc, const TCurve *credit, int clean, double *out) {
    return ZelcdsCdsPrice(context, kToday, kCashSettle, kStepin, start, end, coupon, 1, &kQuarterly,
                          kFrontShort, DCC_ACTUAL_360, 'F', "NONE", disc, credit, recovery, clean,
                          out);
}

ZelcdsCurvePtr bootstrap(ZelcdsRunContext *context, const TCurve *disc,
                         const std::vector<double> &spreads, double recovery) {
    static const std::vector<TDate> ends = {date(2008, 8, 1), date(2009, 2, 1), date(2010, 2, 1),
                                            date(2011, 2, 1), date(2012, 2, 1), date(2013, 2, 1),
                                            date(2015, 2, 1), date(2018, 2, 1)};
    return ZelcdsCurvePtr(ZelcdsCleanSpreadCurve(context, kToday, disc, date(2007, 12, 20), kStepin,
                                                 kCashSettle, 8, ends.data(), spreads.data(),
                                                 nullptr, recovery, 1, &kQuarterly, DCC_ACTUAL_360,
                                                 kFrontShort, 'F', "NONE"));
}

}  // namespace

TEST(RunContextFactors, AreTheLibrarysOwnForwardFactors) {
    for (const auto &market : markets()) {
        for (const CurvePoints *points : {&market.disc, &market.credit}) {
            ZelcdsCurvePtr curve = points->make();
            const double atToday = ZelcdsZeroDiscountFactor(curve.get(), kToday);
            // Lookups remember where the last one fell among the points: dates
            // in either order, each computed, then remembered.
            std::vector<TDate> dates = probeDates(*curve);
            for (int order = 0; order < 2; ++order) {
                ZelcdsRunContext context;
                ZelcdsFactorMemo *memo = context.factors(curve.get(), kToday);
                ASSERT_NE(memo, nullptr) << market.name;
                for (int pass = 0; pass < 2; ++pass) {
                    for (TDate d : dates) {
                        const double zero = ZelcdsZeroDiscountFactor(curve.get(), d);
                        const double expected = zero / atToday;
                        const ZelcdsFactor got = memo->at(d);
                        EXPECT_EQ(bits(got.value), bits(expected)) << market.name << " " << d;
                        EXPECT_EQ(bits(got.log), bits(std::log(expected)))
                            << market.name << " " << d;
                        EXPECT_EQ(bits(memo->zeroDiscount(d)), bits(zero))
                            << market.name << " " << d;
                    }
                }
                std::reverse(dates.begin(), dates.end());
            }
        }
    }
}

// A discount curve's continuous copy takes its rates from the curve's memo
// where there is one: they must be the lookups' own rates.
TEST(RunContextFactors, ConvertedPointsAreTheZeroRatesAtThePoints) {
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make();
        ZelcdsRunContext context;
        bool failed = true;
        const TCurve *copy =
            context.continuousCopy(disc.get(), &failed, context.factors(disc.get(), kToday));
        ASSERT_FALSE(failed);
        if (copy == nullptr) {  // nothing to convert
            EXPECT_EQ(disc->fRateBasis, RATE_BASIS_CONTINUOUS) << market.name;
            continue;
        }
        for (int i = 0; i < disc->fNumItems; ++i)
            EXPECT_EQ(bits(copy->fArray[i].fRate),
                      bits(ZelcdsZeroRate(disc.get(), disc->fArray[i].fDate)))
                << market.name << " " << i;
    }
}

// A curve freed and another made at the same address, or one changed in
// place, must not be answered from the old contents.
TEST(RunContextFactors, FollowTheCurvesContentsNotItsAddress) {
    ZelcdsRunContext context;
    ZelcdsCurvePtr curve = markets()[1].credit.make();
    const TDate when = kToday + 900;
    const double before = context.factors(curve.get(), kToday)->at(when).value;
    curve->fArray[2].fRate *= 1.5;
    ZelcdsFactorMemo *changed = context.factors(curve.get(), kToday);
    const double expected =
        ZelcdsZeroDiscountFactor(curve.get(), when) / ZelcdsZeroDiscountFactor(curve.get(), kToday);
    EXPECT_NE(before, expected);
    EXPECT_EQ(bits(changed->at(when).value), bits(expected));
    curve->fArray[2].fRate /= 1.5;
    EXPECT_EQ(context.factors(curve.get(), kToday)->at(when).value, before);
    EXPECT_NE(context.factors(curve.get(), kToday + 1), context.factors(curve.get(), kToday));
}

// Curves whose lookups log (or that the memo does not convert like the
// library does) are left to the library, and asking about them logs nothing.
TEST(RunContextFactors, RefuseCurvesTheyCannotServeQuietly) {
    const TDate dates[2] = {kToday + 365, kToday + 730};
    struct Case {
        const char *name;
        double rates[2];
        double basis;
        int dayCount;
    };
    const Case cases[] = {
        {"semi-annual basis", {0.03, 0.04}, 2, DCC_ACTUAL_365F},
        {"ACT/360 rates", {0.03, 0.04}, 1, DCC_ACTUAL_360},
        {"simple rates", {0.03, 0.04}, 0, DCC_ACTUAL_365F},
        {"annual rate at -100%", {-1.0, 0.04}, 1, DCC_ACTUAL_365F},
        {"not a number", {NAN, 0.04}, 5000, DCC_ACTUAL_365F},
        {"infinite", {0.03, INFINITY}, 5000, DCC_ACTUAL_365F},
    };
    ZelcdsRunContext context;
    for (const Case &c : cases) {
        ZelcdsCurvePtr curve(
            ZelcdsMakeTCurveNoRateCheck(kToday, dates, c.rates, 2, c.basis, c.dayCount));
        ASSERT_NE(curve, nullptr) << c.name;
        nurvtest::clearLog();
        EXPECT_EQ(context.factors(curve.get(), kToday), nullptr) << c.name;
        EXPECT_TRUE(nurvtest::logLines().empty()) << c.name;
    }
    ZelcdsCurvePtr unordered(
        ZelcdsMakeTCurve(kToday, dates, cases[0].rates, 2, 1, DCC_ACTUAL_365F));
    std::swap(unordered->fArray[0], unordered->fArray[1]);
    EXPECT_EQ(context.factors(unordered.get(), kToday), nullptr);
    ZelcdsCurvePtr empty(ZelcdsNewTCurve(kToday, 0, 1, DCC_ACTUAL_365F));
    EXPECT_EQ(context.factors(empty.get(), kToday), nullptr);
    EXPECT_EQ(context.factors(nullptr, kToday), nullptr);
}

// Prices and par spreads on a context shared by many calls (plans and leg sums
// reused, curves of the same dates sharing plans) equal those of the legs
// valued afresh, bit for bit.
TEST(RunContextPrices, EqualTheLegsValuedAfresh) {
    const std::vector<TDate> ends = {
        kToday,           kToday + 1, date(2008, 3, 20), date(2009, 6, 20), date(2013, 3, 20),
        date(2018, 3, 20)};
    ZelcdsRunContext context;
    for (int round = 0; round < 2; ++round) {
        for (const auto &market : markets()) {
            ZelcdsCurvePtr disc = market.disc.make(), base = market.credit.make();
            // A second credit curve on the same dates: plans are shared, values are not.
            ZelcdsCurvePtr other(ZelcdsCopyCurve(base.get()));
            for (int i = 0; i < other->fNumItems; ++i) other->fArray[i].fRate *= 1.25;
            for (const TCurve *credit : {base.get(), other.get()})
                for (TDate start : {kToday, date(2007, 12, 20), date(2008, 5, 1)}) {
                    for (TDate end : ends) {
                        if (end < start) continue;
                        for (double coupon : {0.01, 0.0101, 0.05}) {
                            for (int clean : {0, 1}) {
                                double fresh = NAN, shared = NAN;
                                const int a = price(nullptr, start, end, coupon, 0.4, disc.get(),
                                                    credit, clean, &fresh);
                                const int b = price(&context, start, end, coupon, 0.4, disc.get(),
                                                    credit, clean, &shared);
                                ASSERT_EQ(a, b) << market.name;
                                if (a == SUCCESS)
                                    EXPECT_EQ(bits(fresh), bits(shared))
                                        << market.name << " " << start << " " << end << " "
                                        << coupon << " clean " << clean;
                            }
                        }
                    }
                    std::vector<double> fresh(ends.size(), NAN), shared(ends.size(), NAN);
                    const int a =
                        ZelcdsCdsParSpreads(kToday, kStepin, start, (int)ends.size(), ends.data(),
                                            1, &kQuarterly, kFrontShort, DCC_ACTUAL_360, 'F',
                                            "NONE", disc.get(), credit, 0.35, fresh.data());
                    const int b = ZelcdsCdsParSpreads(&context, kToday, kStepin, start,
                                                      (int)ends.size(), ends.data(), 1, &kQuarterly,
                                                      kFrontShort, DCC_ACTUAL_360, 'F', "NONE",
                                                      disc.get(), credit, 0.35, shared.data());
                    ASSERT_EQ(a, b) << market.name;
                    for (size_t i = 0; a == SUCCESS && i < ends.size(); ++i)
                        EXPECT_EQ(bits(fresh[i]), bits(shared[i])) << market.name << " " << i;
                }
        }
    }
}

// A bootstrap on a context that earlier bootstraps filled (their plans and
// discount factors kept, their prefix sums not) builds the same curve as on a
// context of its own.
TEST(RunContextBootstrap, SharedContextBuildsTheSameCurve) {
    const std::vector<std::vector<double>> spreadSets = {
        {0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01},
        {0.0005, 0.001, 0.003, 0.006, 0.01, 0.015, 0.022, 0.03},
        {0.2, 0.18, 0.15, 0.13, 0.12, 0.11, 0.105, 0.1}};
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make();
        ZelcdsRunContext shared;
        for (const auto &spreads : spreadSets) {
            for (double recovery : {0.4, 0.25}) {
                ZelcdsRunContext own;
                ZelcdsCurvePtr a = bootstrap(&shared, disc.get(), spreads, recovery);
                ZelcdsCurvePtr b = bootstrap(&own, disc.get(), spreads, recovery);
                ASSERT_EQ(a == nullptr, b == nullptr) << market.name;
                if (a == nullptr) continue;
                for (int i = 0; i < 8; ++i)
                    EXPECT_EQ(bits(a->fArray[i].fRate), bits(b->fArray[i].fRate))
                        << market.name << " " << i;
            }
        }
    }
}

// The bootstrap without plans: each tenor's root searched on its own legs,
// tenor after tenor, with the same search settings.
ZelcdsCurvePtr legsOnlyBootstrap(const TCurve *disc, const std::vector<TDate> &ends,
                                 const std::vector<double> &spreads, double recovery) {
    const int n = static_cast<int>(ends.size());
    const TDate start = date(2007, 12, 20);
    ZelcdsCurvePtr cc(ZelcdsMakeTCurve(kToday, ends.data(), spreads.data(), n,
                                       RATE_BASIS_CONTINUOUS, DCC_ACTUAL_365F));
    for (int i = 0; i < n; ++i) {
        ZelcdsContingentLegPtr cl(
            ZelcdsCdsContingentLegMake(std::max(start, kToday), ends[i], 1.0));
        ZelcdsFeeLegPtr fl(ZelcdsCdsFeeLegMake(start, ends[i], 1, &kQuarterly, kFrontShort, 1.0,
                                               spreads[i], DCC_ACTUAL_360, 'F', "NONE"));
        TDateList *contingentLine = nullptr, *feeLine = nullptr;
        if (cl == nullptr || fl == nullptr ||
            ZelcdsContingentLegTimeLine(cl.get(), kToday, kStepin, disc, cc.get(),
                                        &contingentLine) != SUCCESS ||
            ZelcdsFeeLegTimeLine(fl.get(), disc, cc.get(), &feeLine) != SUCCESS)
            return nullptr;
        ZelcdsDateListPtr lines[2] = {ZelcdsDateListPtr(contingentLine),
                                      ZelcdsDateListPtr(feeLine)};
        TCdsBootstrapContext objective = {i,        kStepin,  kCashSettle, disc,           cc.get(),
                                          recovery, cl.get(), fl.get(),    contingentLine, feeLine};
        double rate = 0.0;
        if (ZelcdsRootFindBrent(cdsBootstrapPointFunction, &objective, 0.0, 1e10, 100,
                                spreads[i] / (1.0 - recovery), 0.0005, 0.0, 1e-10, 1e-10,
                                &rate) != SUCCESS)
            return nullptr;
        cc->fArray[i].fRate = rate;
        // A negative forward hazard rate fails the bootstrap.
        if (i > 0 && ZelcdsForwardDiscountFactor(cc.get(), ends[i - 1], ends[i]) > 1.0)
            return nullptr;
    }
    if (CreditCurveConvertRateType(cc.get(), RATE_BASIS_ANNUAL) != SUCCESS) return nullptr;
    return cc;
}

// A bootstrap keeps what each tenor's last evaluation computed on solved
// points for the tenors after it; dates past a tenor's point read the next
// point's placeholder, so keeping too much would show here.
TEST(RunContextBootstrap, EveryTenorIsTheRootOfItsOwnLegs) {
    const std::vector<std::vector<TDate>> endSets = {
        {date(2008, 8, 1), date(2009, 2, 1), date(2010, 2, 1), date(2011, 2, 1), date(2012, 2, 1),
         date(2013, 2, 1), date(2015, 2, 1), date(2018, 2, 1)},
        // Tenors off the coupon dates and closer than a period apart.
        {date(2008, 3, 7), date(2008, 4, 15), date(2009, 1, 1), date(2012, 6, 30),
         date(2012, 8, 2)}};
    const std::vector<std::vector<double>> spreadSets = {
        {0.0005, 0.001, 0.003, 0.006, 0.01, 0.015, 0.022, 0.03},
        {0.2, 0.18, 0.15, 0.13, 0.12, 0.11, 0.105, 0.1},
        {0.01, 0.012, 0.011, 0.013, 0.012, 0.014, 0.013, 0.015}};
    int solved = 0;
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make();
        for (const auto &ends : endSets) {
            for (const auto &all : spreadSets) {
                const std::vector<double> spreads(all.begin(), all.begin() + ends.size());
                ZelcdsRunContext context;
                ZelcdsCurvePtr got(ZelcdsCleanSpreadCurve(
                    &context, kToday, disc.get(), date(2007, 12, 20), kStepin, kCashSettle,
                    static_cast<int>(ends.size()), ends.data(), spreads.data(), nullptr, 0.4, 1,
                    &kQuarterly, DCC_ACTUAL_360, kFrontShort, 'F', "NONE"));
                ZelcdsCurvePtr want = legsOnlyBootstrap(disc.get(), ends, spreads, 0.4);
                ASSERT_EQ(got == nullptr, want == nullptr) << market.name << " " << spreads[0];
                if (got == nullptr) continue;
                ++solved;
                for (size_t i = 0; i < ends.size(); ++i)
                    EXPECT_EQ(bits(got->fArray[i].fRate), bits(want->fArray[i].fRate))
                        << market.name << " tenor " << i << " of " << ends.size();
            }
        }
    }
    EXPECT_GT(solved, 2 * static_cast<int>(markets().size()));
}

// A long set-up keeps the plans of its first tenors only, within a budget a
// tenor, and a bootstrap on a context of its own keeps none: the plans not
// kept are made from the one before and dropped once the next is made.  Every
// tenor is still the root of its own legs, on a context of the bootstrap's
// own, and on a run's context, in the bootstrap that keeps plans and in the
// one that reuses them.
TEST(RunContextBootstrap, ALongCurveKeepsFewPlansAndSolvesEveryTenorOnItsLegs) {
    struct Spacing {
        const char *name;
        int firstDay, days;  // a new plan's periods shift with each end, or some stay put
        int n;
    } spacings[] = {
        // Plans of about 55 n² bytes in all, beyond the budget: the run keeps the first ones.
        {"a day apart", 20, 1, 400},
        {"a quarter apart, on coupon dates", 0, 0, 100},
    };
    ZelcdsCurvePtr disc = markets()[1].disc.make();
    for (const Spacing &spacing : spacings) {
        const int n = spacing.n;
        std::vector<TDate> ends;
        std::vector<double> spreads;
        for (int i = 0; i < n; ++i) {
            ends.push_back(spacing.days > 0 ? kToday + spacing.firstDay + spacing.days * i
                                            : date(2008 + (i + 1) / 4, (i + 1) % 4 * 3 + 2, 1));
            spreads.push_back(0.01 + 1e-5 * i);
        }
        ZelcdsCurvePtr want = legsOnlyBootstrap(disc.get(), ends, spreads, 0.4);
        ASSERT_NE(want, nullptr) << spacing.name;
        ZelcdsRunContext run;
        for (int k = 0; k < 3; ++k) {
            const char *how[] = {"own context", "run's context", "run's context again"};
            const TDate start = date(2007, 12, 20);
            ZelcdsCurvePtr got(
                k == 0 ? ZelcdsCleanSpreadCurve(kToday, disc.get(), start, kStepin, kCashSettle, n,
                                                ends.data(), spreads.data(), nullptr, 0.4, 1,
                                                &kQuarterly, DCC_ACTUAL_360, kFrontShort, 'F',
                                                "NONE")
                       : ZelcdsCleanSpreadCurve(&run, kToday, disc.get(), start, kStepin,
                                                kCashSettle, n, ends.data(), spreads.data(),
                                                nullptr, 0.4, 1, &kQuarterly, DCC_ACTUAL_360,
                                                kFrontShort, 'F', "NONE"));
            ASSERT_NE(got, nullptr) << spacing.name << ", " << how[k];
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(bits(got->fArray[i].fRate), bits(want->fArray[i].fRate))
                    << spacing.name << ", " << how[k] << ", tenor " << i;
        }
    }
}

// Prices on a bootstrapped curve take over the bootstrap's plans where their
// legs agree (the same discount memo, credit dates and loss line start).
TEST(RunContextPrices, OnABootstrappedCurveEqualTheLegsValuedAfresh) {
    const std::vector<double> spreads = {0.0005, 0.001, 0.003, 0.006, 0.01, 0.015, 0.022, 0.03};
    const std::vector<TDate> ends = {date(2008, 8, 1), date(2010, 2, 1),  date(2013, 2, 1),
                                     date(2018, 2, 1), date(2011, 3, 20), kToday + 1,
                                     date(2013, 2, 2)};
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make();
        ZelcdsRunContext context;
        ZelcdsCurvePtr credit = bootstrap(&context, disc.get(), spreads, 0.4);
        ASSERT_NE(credit, nullptr) << market.name;
        for (TDate start : {date(2007, 12, 20), kToday}) {
            for (TDate end : ends) {
                for (int clean : {0, 1}) {
                    double fresh = NAN, shared = NAN;
                    const int a = price(nullptr, start, end, 0.01, 0.4, disc.get(), credit.get(),
                                        clean, &fresh);
                    const int b = price(&context, start, end, 0.01, 0.4, disc.get(), credit.get(),
                                        clean, &shared);
                    ASSERT_EQ(a, b) << market.name;
                    if (a == SUCCESS)
                        EXPECT_EQ(bits(fresh), bits(shared))
                            << market.name << " " << start << " " << end << " clean " << clean;
                }
            }
        }
    }
}

TEST(RunContextDateMap, FindsWhatWasInsertedThroughGrowth) {
    ZelcdsDateMap<int> map;
    EXPECT_EQ(map.find(5), nullptr);
    std::vector<TDate> dates;
    for (int k = 0; k < 3000; ++k) dates.push_back(k % 2 ? 150000 + 64 * k : -7 * k);
    for (size_t k = 0; k < dates.size(); ++k) map.insert(dates[k], static_cast<int>(k));
    map.insert(dates[10], -1);  // overwrites
    for (size_t k = 0; k < dates.size(); ++k) {
        const int *v = map.find(dates[k]);
        ASSERT_NE(v, nullptr) << dates[k];
        EXPECT_EQ(*v, k == 10 ? -1 : static_cast<int>(k));
    }
    EXPECT_EQ(map.find(1), nullptr);
}

// Each plan starts the slot index afresh: through every wrap of its
// generations no earlier plan's slot answers, and slots too large for a window
// entry and dates outside the window are found all the same.
TEST(RunContextSlotIndex, ForgetsEveryEarlierPlan) {
    ZelcdsSlotIndex index;
    const TDate first = kToday, last = kToday + 400;
    for (int plan = 0; plan < 10000; ++plan) {
        index.start(first, last);
        const TDate mine = first + plan % 300, previous = first + (plan + 299) % 300;
        EXPECT_EQ(index.find(previous), -1) << plan;
        ASSERT_EQ(index.find(mine), -1) << plan;
        index.insert(mine, plan);
        ASSERT_EQ(index.find(mine), plan) << plan;
        if (plan % 997 == 0) {
            // A slot past what a window entry holds, and a date beyond the window.
            index.insert(mine + 1, 1 << 22);
            index.insert(last + 50, 7);
            EXPECT_EQ(index.find(mine + 1), 1 << 22) << plan;
            EXPECT_EQ(index.find(last + 50), 7) << plan;
            EXPECT_EQ(index.find(mine + 2), -1) << plan;
        }
    }
}

// Tables past what was reserved, of any size and alignment, come out aligned
// and apart, and every block goes back with the arena.
TEST(RunContextPlanArena, HandsOutAlignedDisjointTablesAndReturnsEveryBlock) {
    CountingResource upstream;
    {
        ZelcdsPlanArena arena(&upstream);
        arena.reserve(256);
        EXPECT_EQ(upstream.blocks, 1);
        std::vector<std::pair<char *, size_t>> tables;
        for (size_t k = 0; k < 200; ++k) {
            const size_t bytes = (k * 37) % 3000 + 1, align = size_t(1) << (k % 7);
            char *p = static_cast<char *>(arena.allocate(bytes, align));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << k;
            std::memset(p, static_cast<int>(k), bytes);
            tables.emplace_back(p, bytes);
        }
        for (size_t k = 0; k < tables.size(); ++k)
            for (size_t j = 0; j < tables[k].second; ++j)
                ASSERT_EQ(tables[k].first[j], static_cast<char>(k)) << k;
        EXPECT_GT(upstream.blocks, 1);
    }
    EXPECT_EQ(upstream.live, 0u);
}

// A recycled arena keeps its largest block for the next tables, and then
// takes blocks of twice the room asked for: plans growing a little at a time,
// each made after the one before was recycled, take a block seldom.
TEST(RunContextPlanArena, RecyclingKeepsOneBlockAndGrowsGeometrically) {
    CountingResource upstream;
    {
        ZelcdsPlanArena arena(&upstream);
        arena.reserve(4000);
        std::memset(arena.allocate(4000, 8), 1, 4000);
        std::memset(arena.allocate(100, 8), 1, 100);  // past the reservation: a block of its own
        ASSERT_EQ(upstream.blocks, 2);
        const size_t largest = upstream.live - 1024;
        arena.recycle();
        EXPECT_EQ(upstream.live, largest);
        arena.reserve(4000);
        std::memset(arena.allocate(4000, 8), 1, 4000);
        EXPECT_EQ(upstream.blocks, 2);  // what fits takes no block
        for (size_t bytes = 4100; bytes < 64000; bytes += 100) {
            arena.recycle();
            arena.reserve(bytes);
            std::memset(arena.allocate(bytes, 8), 1, bytes);
        }
        EXPECT_LE(upstream.blocks, 2 + 5);  // 8 KB, 16 KB, ..., 128 KB
        EXPECT_LT(upstream.live, 2 * 64000u + 1024);
    }
    EXPECT_EQ(upstream.live, 0u);
}

// Plans made on one discount curve are taken over for another of the same
// dates (a rate bump) with that curve's own discount factors.
TEST(RunContextBootstrap, PlansTakenOverForABumpedDiscountCurve) {
    const std::vector<double> spreads = {0.0005, 0.001, 0.003, 0.006, 0.01, 0.015, 0.022, 0.03};
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make();
        CurvePoints bumpedPoints = market.disc;
        for (double &r : bumpedPoints.rates) r += 0.0001;
        ZelcdsCurvePtr bumped = bumpedPoints.make();
        ZelcdsRunContext shared, own;
        ZelcdsCurvePtr first = bootstrap(&shared, disc.get(), spreads, 0.4);
        ZelcdsCurvePtr a = bootstrap(&shared, bumped.get(), spreads, 0.4);
        ZelcdsCurvePtr b = bootstrap(&own, bumped.get(), spreads, 0.4);
        ASSERT_EQ(a == nullptr, b == nullptr) << market.name;
        if (a == nullptr) continue;
        bool moved = false;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(bits(a->fArray[i].fRate), bits(b->fArray[i].fRate))
                << market.name << " " << i;
            moved = moved || (first != nullptr && a->fArray[i].fRate != first->fArray[i].fRate);
        }
        EXPECT_TRUE(moved) << market.name;
    }
}

namespace {

// A plan by what it reads: the same dates and doubles in the same order,
// whatever the slots are numbered.
void expectSamePlan(const ZelcdsTenorPlan &a, const ZelcdsTenorPlan &b, const std::string &what) {
    ASSERT_EQ(a.usable, b.usable) << what;
    if (!a.usable) return;
    auto date = [](const ZelcdsTenorPlan &p, int slot) { return p.slots[slot].date; };
    auto discount = [](const ZelcdsTenorPlan &p, int slot) {
        return bits(p.slots[slot].discount.value);
    };
    ASSERT_EQ(a.lossSlots.size(), b.lossSlots.size()) << what;
    for (size_t k = 0; k < a.lossSlots.size(); ++k) {
        EXPECT_EQ(date(a, a.lossSlots[k]), date(b, b.lossSlots[k])) << what << " loss " << k;
        EXPECT_EQ(discount(a, a.lossSlots[k]), discount(b, b.lossSlots[k])) << what;
    }
    if (!a.lossSlots.empty())
        EXPECT_EQ(date(a, a.lossStartDiscount), date(b, b.lossStartDiscount)) << what;
    EXPECT_EQ(bits(a.lossDivisor), bits(b.lossDivisor)) << what;
    EXPECT_EQ(bits(a.feeDivisor), bits(b.feeDivisor)) << what;
    EXPECT_EQ(bits(a.accruedFraction), bits(b.accruedFraction)) << what;
    EXPECT_EQ(a.feeKind, b.feeKind) << what;
    EXPECT_EQ(a.protectionEnd, b.protectionEnd) << what;
    EXPECT_EQ(date(a, a.todaySlot), date(b, b.todaySlot)) << what;
    ASSERT_EQ(a.periods.size(), b.periods.size()) << what;
    for (size_t i = 0; i < a.periods.size(); ++i) {
        const ZelcdsFeePeriod &p = a.periods[i], &q = b.periods[i];
        const std::string at = what + " period " + std::to_string(i);
        ASSERT_EQ(p.paysNothing, q.paysNothing) << at;
        if (p.paysNothing) continue;
        EXPECT_EQ(bits(p.fraction), bits(q.fraction)) << at;
        EXPECT_EQ(p.yearsInPeriod, q.yearsInPeriod) << at;
        EXPECT_EQ(date(a, p.survivalSlot), date(b, q.survivalSlot)) << at;
        EXPECT_EQ(date(a, p.paySlot), date(b, q.paySlot)) << at;
        if (!a.accrualOnDefault) continue;
        EXPECT_EQ(date(a, p.startSurvivalSlot), date(b, q.startSurvivalSlot)) << at;
        EXPECT_EQ(date(a, p.startDiscountSlot), date(b, q.startDiscountSlot)) << at;
        ASSERT_EQ(p.endStep - p.firstStep, q.endStep - q.firstStep) << at;
        for (int k = 0; k < p.endStep - p.firstStep; ++k) {
            const ZelcdsAccrualStep &s = a.steps[p.firstStep + k], &t = b.steps[q.firstStep + k];
            EXPECT_EQ(date(a, s.slot), date(b, t.slot)) << at;
            EXPECT_EQ(bits(s.t0), bits(t.t0)) << at;
            EXPECT_EQ(bits(s.t1), bits(t.t1)) << at;
            EXPECT_EQ(bits(s.fwdRate), bits(t.fwdRate)) << at;
            EXPECT_EQ(bits(s.discountRatio), bits(t.discountRatio)) << at;
        }
    }
    // Every date either reads for survival is read by the other.
    for (const ZelcdsTenorPlan *p : {&a, &b}) {
        const ZelcdsTenorPlan &other = p == &a ? b : a;
        for (const ZelcdsSlot &s : p->slots) {
            if (!s.readsSurvival) continue;
            bool found = false;
            for (const ZelcdsSlot &t : other.slots) found = found || t.date == s.date;
            EXPECT_TRUE(found) << what << " date " << s.date;
        }
    }
}

// The legs and lines of one contract, and its plan, on the given bases; the
// plan's tables in an arena of its own over a counting resource.
struct PlanCase {
    ZelcdsContingentLegPtr cl;
    ZelcdsFeeLegPtr fl;
    std::vector<TDate> lossDates, feeDates;
    CountingResource upstream;
    ZelcdsPlanArena arena{&upstream};
    ZelcdsTenorPlan plan{&arena};
    // credit makes the lines; located, when not null, places the plan's dates.
    void make(ZelcdsFactorMemo &memo, const TCurve *disc, const TCurve *credit,
              const TCurve *located, TDate start, TDate end, int payAccrued, ZelcdsSlotIndex &index,
              const std::vector<const ZelcdsTenorPlan *> &bases) {
        const TDate protectionStart = std::max(start, kStepin);
        cl.reset(ZelcdsCdsContingentLegMake(protectionStart - 1, end, 1.0));
        fl.reset(ZelcdsCdsFeeLegMake(start, end, payAccrued, &kQuarterly, kFrontShort, 1.0, 0.01,
                                     DCC_ACTUAL_360, 'F', "NONE"));
        ASSERT_NE(fl, nullptr);
        ZelcdsLegLines(kToday, protectionStart, cl.get(), fl.get(), disc, credit, &lossDates,
                       &feeDates);
        TDateList lossList{static_cast<int>(lossDates.size()), lossDates.data()};
        TDateList feeList{static_cast<int>(feeDates.size()), feeDates.data()};
        ZelcdsBuildTenorPlan(plan, kToday, kStepin, kCashSettle, protectionStart, disc, memo,
                             located, cl.get(), fl.get(), lossDates.empty() ? nullptr : &lossList,
                             feeDates.empty() ? nullptr : &feeList, index, bases);
    }
};

}  // namespace

// A plan that takes over the periods and integration dates of a plan made
// before it reads exactly what the plan made from nothing reads: for longer
// and shorter legs, legs on other roll dates, and both ends on curve points
// and off them.
// Lines cut from the run's merged point dates are the lines merged afresh.
TEST(RunContextPlans, LinesFromTheRunsPointDatesAreTheMergedLines) {
    const std::vector<std::pair<TDate, TDate>> legs = {{date(2007, 12, 20), date(2008, 3, 20)},
                                                       {kToday, date(2013, 2, 1)},
                                                       {date(2008, 5, 1), date(2018, 3, 20)},
                                                       {kToday, kToday + 1},
                                                       {date(2007, 12, 20), date(2030, 1, 1)}};
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        ZelcdsRunContext context;
        const std::vector<TDate> *points =
            context.pointDates(context.factors(disc.get(), kToday), disc.get(), credit.get());
        ASSERT_NE(points, nullptr) << market.name;
        // Lines that start and end on point dates too.
        std::vector<std::pair<TDate, TDate>> all = legs;
        all.push_back({credit->fArray[0].fDate, disc->fArray[disc->fNumItems - 1].fDate});
        for (const auto &[start, end] : all) {
            ZelcdsContingentLegPtr cl(ZelcdsCdsContingentLegMake(start, end, 1.0));
            ZelcdsFeeLegPtr fl(ZelcdsCdsFeeLegMake(start, end, 1, &kQuarterly, kFrontShort, 1.0,
                                                   0.01, DCC_ACTUAL_360, 'F', "NONE"));
            ASSERT_NE(fl, nullptr);
            std::vector<TDate> loss[2], fee[2];
            ZelcdsLegLines(kToday, kStepin, cl.get(), fl.get(), disc.get(), credit.get(), &loss[0],
                           &fee[0]);
            ZelcdsLegLines(kToday, kStepin, cl.get(), fl.get(), disc.get(), credit.get(), &loss[1],
                           &fee[1], points);
            EXPECT_EQ(loss[0], loss[1]) << market.name << " " << start << " " << end;
            EXPECT_EQ(fee[0], fee[1]) << market.name << " " << start << " " << end;
        }
    }
}

// The lines a plan is cut from are the legs' own time lines, date for date,
// and none where the legs value without one: single periods with and without
// accrual on default or length, either observation, protection from the start
// of the day or not, paid at default or at the end, and protection over.
TEST(RunContextPlans, LegLinesAreTheLegsOwnTimeLines) {
    struct Fee {
        const char *what;
        std::vector<TDate> starts, ends;
        int accrualPayType, observeStartOfDay;
    };
    const TDate a = date(2008, 3, 20), b = date(2008, 6, 20), c = date(2008, 9, 22);
    const Fee fees[] = {
        {"no periods", {}, {}, 1, 1},
        {"one period, accrual on default", {a}, {b}, 1, 1},
        {"one period, observed at the end of the day", {a}, {b}, 1, 0},
        {"one period, observation flag 2", {a}, {b}, 1, 2},
        {"one period without accrual on default", {a}, {b}, 0, 1},
        {"one period of no length", {a}, {a}, 1, 1},
        {"two periods", {a, b}, {b, c}, 1, 1},
        {"two periods without accrual on default", {a, b}, {b, c}, 0, 0},
    };
    struct Loss {
        const char *what;
        TDate start, end;
        int payType, protectStart;
    };
    const Loss losses[] = {
        {"protection from the start of the day", kToday - 10, c, 0, 1},
        {"protection from the end of the day", kToday - 10, c, 0, 0},
        {"protection from a later day", b, c, 0, 1},
        {"paid at the end", kToday - 10, c, 1, 1},
        {"protection over", kToday - 40, kToday - 1, 0, 1},
        {"protection ending at its start", kStepin, kStepin, 0, 0},
    };
    auto dates = [](const TDateList *line) {
        return line != nullptr ? std::vector<TDate>(line->fArray, line->fArray + line->fNumItems)
                               : std::vector<TDate>{};
    };
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        for (const Fee &f : fees) {
            for (const Loss &l : losses) {
                SCOPED_TRACE(testing::Message() << market.name << ": " << f.what << "; " << l.what);
                ZelcdsFeeLegPtr fl(ZelcdsFeeLegMakeEmpty(static_cast<int>(f.starts.size())));
                ASSERT_NE(fl, nullptr);
                for (size_t i = 0; i < f.starts.size(); ++i) {
                    fl->startDates[i] = f.starts[i];
                    fl->endDates[i] = fl->payDates[i] = f.ends[i];
                }
                fl->notional = 1.0;
                fl->accrualPayType = f.accrualPayType;
                fl->observeStartOfDay = f.observeStartOfDay;
                TContingentLeg cl{l.start, l.end, 1.0, l.payType, l.protectStart};
                TDateList *lossLine = nullptr, *feeLine = nullptr;
                ASSERT_EQ(ZelcdsContingentLegTimeLine(&cl, kToday, kStepin, disc.get(),
                                                      credit.get(), &lossLine),
                          SUCCESS);
                ZelcdsDateListPtr ownLoss(lossLine);
                ASSERT_EQ(ZelcdsFeeLegTimeLine(fl.get(), disc.get(), credit.get(), &feeLine),
                          SUCCESS);
                ZelcdsDateListPtr ownFee(feeLine);
                std::vector<TDate> lossDates, feeDates;
                ZelcdsLegLines(kToday, kStepin, &cl, fl.get(), disc.get(), credit.get(), &lossDates,
                               &feeDates);
                EXPECT_EQ(lossDates, dates(lossLine));
                EXPECT_EQ(feeDates, dates(feeLine));
            }
        }
    }
}

TEST(RunContextPlans, ExtendingAnEarlierPlanReadsWhatAFreshPlanReads) {
    const std::vector<TDate> ends = {date(2008, 3, 20),  date(2008, 12, 20), date(2009, 6, 20),
                                     date(2013, 3, 20),  date(2018, 3, 20),  date(2009, 6, 21),
                                     date(2012, 12, 31), date(2008, 2, 1),   date(2015, 2, 1),
                                     date(2010, 9, 20),  date(2008, 6, 20)};
    // Plans that took over a longer plan's periods carry its slots beyond their own.
    int lentByLonger = 0;
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        ZelcdsRunContext context;
        ZelcdsFactorMemo *memo = context.factors(disc.get(), kToday);
        ASSERT_NE(memo, nullptr);
        ZelcdsSlotIndex index;
        for (int payAccrued : {0, 1}) {
            for (TDate start : {date(2007, 12, 20), kToday, date(2008, 5, 1)}) {
                for (const TCurve *located : {static_cast<const TCurve *>(nullptr),
                                              static_cast<const TCurve *>(credit.get())}) {
                    // Plans kept in the order made; each new one may extend any.
                    std::vector<std::unique_ptr<PlanCase>> made;
                    std::vector<const ZelcdsTenorPlan *> bases;
                    for (TDate end : ends) {
                        if (end <= start) continue;
                        auto extended = std::make_unique<PlanCase>();
                        extended->make(*memo, disc.get(), credit.get(), located, start, end,
                                       payAccrued, index, bases);
                        PlanCase fresh;
                        fresh.make(*memo, disc.get(), credit.get(), located, start, end, payAccrued,
                                   index, {});
                        expectSamePlan(extended->plan, fresh.plan,
                                       std::string(market.name) + " start " +
                                           std::to_string(start) + " end " + std::to_string(end));
                        if (located != nullptr)
                            for (const ZelcdsSlot &s : extended->plan.slots) {
                                const ZelcdsPointRef at = ZelcdsLocatePoint(credit.get(), s.date);
                                EXPECT_EQ(s.at.lo, at.lo);
                                EXPECT_EQ(s.at.hi, at.hi);
                            }
                        // Its tables, bounded beforehand, take one block, fresh or extended.
                        if (extended->plan.usable) EXPECT_EQ(extended->upstream.blocks, 1);
                        if (fresh.plan.usable) EXPECT_EQ(fresh.upstream.blocks, 1);
                        lentByLonger += extended->plan.slots.size() > fresh.plan.slots.size();
                        bases.push_back(&extended->plan);
                        made.push_back(std::move(extended));
                    }
                }
            }
        }
    }
    EXPECT_GT(lentByLonger, 0);
}

namespace {

// Every input of one price, so that a case can move one of them alone.
struct PriceTerms {
    TDate today = kToday, valueDate = kCashSettle, stepinDate = kStepin;
    TDate start = date(2007, 12, 20), end = date(2013, 3, 1);  // a stub at either end
    double coupon = 0.01, recovery = 0.4;
    int payAccrued = 1;
    TDateInterval interval = kQuarterly;
    TStubMethod stub = kFrontShort;
    int dcc = DCC_ACTUAL_360;
    int badDay = 'F';
    const char *calendar = "NONE";
    int clean = 0;
    int disc = 0, credit = 0;  // which curve of the case's market
};

int priceOf(ZelcdsRunContext *context, const PriceTerms &t, const TCurve *const *discs,
            const TCurve *const *credits, double *out) {
    return ZelcdsCdsPrice(context, t.today, t.valueDate, t.stepinDate, t.start, t.end, t.coupon,
                          t.payAccrued, &t.interval, t.stub, t.dcc, t.badDay, t.calendar,
                          discs[t.disc], credits[t.credit], t.recovery, t.clean, out);
}

// A curve of the same dates with every rate moved, or with one point date moved.
ZelcdsCurvePtr otherRates(const TCurve *c) {
    ZelcdsCurvePtr copy(ZelcdsCopyCurve(c));
    for (int i = 0; i < copy->fNumItems; ++i) copy->fArray[i].fRate += 0.0001;
    return copy;
}
ZelcdsCurvePtr otherDate(const TCurve *c) {
    ZelcdsCurvePtr copy(ZelcdsCopyCurve(c));
    copy->fArray[0].fDate -= 10;
    return copy;
}

}  // namespace

// A context that priced one contract keeps its plan, factors, fee leg and
// sums by what they depend on: a price that moves one input alone must not
// take any of them for its own.  Each case is priced after the base on one
// warm context, and must equal the price on no context at all.
TEST(RunContextKeys, APriceMovingOneInputAloneEqualsItsPriceAfresh) {
    struct Case {
        const char *what;
        void (*move)(PriceTerms &);
    };
    const Case cases[] = {
        {"today", [](PriceTerms &t) { t.today -= 1; }},
        {"value date", [](PriceTerms &t) { t.valueDate += 1; }},
        {"step-in date", [](PriceTerms &t) { t.stepinDate += 1; }},
        {"accrual start", [](PriceTerms &t) { t.start += 1; }},
        {"maturity", [](PriceTerms &t) { t.end += 1; }},
        {"coupon", [](PriceTerms &t) { t.coupon = 0.0101; }},
        {"recovery", [](PriceTerms &t) { t.recovery = 0.25; }},
        {"accrual on default", [](PriceTerms &t) { t.payAccrued = 0; }},
        {"coupon interval", [](PriceTerms &t) { t.interval = {6, 'M', 0}; }},
        {"stub", [](PriceTerms &t) { t.stub = {1, 0}; }},
        {"day count", [](PriceTerms &t) { t.dcc = DCC_ACTUAL_365F; }},
        {"bad-day rule", [](PriceTerms &t) { t.badDay = 'N'; }},
        {"calendar", [](PriceTerms &t) { t.calendar = "NO_WEEKENDS"; }},
        {"clean", [](PriceTerms &t) { t.clean = 1; }},
        {"discount rates", [](PriceTerms &t) { t.disc = 1; }},
        {"discount dates", [](PriceTerms &t) { t.disc = 2; }},
        {"credit rates", [](PriceTerms &t) { t.credit = 1; }},
        {"credit dates", [](PriceTerms &t) { t.credit = 2; }},
    };
    // Some market must tell each case from the base, or the case proves nothing.
    std::vector<bool> moves(std::size(cases), false);
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        ZelcdsCurvePtr discRates = otherRates(disc.get()), discDate = otherDate(disc.get());
        ZelcdsCurvePtr creditRates = otherRates(credit.get()), creditDate = otherDate(credit.get());
        const TCurve *discs[] = {disc.get(), discRates.get(), discDate.get()};
        const TCurve *credits[] = {credit.get(), creditRates.get(), creditDate.get()};
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const Case &c = cases[k];
            SCOPED_TRACE(std::string(market.name) + ": " + c.what);
            PriceTerms moved;
            c.move(moved);
            ZelcdsRunContext warm;
            double base = NAN, shared = NAN, fresh = NAN;
            ASSERT_EQ(priceOf(&warm, PriceTerms{}, discs, credits, &base), SUCCESS);
            const int a = priceOf(&warm, moved, discs, credits, &shared);
            const int b = priceOf(nullptr, moved, discs, credits, &fresh);
            ASSERT_EQ(a, b);
            if (a != SUCCESS) continue;
            EXPECT_EQ(bits(shared), bits(fresh)) << shared << " " << fresh;
            if (bits(fresh) != bits(base)) moves[k] = true;
        }
    }
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_TRUE(moves[k]) << cases[k].what;
}

namespace {

// Every input of one bootstrap.
struct BootstrapTerms {
    TDate today = kToday, start = date(2007, 12, 20), stepin = kStepin, cashSettle = kCashSettle;
    std::vector<TDate> ends = {date(2008, 8, 1), date(2009, 2, 1), date(2010, 2, 1),
                               date(2011, 2, 1), date(2012, 2, 1), date(2013, 2, 1),
                               date(2015, 2, 1), date(2018, 2, 1)};
    std::vector<double> spreads = {0.0005, 0.001, 0.003, 0.006, 0.01, 0.015, 0.022, 0.03};
    double recovery = 0.4;
    int payAccrued = 1;
    TDateInterval interval = kQuarterly;
    int dcc = DCC_ACTUAL_360;
    TStubMethod stub = kFrontShort;
    int badDay = 'F';
    const char *calendar = "NONE";
    int disc = 0;
};

ZelcdsCurvePtr bootstrapOf(ZelcdsRunContext *context, const BootstrapTerms &t,
                           const TCurve *const *discs) {
    const int n = static_cast<int>(t.ends.size());
    if (context == nullptr)
        return ZelcdsCurvePtr(ZelcdsCleanSpreadCurve(
            t.today, discs[t.disc], t.start, t.stepin, t.cashSettle, n, t.ends.data(),
            t.spreads.data(), nullptr, t.recovery, t.payAccrued, &t.interval, t.dcc, t.stub,
            t.badDay, t.calendar));
    return ZelcdsCurvePtr(ZelcdsCleanSpreadCurve(
        context, t.today, discs[t.disc], t.start, t.stepin, t.cashSettle, n, t.ends.data(),
        t.spreads.data(), nullptr, t.recovery, t.payAccrued, &t.interval, t.dcc, t.stub,
        t.badDay, t.calendar));
}

}  // namespace

// Two bootstraps on one context share plans only where every input they
// depend on agrees: one input moved alone after a first bootstrap gives the
// curve a context of its own gives.
TEST(RunContextKeys, ABootstrapMovingOneInputAloneEqualsItsCurveAfresh) {
    struct Case {
        const char *what;
        void (*move)(BootstrapTerms &);
    };
    const Case cases[] = {
        {"today", [](BootstrapTerms &t) { t.today -= 1; }},
        {"accrual start", [](BootstrapTerms &t) { t.start = date(2008, 3, 1); }},
        {"step-in date", [](BootstrapTerms &t) { t.stepin += 1; }},
        {"cash-settlement date", [](BootstrapTerms &t) { t.cashSettle += 1; }},
        {"first end date", [](BootstrapTerms &t) { t.ends[0] += 1; }},
        {"a middle end date", [](BootstrapTerms &t) { t.ends[4] += 1; }},
        {"last end date", [](BootstrapTerms &t) { t.ends[7] += 1; }},
        {"one spread", [](BootstrapTerms &t) { t.spreads[3] += 0.0001; }},
        {"recovery", [](BootstrapTerms &t) { t.recovery = 0.25; }},
        {"accrual on default", [](BootstrapTerms &t) { t.payAccrued = 0; }},
        {"coupon interval", [](BootstrapTerms &t) { t.interval = {6, 'M', 0}; }},
        {"day count", [](BootstrapTerms &t) { t.dcc = DCC_ACTUAL_365F; }},
        {"stub", [](BootstrapTerms &t) { t.stub = {1, 0}; }},
        {"bad-day rule", [](BootstrapTerms &t) { t.badDay = 'N'; }},
        {"calendar", [](BootstrapTerms &t) { t.calendar = "NO_WEEKENDS"; }},
        {"discount rates", [](BootstrapTerms &t) { t.disc = 1; }},
        {"discount dates", [](BootstrapTerms &t) { t.disc = 2; }},
    };
    std::vector<bool> moves(std::size(cases), false);
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make();
        ZelcdsCurvePtr discRates = otherRates(disc.get()), discDate = otherDate(disc.get());
        const TCurve *discs[] = {disc.get(), discRates.get(), discDate.get()};
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const Case &c = cases[k];
            SCOPED_TRACE(std::string(market.name) + ": " + c.what);
            BootstrapTerms moved;
            c.move(moved);
            ZelcdsRunContext warm;
            ZelcdsCurvePtr first = bootstrapOf(&warm, BootstrapTerms{}, discs);
            ZelcdsCurvePtr a = bootstrapOf(&warm, moved, discs);
            ZelcdsCurvePtr b = bootstrapOf(nullptr, moved, discs);
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a == nullptr) continue;
            ASSERT_EQ(a->fNumItems, b->fNumItems);
            bool differs = first == nullptr || first->fNumItems != b->fNumItems;
            for (int i = 0; i < b->fNumItems; ++i) {
                EXPECT_EQ(a->fArray[i].fDate, b->fArray[i].fDate) << i;
                EXPECT_EQ(bits(a->fArray[i].fRate), bits(b->fArray[i].fRate)) << i;
                differs = differs || bits(first->fArray[i].fRate) != bits(b->fArray[i].fRate) ||
                          first->fArray[i].fDate != b->fArray[i].fDate;
            }
            if (differs) moves[k] = true;
        }
    }
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_TRUE(moves[k]) << cases[k].what;
}
