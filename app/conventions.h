// conventions.h -- the contract and rate-ladder conventions of this system, once.
//
// The application routines and the engine both read these literals, so a
// curve or price built by either uses the same terms.  They stay texts (and
// are parsed where used) because the routines log their parse failures under
// their own names.
#ifndef NURV_APP_CONVENTIONS_H
#define NURV_APP_CONVENTIONS_H

namespace nurv_conventions {

// --- CDS contracts (credit-curve bootstrap, price, par spreads) -------------
inline constexpr char kStepInLag[] = "1D";      // step-in = today + 1 calendar day, not adjusted
inline constexpr char kCashSettleLag[] = "3D";  // cash settlement = today + 3 days, then adjusted
inline constexpr int kCashSettleBadDay = 'M';   // modified following
inline constexpr char kCalendar[] = "None";     // weekends only
inline constexpr char kFeeDayCount[] = "Act/360";
inline constexpr char kCouponInterval[] = "Q";
inline constexpr char kPricingStub[] = "F";  // price and par spreads: front stub, short by default
inline constexpr char kBootstrapStub[] = "F/S";  // credit-curve bootstrap: front stub, short
inline constexpr int kCouponBadDay = 'F';        // following, for coupon dates
inline constexpr int kPayAccruedOnDefault = 1;

// The credit-curve bootstrap's recovery retry: lowered by a step per failed
// attempt while it stays at or above the floor, for a bounded number of attempts.
inline constexpr double kRecoveryStep = 0.01;
inline constexpr int kMaxRecoveryAttempts = 100;
// Repeated subtraction of 0.01 lands near, not on, 0; a recovery this close
// to 0 is still tried.
inline constexpr double kRecoveryFloor = -1e-9;

// --- rate ladder (deposits then swaps) -------------------------------------
inline constexpr char kSpotLag[] = "2D";  // curve value date = base + 2 days, adjusted
inline constexpr char kMoneyMarketDayCount[] = "Act/360";  // deposits and the floating leg
inline constexpr char kFixedLegDayCount[] = "30/360";
inline constexpr char kFixedLegInterval[] = "1Y";
inline constexpr char kFloatLegInterval[] = "6M";
inline constexpr int kRateBadDay = 'M';  // value date and swap maturities

}  // namespace nurv_conventions

#endif
