// bench_dates.cpp -- cost of the date conversions and steps on the schedule hot paths.
#include <benchmark/benchmark.h>

#include "nurv/busday.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"

namespace {

constexpr TDate kFirst = 143905;          // 1 January 1995
constexpr TDate kSpan = 189529 - 143905;  // through December 2119

// Dates spread over the table's range so no step is predictable from the last.
TDate spread(int64_t i) { return kFirst + static_cast<TDate>((i * 7919) % kSpan); }

void BM_DateToMDYTable(benchmark::State &state) {
    int64_t i = 0;
    TMonthDayYear mdy;
    for (auto _ : state) {
        ZelcdsDateToMDY(spread(i++), &mdy);
        benchmark::DoNotOptimize(mdy);
    }
}
BENCHMARK(BM_DateToMDYTable);

void BM_MDYToDateTable(benchmark::State &state) {
    int64_t i = 0;
    TDate date;
    for (auto _ : state) {
        const TMonthDayYear mdy = {static_cast<int>(1 + i % 12), static_cast<int>(1 + i % 28),
                                   static_cast<int>(1995 + (i * 31) % 125)};
        ++i;
        ZelcdsMDYToDate(&mdy, &date);
        benchmark::DoNotOptimize(date);
    }
}
BENCHMARK(BM_MDYToDateTable);

void BM_DateToMDYFormula(benchmark::State &state) {
    int64_t i = 0;
    TMonthDayYear mdy;
    for (auto _ : state) {
        ZelcdsDateToMDY(static_cast<TDate>((i++ * 7919) % kFirst), &mdy);
        benchmark::DoNotOptimize(mdy);
    }
}
BENCHMARK(BM_DateToMDYFormula);

// A different start every call: conversion, month addition, conversion back.
void BM_MonthStepNewStart(benchmark::State &state) {
    const TDateInterval oneMonth = {1, 'M', 0};
    int64_t i = 0;
    TDate result;
    for (auto _ : state) {
        ZelcdsDtFwdAny(spread(i++), &oneMonth, &result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MonthStepNewStart);

// A schedule: one start stepped by k months, so the start's conversion is cached.
void BM_MonthStepScheduleFromStart(benchmark::State &state) {
    TDateInterval step = {0, 'M', 0};
    const TDate start = 148000;
    int k = 0;
    TDate result;
    for (auto _ : state) {
        step.prd = 3 * (k++ & 63);
        ZelcdsDtFwdAny(start, &step, &result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MonthStepScheduleFromStart);

void BM_DayCountFractionAct360(benchmark::State &state) {
    int64_t i = 0;
    double f;
    for (auto _ : state) {
        ZelcdsDayCountFraction(spread(i), spread(i + 1), DCC_ACTUAL_360, &f);
        ++i;
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_DayCountFractionAct360);

void BM_BusinessDayModifiedNone(benchmark::State &state) {
    int64_t i = 0;
    TDate result;
    for (auto _ : state) {
        ZelcdsBusinessDay(spread(i++), 'M', "NONE", &result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BusinessDayModifiedNone);

}  // namespace
