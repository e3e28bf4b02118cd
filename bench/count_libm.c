/* count_libm.c -- counts a process's calls of exp, log and pow, and of
 * malloc, calloc and realloc (operator new's too), printed at exit, for the
 * exp/log and allocation figures per trade:
 *   cc -O2 -shared -fPIC -o count_libm.so bench/count_libm.c -ldl
 *   LD_PRELOAD=./count_libm.so build/bench/bench/bench_engine_counts ...
 * Calls the compiler inlined or folded never reach libm and are not counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>

static atomic_ulong calls_exp, calls_log, calls_pow, calls_alloc;

/* glibc's own allocator under its internal names: no dlsym, which allocates. */
extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);

void *malloc(size_t n) {
    atomic_fetch_add_explicit(&calls_alloc, 1, memory_order_relaxed);
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
    atomic_fetch_add_explicit(&calls_alloc, 1, memory_order_relaxed);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
    atomic_fetch_add_explicit(&calls_alloc, 1, memory_order_relaxed);
    return __libc_realloc(p, n);
}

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
    fprintf(stderr, "libm calls: exp %lu log %lu pow %lu; allocations %lu\n",
            (unsigned long)calls_exp, (unsigned long)calls_log, (unsigned long)calls_pow,
            (unsigned long)calls_alloc);
}
