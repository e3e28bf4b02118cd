// risk.cpp -- the all-in-one risk runs.  Placeholder until the risk runs land.
#include "facade/risk.h"

std::vector<std::vector<double>> cds_all_in_one(
    std::string, std::string, std::string, std::string, std::string, double, double, double,
    int, std::vector<double>, std::vector<std::string>, std::vector<std::string>,
    std::vector<double>, std::vector<std::string>, std::vector<std::string>,
    std::vector<std::string>, std::vector<double>, int) {
    return {};
}

std::vector<std::vector<double>> cds_all_in_one_exclude_ir_tenor_dates(
    std::string, std::string, std::string, std::string, std::string, double, double, double,
    int, std::vector<double>, std::vector<std::string>, std::vector<double>,
    std::vector<std::string>, std::vector<std::string>, std::vector<std::string>,
    std::vector<double>, int) {
    return {};
}

std::vector<std::vector<double>> cds_index_all_in_one(
    std::string, std::string, std::string, std::string, std::string, std::vector<double>,
    double, double, int, std::vector<double>, std::vector<std::string>,
    std::vector<std::string>, std::vector<std::vector<double>>, std::vector<std::string>,
    std::vector<std::string>, std::vector<std::string>, std::vector<double>, int) {
    return {};
}

int compute_nurv_upfront(double) { return 1; }
