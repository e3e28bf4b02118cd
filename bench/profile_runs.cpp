// profile_runs.cpp -- one standard run or one 125-name index run, repeated,
// for profilers (valgrind --tool=callgrind, perf) and call counts.
//
//   profile_runs standard|index [REPEAT]
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "bench/euro_market.h"

int main(int argc, char **argv) {
    const bool index = argc > 1 && std::strcmp(argv[1], "index") == 0;
    const int repeat = argc > 2 ? std::atoi(argv[2]) : 1;
    double check = 0.0;
    if (index) {
        const bench::IndexBasket basket;
        for (int k = 0; k < repeat; ++k) check += basket.run()[0][0];
    } else {
        for (int k = 0; k < repeat; ++k) check += bench::standardRun()[0][0];
    }
    std::cout << check << "\n";
    return 0;
}
