// golden.h -- the golden corpus: recorded inputs and outputs of the risk runs,
// the upfront example and the library's curve, leg and price functions.
//
// A case is a kind (which calls it makes) plus named inputs; running it gives
// named outputs and the text it printed.  Doubles are kept as their 64-bit
// patterns, so a reproduction is checked bit for bit.  make_golden writes the
// corpus; test_golden reruns every case and compares.
#ifndef NURV_TESTS_GOLDEN_H
#define NURV_TESTS_GOLDEN_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace golden {

// One named list: texts ('s'), doubles ('d'), integers ('i') or lists of
// doubles ('D').
struct Value {
    char type = 'd';
    std::vector<std::string> s;
    std::vector<double> d;
    std::vector<long long> i;
    std::vector<std::vector<double>> dd;
};

using Fields = std::vector<std::pair<std::string, Value>>;

struct Case {
    std::string id;
    std::string kind;
    Fields inputs;
    Fields outputs;
    std::string printed;  // standard output, pointer addresses masked
};

Value texts(std::vector<std::string> v);
Value doubles(std::vector<double> v);
Value ints(std::vector<long long> v);
Value nested(std::vector<std::vector<double>> v);

const Value &field(const Fields &fields, const std::string &name);

// Prepares the process so that a case's printed text depends on that case
// only: log file under logDir (unless empty), logging and the message ring on, a fixed clock
// for the log's time header, UTC.  Call once, before any library call.
void setUpProcess(const std::string &logDir);

// Runs the case's calls on its inputs; fills outputs and printed.
void run(Case &c);

// Whole corpus as text and back.
std::string write(const std::vector<Case> &cases);
std::vector<Case> read(const std::string &text);

uint64_t bitsOf(double x);

// The kinds whose calls go through the Python module as well.
bool isModuleKind(const std::string &kind);

}  // namespace golden

#endif
