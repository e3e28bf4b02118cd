// rootfind.h -- binary searches over strided key arrays, and the Brent root finder.
#ifndef NURV_ROOTFIND_H
#define NURV_ROOTFIND_H

#include "nurv/types.h"

// Objective of the root finder: writes f(x) through out, returns SUCCESS/FAILURE.
typedef int (*TObjectFunc)(double x, void *data, double *out);

int ZelcdsBinarySearchLong(int x, const void *array, int stride, int n, int *exact, int *lower,
                           int *upper);
int ZelcdsBSearchLongFast(double x, const void *array, int stride, int n, int *lower, int *upper);
int ZelcdsBSearchLong(double x, const void *array, int stride, int n, int *lower, int *upper);
int ZelcdsBSearchCheckOrder(int newValue);

int ZelcdsRootFindBrent(TObjectFunc func, void *data, double boundLo, double boundHi,
                        int numIterations, double guess, double initialXStep, double initialFDeriv,
                        double xAccuracy, double fAccuracy, double *solution);

#endif
