// runcontext.h -- what the application routines of one run reuse.
//
// The routines fix their conventions in code and derive the contract's dates
// and a ladder's maturities from them at every call.  A run that prices many
// contracts, or builds several curves on one ladder, keeps what a derivation
// gave here, beside the library's run context the routines pass down.  An
// entry is kept only once derived without a message, so a later call skips
// the parsing and nothing it would have logged is lost.
#ifndef NURV_APP_RUNCONTEXT_H
#define NURV_APP_RUNCONTEXT_H

#include <vector>

#include "nurv/context.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "nurv/types.h"

// The contract terms a run's prices share, as derived from today and the
// written conventions.
struct AppContractTerms {
    TDate today;
    TDate stepInDate;
    TDate valueDate;
    int paymentDcc;
    TDateInterval couponInterval;
    TStubMethod stub;
};

// The value date and instrument maturities a builder with conventions fixed in
// code (named by its routine) derives from its base date and given dates.
struct AppLadderDates {
    const char *builder;
    TDate baseDate;
    std::vector<TDate> given;
    TDate valueDate;
    std::vector<TDate> maturities;
};

// A library run context that also keeps the routines' derived terms.
class AppRunContext : public ZelcdsRunContext {
public:
    // The terms derived for today, or null.
    const AppContractTerms *contractTerms(TDate today) const;
    void keepContractTerms(const AppContractTerms &terms) { terms_.push_back(terms); }
    // The dates builder derived from baseDate and these given dates, or null.
    const AppLadderDates *ladderDates(const char *builder, TDate baseDate, const TDate *given,
                                      int numDates) const;
    // Kept up to a bound: a run needs one ladder.
    void keepLadderDates(AppLadderDates &&dates);

private:
    std::vector<AppContractTerms> terms_;
    std::vector<AppLadderDates> ladderDates_;
};

#endif
