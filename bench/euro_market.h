// euro_market.h -- the example euro market of 21 December 2026 that the
// benchmarks value: 15 rate instruments, 8 spreads, the 125-name basket, and
// the full risk request of one trade.  Entry points and dates only, so that
// the same source builds against older trees.
#ifndef NURV_BENCH_EURO_MARKET_H
#define NURV_BENCH_EURO_MARKET_H

#include <string>
#include <vector>

#include "facade/risk.h"
#include "nurv/dates.h"

namespace bench {

inline const std::vector<double> kRates = {0.0195, 0.0198, 0.0201, 0.0208, 0.0212,
                                           0.0215, 0.0222, 0.0230, 0.0238, 0.0246,
                                           0.0254, 0.0261, 0.0268, 0.0274, 0.0280};
inline const std::vector<std::string> kRateDates = {
    "25/01/2027", "23/02/2027", "23/03/2027", "23/06/2027", "23/09/2027",
    "23/12/2027", "25/12/2028", "24/12/2029", "23/12/2030", "23/12/2031",
    "23/12/2032", "23/12/2033", "25/12/2034", "24/12/2035", "23/12/2036"};
inline const std::vector<double> kSpreads = {0.0031, 0.0040, 0.0052, 0.0065,
                                             0.0078, 0.0090, 0.0108, 0.0122};
inline const std::vector<std::string> kSpreadDates = {"20/06/2027", "20/12/2027", "20/12/2028",
                                                      "20/12/2029", "20/12/2030", "20/12/2031",
                                                      "20/12/2033", "20/12/2036"};

// The full risk request: 8 par tenors, 5 rolls, 6 scenario shifts.
inline const std::vector<std::string> kParTenors = {"6M", "1Y", "2Y", "3Y",
                                                    "4Y", "5Y", "7Y", "10Y"};
inline const std::vector<std::string> kRollTenors = {"0D", "-6M", "-1Y", "-2Y", "-3Y"};
inline const std::vector<double> kShifts = {-50, -25, 0, 25, 50, 100};

// The trade: bought protection of 1e7 at 100bp from 20/12/2026 to 20/12/2031.
inline const TDate kValueDate = ZelcdsDate(2026, 12, 21);
inline const TDate kEffectiveDate = ZelcdsDate(2026, 12, 20);
inline const TDate kMaturity = ZelcdsDate(2031, 12, 20);

inline TDate date(const std::string &ddmmyyyy) {
    return ZelcdsDate(std::stoi(ddmmyyyy.substr(6)), std::stoi(ddmmyyyy.substr(3, 2)),
                      std::stoi(ddmmyyyy.substr(0, 2)));
}

inline std::vector<TDate> dates(const std::vector<std::string> &texts) {
    std::vector<TDate> out;
    for (const auto &t : texts) out.push_back(date(t));
    return out;
}

// One all-in-one run with the full risk request.
inline std::vector<std::vector<double>> fullRiskRun() {
    return cds_all_in_one("21/12/2026", "20/12/2026", "20/12/2031", "21/12/2026", "20/12/2026", 0.4,
                          100, 1e7, 1, kRates, kParTenors, kRateDates, kSpreads, {}, kRollTenors,
                          kSpreadDates, kShifts, 0);
}

// The standard run: 4 scenario shifts x 3 roll tenors, 5 par tenors.
inline std::vector<std::vector<double>> standardRun() {
    return cds_all_in_one("21/12/2026", "20/12/2026", "20/12/2031", "21/12/2026", "20/12/2026", 0.4,
                          100, 1e7, 1, kRates, {"1Y", "2Y", "3Y", "5Y", "7Y"}, kRateDates, kSpreads,
                          {}, {"0D", "-6M", "-1Y"}, kSpreadDates, {-50, 0, 50, 100}, 0);
}

// The 125-name index run.
struct IndexBasket {
    std::vector<std::vector<double>> spreads;
    std::vector<double> recoveries;
    IndexBasket() {
        for (int i = 0; i < 125; ++i) {
            std::vector<double> s;
            for (double v : kSpreads) s.push_back(v * (0.5 + i / 100.0));
            spreads.push_back(s);
            recoveries.push_back(i % 10 == 0 ? 0.25 : 0.4);
        }
    }
    std::vector<std::vector<double>> run() const {
        return cds_index_all_in_one("21/12/2026", "20/12/2026", "20/12/2031", "21/12/2026",
                                    "20/12/2026", recoveries, 100, 1e7, 0, kRates, {}, kRateDates,
                                    spreads, {}, {}, kSpreadDates, {}, 0);
    }
};

}  // namespace bench

#endif
