// cashflow.h -- dated lists of amounts (a swap's fixed leg plus notional, for one).
#ifndef NURV_CASHFLOW_H
#define NURV_CASHFLOW_H

#include <memory>

#include "nurv/types.h"

typedef struct {
    TDate fDate;
    double fAmount;  // per unit notional
} TCashFlow;

typedef struct {
    int fNumItems;
    TCashFlow *fArray;  // owned; null when created with no flows
} TCashFlowList;

TCashFlowList *ZelcdsNewEmptyCFL(int numItems);
void ZelcdsFreeCashFlowList(TCashFlowList *cfl);

struct ZelcdsCashFlowListDeleter {
    void operator()(TCashFlowList *c) const { ZelcdsFreeCashFlowList(c); }
};
using ZelcdsCashFlowListPtr = std::unique_ptr<TCashFlowList, ZelcdsCashFlowListDeleter>;

#endif
