// test_concurrency.cpp -- many threads running the risk runs and the library
// at once give, bit for bit, what one thread gives.
//
// Each job runs once on the main thread for its reference; then threads run
// every job in turns, starting at different jobs so that all of them overlap,
// and each result must equal its reference in every bit (NaN in the same
// places).  The jobs cover the shared state: the error log (failing runs log
// and print their report), the calendar cache (holiday files that the threads
// load first at once), the rotating date and interval texts, the day-count
// preprocessor and the month-step cache.  What the runs print goes to one
// captured stdout; only counts are checked, not the order.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/creditcurve.h"
#include "app/zerocurve.h"
#include "facade/risk.h"
#include "market_fixture.h"
#include "nurv/busday.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/intervals.h"
#include "nurv/tcurve.h"
#include "support.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderTsan = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderTsan = true;
#else
constexpr bool kUnderTsan = false;
#endif
#else
constexpr bool kUnderTsan = false;
#endif

// ThreadSanitizer runs some ten times slower: fewer rounds and index names.
constexpr int kThreads = 8;
constexpr int kRounds = kUnderTsan ? 2 : 6;
constexpr int kIndexNames = kUnderTsan ? 25 : 125;

using nurvtest::sameBits;
using Table = std::vector<std::vector<double>>;

struct Outcome {
    Table values;
    std::string text;  // what a job reports as text (formatted dates, captured log lines)
};

// The shared euro market, in the texts the runs take.
const nurvtest::EuroMarket kMarket;
const std::vector<double> kRates(std::begin(kMarket.rates), std::end(kMarket.rates));
const std::vector<double> kSpreads(std::begin(kMarket.spreads), std::end(kMarket.spreads));
std::vector<std::string> texts(const TDate *dates, size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back(nurvtest::ddmmyyyy(dates[i]));
    return out;
}
const std::vector<std::string> kRateDates = texts(kMarket.rateDates, 15);
const std::vector<std::string> kSpreadDates = texts(kMarket.spreadDates, 8);
const std::vector<std::string> kParTenors = {"6M", "1Y", "2Y", "3Y", "4Y", "5Y", "7Y", "10Y"};
const std::vector<std::string> kRollTenors = {"0D", "-6M", "-1Y", "-2Y", "-3Y"};
const std::vector<double> kShifts = {-50, -25, 0, 25, 50, 100};

struct SingleName {
    std::string maturity = "20/12/2031";
    std::vector<double> spreads = kSpreads;
    std::vector<std::string> parTenors = kParTenors;
    Table run() const {
        return cds_all_in_one("21/12/2026", "20/12/2026", maturity, "21/12/2026", "20/12/2026", 0.4,
                              100, 1e7, 1, kRates, parTenors, kRateDates, spreads, {}, kRollTenors,
                              kSpreadDates, kShifts, 0);
    }
};

Table indexRun() {
    std::vector<std::vector<double>> spreads;
    std::vector<double> recoveries;
    for (int i = 0; i < kIndexNames; ++i) {
        std::vector<double> s;
        for (double v : kSpreads) s.push_back(v * (0.5 + i / 100.0));
        spreads.push_back(s);
        recoveries.push_back(i % 10 == 0 ? 0.25 : 0.4);
    }
    return cds_index_all_in_one("21/12/2026", "20/12/2026", "20/12/2031", "21/12/2026",
                                "20/12/2026", recoveries, 100, 1e7, 0, kRates, {}, kRateDates,
                                spreads, {}, {}, kSpreadDates, {}, 0);
}

// Three holiday files under a prefix; the threads share one prefix, so they
// race to read each file first.
std::vector<std::string> holidayFiles(const std::string &prefix) {
    const char *contents[] = {
        "# target-like\n20271225\n20280101\n20280414\n20280417\n20280501\n20281225\n20281226\n",
        "# SATURDAY_NOT_ALWAYS_HOLIDAY\n# FRIDAY_ALWAYS_HOLIDAY\n20270704\n20280704\n",
        "20270101\n20270118\n20270215\n20270531\n20270705\n20270906\n20271125\n20271224\n",
    };
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        const std::string path = prefix + "-" + std::to_string(i) + ".hol";
        FILE *f = std::fopen(path.c_str(), "w");
        if (f == nullptr) return {};
        std::fputs(contents[i], f);
        std::fclose(f);
        paths.push_back(path);
    }
    return paths;
}

