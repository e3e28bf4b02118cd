// zcmoney.h -- the curve builder entry and its money-market (deposit) stage.
//
// ZelcdsBuildIRZeroCurve splits the instruments into deposits and swaps, builds
// the short end from the deposits (ZelcdsZCCash) and hands it to the swap stage.
// The result is an annually compounded ACT/365F TCurve.
#ifndef NURV_ZCMONEY_H
#define NURV_ZCMONEY_H

#include "nurv/tcurve.h"
#include "nurv/types.h"

class ZelcdsRunContext;

TCurve *ZelcdsBuildIRZeroCurve(TDate valueDate, const char *instrNames, const TDate *dates,
                               const double *rates, int nInstr, int mmDCC, int fixedSwapFreq,
                               int floatSwapFreq, int fixedSwapDCC, int floatSwapDCC,
                               const char *holidayFile);
// The same build sharing with the other builds of a run (context may be null:
// no sharing) what depends only on dates and conventions; the curve, and every
// message, are those of the call above.
TCurve *ZelcdsBuildIRZeroCurve(ZelcdsRunContext *context, TDate valueDate, const char *instrNames,
                               const TDate *dates, const double *rates, int nInstr, int mmDCC,
                               int fixedSwapFreq, int floatSwapFreq, int fixedSwapDCC,
                               int floatSwapDCC, const char *holidayFile);

TCurve *ZelcdsZCCash(const TCurve *zeroCurve, const TDate *dates, const double *rates, int nDates,
                     int dayCountConv);

#endif
