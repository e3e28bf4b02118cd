// risk.h -- the all-in-one risk runs that Python calls.
#ifndef NURV_FACADE_RISK_H
#define NURV_FACADE_RISK_H

#include <string>
#include <vector>

std::vector<std::vector<double>> cds_all_in_one(
    std::string trade_date, std::string effective_date, std::string maturity_date,
    std::string value_date, std::string accrual_start_date, double recovery_rate,
    double coupon, double notional, int is_buy_protection, std::vector<double> swap_rates,
    std::vector<std::string> par_spread_tenors, std::vector<std::string> swap_dates,
    std::vector<double> spread_rates, std::vector<std::string> reserved_strings,
    std::vector<std::string> roll_tenors, std::vector<std::string> spread_dates,
    std::vector<double> scenario_shifts, int verbose);

std::vector<std::vector<double>> cds_all_in_one_exclude_ir_tenor_dates(
    std::string trade_date, std::string effective_date, std::string maturity_date,
    std::string value_date, std::string accrual_start_date, double recovery_rate,
    double coupon, double notional, int is_buy_protection, std::vector<double> swap_rates,
    std::vector<std::string> par_spread_tenors, std::vector<double> spread_rates,
    std::vector<std::string> reserved_strings, std::vector<std::string> roll_tenors,
    std::vector<std::string> spread_dates, std::vector<double> scenario_shifts, int verbose);

std::vector<std::vector<double>> cds_index_all_in_one(
    std::string trade_date, std::string effective_date, std::string maturity_date,
    std::string value_date, std::string accrual_start_date, std::vector<double> recovery_rates,
    double coupon, double notional, int is_buy_protection, std::vector<double> swap_rates,
    std::vector<std::string> par_spread_tenors, std::vector<std::string> swap_dates,
    std::vector<std::vector<double>> constituent_spreads,
    std::vector<std::string> reserved_strings, std::vector<std::string> roll_tenors,
    std::vector<std::string> spread_dates, std::vector<double> scenario_shifts, int verbose);

// Runs the upfront example with this coupon (basis points); 0 on success, 1 on failure.
int compute_nurv_upfront(double coupon);

#endif