// Library calls over the calendars and the rotating texts, day by day.
Outcome calendarJob(const std::vector<std::string> &files) {
    Outcome out;
    std::vector<double> adjusted;
    const char conventions[] = {'F', 'M', 'P'};
    const TDate start = ZelcdsDate(2027, 6, 25);
    for (int k = 0; k < 120; ++k) {
        const TDate date = start + 3 * k;
        for (const std::string &file : files) {
            for (char c : conventions) {
                TDate result = -1;
                adjusted.push_back(
                    ZelcdsBusinessDay(date, c, file.c_str(), &result) == SUCCESS ? result : -2);
            }
        }
        // Eight texts at once, then read back: another thread's texts must not show.
        const char *texts[8];
        for (int j = 0; j < 8; ++j) texts[j] = ZelcdsFormatDate(date + 31 * j);
        for (const char *t : texts) out.text += t;
        TDateInterval a, b;
        ZelcdsMakeDateInterval(3 * (k % 9 + 1), 'M', &a);
        ZelcdsMakeDateInterval(k % 5 + 1, 'W', &b);
        const char *ta = ZelcdsFormatDateInterval(&a), *tb = ZelcdsFormatDateInterval(&b);
        out.text += std::string(ta) + "," + tb + ";";
        // Month steps from alternating start dates defeat a shared one-entry cache.
        TDate stepped = -1;
        ZelcdsDtFwdAny(k % 2 ? ZelcdsDate(2028, 1, 31) : ZelcdsDate(2027, 8, 30), &a, &stepped);
        adjusted.push_back(stepped);
        // Past the month-start table, where the cache serves.
        ZelcdsDtFwdAny(k % 2 ? ZelcdsDate(2128, 1, 31) : ZelcdsDate(2127, 8, 30), &a, &stepped);
        adjusted.push_back(stepped);
        const char *names[] = {"act/365f", "  Actual/360", "30e/360",
                               "ACT/ACT",  "bond/360",     "Effective"};
        int method = 0;
        ZelcdsStringToDayCountConv(names[k % 6], &method);
        adjusted.push_back(method);
    }
    out.values.push_back(adjusted);
    return out;
}

// A failing credit-curve build under a capture: the captured lines are this
// thread's and nothing else.
Outcome capturedFailureJob() {
    Outcome out;
    nurvtest::EuroMarket market;
    market.spreads[3] = -0.05;
    ZelcdsCurvePtr zero(market.zeroCurve());
    {
        ZelcdsErrLogCapture capture;
        ZelcdsCurvePtr credit(market.creditCurve(zero.get()));
        out.values.push_back({credit == nullptr ? 1.0 : 0.0});
        out.text = capture.text();
    }
    return out;
}

struct Job {
    const char *name;
    std::function<Outcome()> run;
    std::vector<std::pair<size_t, size_t>> clockEntries;  // elapsed times, which differ by run
};

// "" when equal in every bit outside the clock entries, else the first difference.
std::string difference(const Outcome &expected, const Outcome &actual, const Job &job) {
    if (expected.text != actual.text) return "text differs";
    if (expected.values.size() != actual.values.size()) return "row count differs";
    for (size_t r = 0; r < expected.values.size(); ++r) {
        if (expected.values[r].size() != actual.values[r].size())
            return "row " + std::to_string(r) + " size";
        for (size_t c = 0; c < expected.values[r].size(); ++c) {
            bool isClock = false;
            for (const auto &e : job.clockEntries)
                isClock = isClock || (e.first == r && e.second == c);
            if (!isClock && !sameBits(expected.values[r][c], actual.values[r][c]))
                return "entry [" + std::to_string(r) + "][" + std::to_string(c) + "]";
        }
    }
    return "";
}

