/* count_libm.c -- counts a process's calls of exp, log and pow, printed at
 * exit, for the exp/log figures per trade:
 *   cc -O2 -shared -fPIC -o count_libm.so bench/count_libm.c -ldl
 *   LD_PRELOAD=./count_libm.so build/bench/bench/bench_engine_counts ...
 * Calls the compiler inlined or folded never reach libm and are not counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>

static atomic_ulong calls_exp, calls_log, calls_pow;

#define COUNTED1(name, counter)                                              \
    double name(double x) {                                                  \
        static double (*real)(double);                                       \
        if (!real) real = (double (*)(double))dlsym(RTLD_NEXT, #name);       \
        atomic_fetch_add_explicit(&counter, 1, memory_order_relaxed);        \
        return real(x);                                                      \
    }
COUNTED1(exp, calls_exp)
COUNTED1(log, calls_log)

double pow(double x, double y) {
    static double (*real)(double, double);
    if (!real) real = (double (*)(double, double))dlsym(RTLD_NEXT, "pow");
    atomic_fetch_add_explicit(&calls_pow, 1, memory_order_relaxed);
    return real(x, y);
}

__attribute__((destructor)) static void report(void) {
    fprintf(stderr, "libm calls: exp %lu log %lu pow %lu\n", (unsigned long)calls_exp,
            (unsigned long)calls_log, (unsigned long)calls_pow);
}
