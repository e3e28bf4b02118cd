// demo.cpp -- the demonstration functions and Callback behind module nurv.
// Output goes through C stdio and is flushed at once, so it interleaves
// correctly with whatever the embedding interpreter writes.
#include "facade/demo.h"

#include <cstdint>
#include <cstdio>

Callback *callback = nullptr;

// Unsigned so that it wraps instead of overflowing after 2^31 calls.
static std::uint32_t callbackCounter = 0;

void Callback::run(int n) {
    std::printf("This print from C++: n = %d\n", n);
    std::fflush(stdout);
}

Callback::~Callback() {
    if (callback == this) callback = nullptr;
}

void setCallback(Callback *cb) { callback = cb; }

void doSomeWithCallback() {
    if (callback == nullptr) {
        std::printf("Must set callback first!\n");
        std::fflush(stdout);
        return;
    }
    const int n = static_cast<int>(callbackCounter++);
    callback->run(n);
}

std::vector<double> average(std::vector<std::vector<double>> rows) {
    std::vector<double> means;
    means.reserve(rows.size());
    for (const auto &row : rows) {
        double sum = 0.0;
        for (double x : row) sum += x;
        means.push_back(sum / static_cast<double>(row.size()));
    }
    std::printf("factoral %d\n", factoral(5));
    std::fflush(stdout);
    return means;
}

int my_mod(int a, int b) {
    // Both would trap or be undefined: 0 divides nothing, INT_MIN / -1 overflows.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

int factoral(int n) {
    if (n <= 2) return n;
    // 34! holds 2^32, so every product from there on is 0 modulo 2^32.
    if (n >= 34) return 0;
    std::uint32_t product = 1;
    for (int k = 2; k <= n; ++k) product *= static_cast<std::uint32_t>(k);
    return static_cast<int>(product);
}