TEST(Concurrency, EveryThreadGetsTheSingleThreadedBits) {
    nurvtest::clearLog();
    const std::string base = nurvtest::tempFile("");
    const std::vector<std::string> referenceFiles = holidayFiles(base + "-reference");
    const std::vector<std::string> sharedFiles = holidayFiles(base + "-shared");
    ASSERT_EQ(3u, referenceFiles.size());
    ASSERT_EQ(3u, sharedFiles.size());

    SingleName badDate, badSpreads, badTenor;
    badDate.maturity = "31/02/2031";
    badSpreads.spreads[2] = -0.02;
    badTenor.parTenors[3] = "3X";
    auto table = [](std::function<Table()> f) { return [f] { return Outcome{f(), ""}; }; };
    const std::vector<Job> jobs = {
        {"standard", table([] { return SingleName().run(); }), {{0, 5}}},
        {"exclude",
         table([] {
             return cds_all_in_one_exclude_ir_tenor_dates(
                 "21/12/2026", "20/12/2026", "20/12/2031", "21/12/2026", "20/12/2026", 0.4, 100,
                 1e7, 0, kRates, kParTenors, kSpreads, {}, kRollTenors, kSpreadDates, kShifts, 0);
         }),
         {{0, 5}}},
        {"index", table(indexRun), {{1, 3}}},
        {"bad date", table([badDate] { return badDate.run(); }), {{0, 5}}},
        {"bad spreads", table([badSpreads] { return badSpreads.run(); }), {{0, 5}}},
        {"bad tenor", table([badTenor] { return badTenor.run(); }), {{0, 5}}},
        {"calendars", [&sharedFiles] { return calendarJob(sharedFiles); }, {}},
        {"captured failure", capturedFailureJob, {}},
    };

    // References, one job at a time; the calendar job reads its own copy of
    // the files so that the shared ones are still unread when the threads start.
    std::vector<Outcome> reference;
    std::string serialOutput;
    for (const Job &job : jobs) {
        serialOutput += nurvtest::capturedStdout([&] {
            reference.push_back(std::string(job.name) == "calendars" ? calendarJob(referenceFiles)
                                                                     : job.run());
        });
    }
    // The failing jobs must fail, or the test proves little.
    EXPECT_TRUE(std::isnan(reference[3].values[0][0]));
    EXPECT_TRUE(std::isnan(reference[4].values[0][0]));
    EXPECT_TRUE(std::isnan(reference[5].values[2][3]));
    EXPECT_FALSE(std::isnan(reference[5].values[0][0]));
    EXPECT_EQ(1.0, reference[7].values[0][0]);
    EXPECT_NE(std::string::npos, reference[7].text.find("Failed.\n"));
    const int serialReports = nurvtest::countOf(serialOutput, "Error log contains:\n");
    // Counted by pieces that are written whole: the report's heading is one
    // printf, a curve's name one stream insertion (its line is several).
    const int serialBadCurves = nurvtest::countOf(serialOutput, "spreadcurve");
    EXPECT_GT(serialReports, 0);
    EXPECT_GT(serialBadCurves, 0);

    std::vector<std::string> failures(kThreads);
    std::atomic<int> runs{0};
    const std::string concurrentOutput = nurvtest::capturedStdout([&] {
        nurvtest::onThreadsAtOnce(kThreads, [&](int t) {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < jobs.size(); ++k) {
                    const size_t j = (k + t) % jobs.size();
                    const std::string diff = difference(reference[j], jobs[j].run(), jobs[j]);
                    if (!diff.empty() && failures[t].empty())
                        failures[t] = std::string(jobs[j].name) + ": " + diff;
                    ++runs;
                }
            }
        });
    });
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ("", failures[t]) << "thread " << t;
    EXPECT_EQ(kThreads * kRounds * static_cast<int>(jobs.size()), runs.load());
    // Every report and every failure line printed, whatever the order.
    EXPECT_EQ(kThreads * kRounds * serialReports,
              nurvtest::countOf(concurrentOutput, "Error log contains:\n"));
    EXPECT_EQ(kThreads * kRounds * serialBadCurves,
              nurvtest::countOf(concurrentOutput, "spreadcurve"));

    for (const auto &files : {referenceFiles, sharedFiles})
        for (const auto &f : files) std::remove(f.c_str());
}

}  // namespace
