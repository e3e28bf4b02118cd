// cashflow.cpp -- creation and release of TCashFlowList.
#include "nurv/cashflow.h"

#include <memory>

#include "nurv/errlog.h"
#include "nurv/memfile.h"

// Builds a cash flow list from two zeroed blocks, header and array, and frees them together. The
// guard releases the header if the array cannot be had, and a count of zero leaves the array null.
TCashFlowList *ZelcdsNewEmptyCFL(int numItems) {
    static const char routine[] = "ZelcdsNewEmptyCFL";
    if (numItems < 0) {
        ZelcdsErrLog("%s: # cashflows (%d) must be >= 0.\n", routine, numItems);
        return ZelcdsErrLogFailedNull(routine);
    }
    ZelcdsCashFlowListPtr cfl(ZelcdsNewZeroed<TCashFlowList>());
    if (!cfl) return ZelcdsErrLogFailedNull(routine);
    if (numItems > 0) {
        cfl->fArray = ZelcdsNewZeroed<TCashFlow>(static_cast<uint64_t>(numItems));
        if (cfl->fArray == nullptr) return ZelcdsErrLogFailedNull(routine);
    }
    cfl->fNumItems = numItems;
    return cfl.release();
}

void ZelcdsFreeCashFlowList(TCashFlowList *cfl) {
    if (cfl == nullptr) return;
    // The array goes first, because its only pointer lives in the header.
    ZelcdsFreeSafe(cfl->fArray);
    ZelcdsFreeSafe(cfl);
}
