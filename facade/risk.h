// risk.h -- the all-in-one risk runs that Python calls.
//
// Each run values a contract on the market it is given and lays out the
// numbers as vectors of doubles (headline, premium strip, par spreads, one
// vector per scenario; or per-name values and totals for the index run).
// Library failures are printed and give NaN entries; the one exception a
// run throws on purpose is std::invalid_argument, before any work, for a list
// shorter than it reads (15 rates and rate dates, 8 spreads and spread dates,
// one recovery and 8 spreads per index name) and for a recovery (each name's,
// in the index run) below 0, above 1 or NaN.
// cds_all_in_one_exclude_ir_tenor_dates takes its rate dates from the ladder
// 1M..10Y counted from the value date.
#ifndef NURV_FACADE_RISK_H
#define NURV_FACADE_RISK_H

#include <string>
#include <vector>

std::vector<std::vector<double>> cds_all_in_one(
    std::string trade_date, std::string effective_date, std::string maturity_date,
    std::string value_date, std::string accrual_start_date, double recovery_rate, double coupon,
    double notional, int is_buy_protection, std::vector<double> swap_rates,
    std::vector<std::string> par_spread_tenors, std::vector<std::string> swap_dates,
    std::vector<double> spread_rates, std::vector<std::string> reserved_strings,
    std::vector<std::string> roll_tenors, std::vector<std::string> spread_dates,
    std::vector<double> scenario_shifts, int verbose);

std::vector<std::vector<double>> cds_all_in_one_exclude_ir_tenor_dates(
    std::string trade_date, std::string effective_date, std::string maturity_date,
    std::string value_date, std::string accrual_start_date, double recovery_rate, double coupon,
    double notional, int is_buy_protection, std::vector<double> swap_rates,
    std::vector<std::string> par_spread_tenors, std::vector<double> spread_rates,
    std::vector<std::string> reserved_strings, std::vector<std::string> roll_tenors,
    std::vector<std::string> spread_dates, std::vector<double> scenario_shifts, int verbose);

std::vector<std::vector<double>> cds_index_all_in_one(
    std::string trade_date, std::string effective_date, std::string maturity_date,
    std::string value_date, std::string accrual_start_date, std::vector<double> recovery_rates,
    double coupon, double notional, int is_buy_protection, std::vector<double> swap_rates,
    std::vector<std::string> par_spread_tenors, std::vector<std::string> swap_dates,
    std::vector<std::vector<double>> constituent_spreads, std::vector<std::string> reserved_strings,
    std::vector<std::string> roll_tenors, std::vector<std::string> spread_dates,
    std::vector<double> scenario_shifts, int verbose);

// Runs the upfront example with this coupon (basis points); 0 on success, 1 on failure.
int compute_nurv_upfront(double coupon);

#endif
