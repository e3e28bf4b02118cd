// demo.h -- the demonstration functions of module nurv: integer remainder,
// wrapping factorial, row averages and a registered callback.  They print to
// the process's native stdout (not Python's sys.stdout) and flush it.
#ifndef NURV_FACADE_DEMO_H
#define NURV_FACADE_DEMO_H

#include <vector>

class Callback {
public:
    // Prints "This print from C++: n = <n>".
    virtual void run(int n);
    // Clears the registration when this object is the registered one, so a
    // destroyed callback is never called.
    virtual ~Callback();
};

// The registered callback; null when none is.  Not owned.
extern Callback *callback;

// Registers cb (null clears the registration); the counter is kept.
void setCallback(Callback *cb);

// Calls run(counter++) on the registered callback, or prints
// "Must set callback first!" when there is none.
void doSomeWithCallback();

// Mean of each row (an empty row gives NaN), then prints "factoral 120".
std::vector<double> average(std::vector<std::vector<double>> rows);

// Truncating remainder of a by b (sign of a).  b == 0 and b == -1 give 0;
// the binding raises ZeroDivisionError before a zero divisor gets here.
int my_mod(int a, int b);

// n for n <= 2, else 2 * 3 * ... * n modulo 2^32 read as a signed 32-bit value.
int factoral(int n);

#endif
