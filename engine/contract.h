// contract.h -- the contract conventions of app/conventions.h, parsed, and the
// dates each routine derives from today.  Internal to the engine.
//
// The bootstrap and the pricing routines derive the same dates by different
// roads (and parse different stub texts); each road is kept as its routine
// has it, so the engine's curves and prices are the routines' bit for bit.
#ifndef NURV_ENGINE_CONTRACT_H
#define NURV_ENGINE_CONTRACT_H

#include <memory>
#include <string>

#include "engine/conventions.h"
#include "engine/detail.h"
#include "engine/error.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "nurv/types.h"

namespace nurv::engine::detail {

struct FeeTerms {
    TDateInterval couponInterval;
    int dayCount;
    TStubMethod stub;
};

// Parsed once per process from the constant texts.
const FeeTerms &bootstrapTerms();  // stub "F/S", as build_credit_spread_par_curve
const FeeTerms &pricingTerms();    // stub "F", as calculate_cds_price and the par spreads

// Step-in today + 1D; cash settlement today + 3D by ZelcdsDateFwdThenAdjust.
bool bootstrapDates(TDate today, TDate *stepIn, TDate *cashSettle);

struct ContractDates {
    bool ok;
    TDate stepIn;
    TDate cashSettle;  // today + 3D, then ZelcdsBusinessDay (the library's valueDate)
};
// As calculate_cds_price derives them.
ContractDates pricingDates(TDate today);
// The same, a failure as a Pricing error with the lines log has collected.
Expected<ContractDates> pricingDates(TDate today, const CallLog &log);

// A lag of a Conventions: "<n>D" calendar days, "<n>B" business days.
struct Lag {
    int count = 0;
    bool business = false;
};
// A failure names the field and the text as given (Kind::InvalidArgument).
Expected<Lag> parseLag(const std::string &text, const char *field);

// date moved by lag on calendar: n calendar days then badDay; or n business
// days, each step to the next business day (0 adjusts by badDay).  Only the
// library's business-day rule is used, on the calendar's holiday list.
bool moveByLag(TDate date, const Lag &lag, int badDay, const char *calendar, TDate *moved);

// The contract terms of a Conventions, parsed once per curve.
struct ContractTerms {
    FeeTerms bootstrap;  // stub "F/S"
    FeeTerms pricing;    // stub "F"
    Lag stepInLag, cashSettleLag;
    int maturityBadDay = 'N';
    std::string calendar;
};
Expected<ContractTerms> contractTerms(const Conventions &c);

// A Conventions with its contract terms parsed: made once per rate curve (or
// per credit curve given its own) and shared by every curve rebuilt from it.
struct Contract {
    Conventions conventions;
    ContractTerms terms;
};
// The conventions checked whole (Kind::InvalidArgument naming the field).
Expected<std::shared_ptr<const Contract>> makeContract(const Conventions &c);
// Step-in and cash settlement of today's contracts; a failure is a
// Kind::Pricing error with the lines log has collected.
Expected<ContractDates> contractDates(TDate today, const ContractTerms &terms, const CallLog &log);

}  // namespace nurv::engine::detail

#endif
