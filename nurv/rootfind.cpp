// rootfind.cpp -- binary searches over strided key arrays, and the Brent root finder.
//
// The searches find where a key lies among the 32-bit keys stored inside an
// array of records (a curve's dates, a holiday list).  The order check of
// ZelcdsBSearchLong is linear, so code that has verified its arrays once
// searches them with ZelcdsBSearchLongFast, which skips it.  The root finder starts with secant
// steps from the caller's guess, falls back to the bounds when those do not
// bracket the root, and finishes with inverse quadratic interpolation and
// bisection.  It always returns the last point it evaluated, so whatever the
// objective left in the caller's data already belongs to the root.
#include "nurv/rootfind.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "nurv/errlog.h"

namespace {

// A process-wide setting for callers of ZelcdsBSearchLong; the library itself
// never changes it (searches of verified arrays call ZelcdsBSearchLongFast).
std::atomic<int> gCheckOrder{1};

// Key i of a strided array.  Power-of-two strides are addressed with shifts;
// keys may sit at any alignment inside their records.
inline int keyAt(const char *base, int stride, int i) {
    std::ptrdiff_t offset;
    switch (stride) {
        case 2:
            offset = static_cast<std::ptrdiff_t>(i) << 1;
            break;
        case 4:
            offset = static_cast<std::ptrdiff_t>(i) << 2;
            break;
        case 8:
            offset = static_cast<std::ptrdiff_t>(i) << 3;
            break;
        case 16:
            offset = static_cast<std::ptrdiff_t>(i) << 4;
            break;
        default:
            offset = static_cast<std::ptrdiff_t>(i) * stride;
            break;
    }
    int key;
    std::memcpy(&key, base + offset, sizeof key);
    return key;
}

}  // namespace

int ZelcdsBinarySearchLong(int x, const void *array, int stride, int arraySize, int *exact,
                           int *lower, int *upper) {
    static const char routine[] = "ZelcdsBinarySearchLong";
    bool sizeOk = ZELCDS_REQUIRE(arraySize > 0);
    bool exactOk = ZELCDS_REQUIRE(exact != NULL);
    if (!sizeOk || !exactOk) return ZelcdsErrLogFailed(routine);
    if (array == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    if (!ZELCDS_REQUIRE(stride > 0)) return ZelcdsErrLogFailed(routine);

    const char *a = static_cast<const char *>(array);
    const int n = arraySize;
    int lo, up;
    if (x < keyAt(a, stride, 0)) {
        *exact = -1;
        lo = -1;
        up = 0;
    } else if (x > keyAt(a, stride, n - 1)) {
        *exact = -1;
        lo = n - 1;
        up = n;
    } else if (n == 1) {
        *exact = 0;
        lo = -1;
        up = 1;
    } else {
        // Keeps a[m] <= x <= a[hi] while halving.
        int m = 0, hi = n - 1, halvings = 0;
        while (hi - m > 1) {
            if (++halvings > n + 1) {
                ZelcdsErrLog("%s: x array not in increasing order.n", routine);
                return ZelcdsErrLogFailed(routine);
            }
            int mid = m + (hi - m) / 2;
            if (keyAt(a, stride, mid) <= x)
                m = mid;
            else
                hi = mid;
        }
        int am = keyAt(a, stride, m);
        int am1 = keyAt(a, stride, m + 1);
        *exact = am == x ? m : am1 == x ? m + 1 : -1;
        lo = m;
        while (lo >= 0 && keyAt(a, stride, lo) >= x) --lo;
        up = m + 1;
        while (up < n && keyAt(a, stride, up) <= x) ++up;
    }
    if (lower != nullptr) *lower = lo;
    if (upper != nullptr) *upper = up;
    return SUCCESS;
}

int ZelcdsBSearchLongFast(double x, const void *array, int stride, int n, int *lower, int *upper) {
    static const char routine[] = "ZelcdsBSearchLongFast";
    if (n <= 0) {
        ZelcdsErrLog("%s: # points (%d) must be >= 1\n", routine, n);
        return FAILURE;
    }
    if (array == nullptr || lower == nullptr || upper == nullptr)
        return ZelcdsErrLogNullInputs(routine);
    if (!ZELCDS_REQUIRE(stride > 0)) return FAILURE;

    const char *a = static_cast<const char *>(array);
    if (n == 1) {
        *lower = *upper = 0;
        return SUCCESS;
    }
    if (x <= keyAt(a, stride, 0)) {
        *lower = 0;
        *upper = 1;
        return SUCCESS;
    }
    if (x >= keyAt(a, stride, n - 1)) {
        *lower = n - 2;
        *upper = n - 1;
        return SUCCESS;
    }

    // a[m] <= x < a[hi] holds throughout; four halvings per round.
    int m = 0, hi = n - 1, halvings = 0;
    while (hi - m > 1) {
        for (int k = 0; k < 4 && hi - m > 1; ++k) {
            int mid = m + (hi - m) / 2;
            if (keyAt(a, stride, mid) <= x)
                m = mid;
            else
                hi = mid;
            ++halvings;
        }
        if (halvings > n + 1) {
            ZelcdsErrLog("%s: x array not in increasing order.\n", routine);
            return FAILURE;
        }
    }
    int am = keyAt(a, stride, m);
    int up = m + 1;
    while (up < n - 1 && keyAt(a, stride, up) == am) ++up;
    *lower = m;
    *upper = up;
    return SUCCESS;
}

int ZelcdsBSearchLong(double x, const void *array, int stride, int n, int *lower, int *upper) {
    static const char routine[] = "ZelcdsBSearchLong";
    if (gCheckOrder.load(std::memory_order_relaxed) && array != nullptr && stride > 0 && n > 1) {
        const char *a = static_cast<const char *>(array);
        int ai = keyAt(a, stride, 0);
        for (int i = 0; i + 1 < n; ++i) {
            int next = keyAt(a, stride, i + 1);
            if (ai >= next) {
                ZelcdsErrLog("%s: Domain array element %d (%f) <= element %d (%f).\n", routine,
                             i + 1, static_cast<double>(next), i, static_cast<double>(ai));
                return FAILURE;
            }
            ai = next;
        }
    }
    if (ZelcdsBSearchLongFast(x, array, stride, n, lower, upper) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

int ZelcdsBSearchCheckOrder(int newValue) {
    return gCheckOrder.exchange(newValue, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- Brent

namespace {

const char kBrent[] = "ZelcdsRootFindBrent";

struct Point {
    double x;
    double y;
};

bool sameSign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }
bool differInSign(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// Outside [lo, hi]; a NaN counts as outside.
bool outside(double x, double lo, double hi) { return !(x >= lo && x <= hi); }

const char kFunctionFailed[] = "%s: Supplied function failed at point %2.6e.\n";
const char kFunctionFailedFirstStep[] = "%s: Supplied function failed at point %2.6e\n.";

// What a search is given, fixed for its life.
struct Problem {
    TObjectFunc func;
    void *data;
    double lo, hi;
    int numIterations;
    double xAccuracy, fAccuracy;

    // The objective through one door, so every failure logs the point.
    bool evaluate(double x, double *y, const char *format = kFunctionFailed) const {
        if (func(x, data, y) != SUCCESS) {
            ZelcdsErrLog(format, kBrent, x);
            return false;
        }
        return true;
    }
    // x is the root: f exactly 0, or small enough with x close enough to the reference point.
    bool isRoot(double y, double x, double reference) const {
        return y == 0.0 || (std::fabs(y) <= fAccuracy && std::fabs(x - reference) <= xAccuracy);
    }
};

// Where a phase leaves the search: failed (logged), the root found, or on to the next phase.
enum class Outcome { Failed, Found, Next };

// The three points the phases pass on; `root` holds the answer once Found.
struct Search {
    Point p0{0.0, 0.0}, p1{0.0, 0.0}, p2{0.0, 0.0};
    double root = 0.0;

    Outcome found(double x) {
        root = x;
        return Outcome::Found;
    }
};

// Start: the guess itself.
Outcome startAtGuess(const Problem &pb, double guess, Search &s) {
    s.p0 = Point{guess, 0.0};
    if (!pb.evaluate(guess, &s.p0.y)) return Outcome::Failed;
    if (s.p0.y == 0.0 ||
        (std::fabs(s.p0.y) <= pb.fAccuracy &&
         (std::fabs(pb.lo - guess) <= pb.xAccuracy || std::fabs(pb.hi - guess) <= pb.xAccuracy)))
        return s.found(guess);
    return Outcome::Next;
}

// First step: Newton from the given derivative, else the given step.
Outcome firstStep(const Problem &pb, double guess, double initialXStep, double initialFDeriv,
                  Search &s) {
    const double range = pb.hi - pb.lo;
    double xStep = initialXStep == 0.0 ? 0.01 * range : initialXStep;
    double x1 = initialFDeriv != 0.0 ? guess - s.p0.y / initialFDeriv : guess + xStep;
    if (outside(x1, pb.lo, pb.hi)) {
        x1 = guess - xStep;
        if (x1 < pb.lo) x1 = pb.lo;
        if (x1 > pb.hi) x1 = pb.hi;
        if (x1 == guess) x1 = guess == pb.lo ? pb.lo + 0.01 * range : pb.hi - 0.01 * range;
    }
    s.p2 = Point{x1, 0.0};
    if (!pb.evaluate(x1, &s.p2.y, kFunctionFailedFirstStep)) return Outcome::Failed;
    if (pb.isRoot(s.p2.y, x1, guess)) return s.found(x1);
    return Outcome::Next;
}

// Secant phase: walk towards the root until the three points bracket it.
// *bracketed says whether they did (a step out of bounds ends the walk without).
Outcome secantPhase(const Problem &pb, Search &s, bool *bracketed) {
    Point &p0 = s.p0, &p1 = s.p1, &p2 = s.p2;
    *bracketed = false;
    for (int iteration = 0; iteration < pb.numIterations && !*bracketed; ++iteration) {
        if (std::fabs(p2.y) < std::fabs(p0.y)) std::swap(p0, p2);
        double d = p0.y - p2.y;
        double x;
        if (std::fabs(d) > pb.fAccuracy) {
            x = p0.x - p0.y * (p0.x - p2.x) / d;
        } else {
            // A nearly flat secant: step by the gap scaled by the accuracy.
            double step = (p0.x - p2.x) * p0.y / pb.fAccuracy;
            if (d > 0) step = -step;
            x = p0.x + step;
        }
        if (outside(x, pb.lo, pb.hi)) break;

        p1.x = x;
        if (!pb.evaluate(x, &p1.y)) return Outcome::Failed;
        if (pb.isRoot(p1.y, x, p0.x)) return s.found(x);
        bool allPositive = p0.y > 0 && p1.y > 0 && p2.y > 0;
        bool allNegative = p0.y < 0 && p1.y < 0 && p2.y < 0;
        if (!allPositive && !allNegative) {
            if (sameSign(p0.y, p2.y)) {
                if (p0.x <= p1.x)
                    std::swap(p1, p2);
                else
                    std::swap(p1, p0);
            }
            *bracketed = true;
        } else if (std::fabs(p0.y) > std::fabs(p1.y)) {
            p2 = p0;
            p0 = p1;
        } else {
            p2 = p1;
        }
    }
    return Outcome::Next;
}

// No bracket yet: try the bounds, then start from the bracket's midpoint.
Outcome bracketWithBounds(const Problem &pb, Search &s) {
    Point &p0 = s.p0, &p1 = s.p1, &p2 = s.p2;
    double yLo;
    if (!pb.evaluate(pb.lo, &yLo)) return Outcome::Failed;
    if (pb.isRoot(yLo, pb.lo, p0.x)) return s.found(pb.lo);
    if (differInSign(yLo, p0.y)) {
        p2 = p0;
        p0 = Point{pb.lo, yLo};
    } else {
        double yHi;
        if (!pb.evaluate(pb.hi, &yHi)) return Outcome::Failed;
        if (pb.isRoot(yHi, pb.hi, p0.x)) return s.found(pb.hi);
        if (!differInSign(yHi, p0.y)) {
            ZelcdsErrLog(
                "%s: Function values (%2.6e,%2.6e) at bounds\n\t(%2.6e, %2.6e) imply no "
                "root exists.\n",
                kBrent, yLo, yHi, pb.lo, pb.hi);
            return Outcome::Failed;
        }
        p2 = Point{pb.hi, yHi};
    }
    p1.x = 0.5 * (p0.x + p2.x);
    if (!pb.evaluate(p1.x, &p1.y)) return Outcome::Failed;
    if (pb.isRoot(p1.y, p1.x, p0.x)) return s.found(p1.x);
    return Outcome::Next;
}

// Brent phase: inverse quadratic interpolation where it is safe, then a bisection.
Outcome brentPhase(const Problem &pb, Search &s) {
    Point &p0 = s.p0, &p1 = s.p1, &p2 = s.p2;
    for (int iteration = 1; iteration <= pb.numIterations; ++iteration) {
        if (sameSign(p1.y, p0.y)) std::swap(p0, p2);

        double dx = p1.x - p0.x;
        double d20 = p2.y - p0.y;
        double d10 = p1.y - p0.y;
        double d21 = p2.y - p1.y;
        if (((p2.x - p0.x) / dx) * p1.y * d10 <= d20 * p2.y && d10 != 0.0 && d20 != 0.0 &&
            d21 != 0.0) {
            Point q;
            q.x = p1.y * p0.y / (d20 * d21) * (p2.x - p0.x) + p0.x - p0.y / d10 * dx -
                  p1.y * p0.y / (d21 * d10) * dx;
            if (!pb.evaluate(q.x, &q.y)) return Outcome::Failed;
            if (pb.isRoot(q.y, q.x, p0.x)) return s.found(q.x);
            if (differInSign(q.y, p0.y)) {
                p2 = q;
            } else {
                p2 = p1;
                p0 = q;
            }
        } else {
            p2 = p1;
        }

        p1.x = 0.5 * (p0.x + p2.x);
        if (!pb.evaluate(p1.x, &p1.y)) return Outcome::Failed;
        if (pb.isRoot(p1.y, p1.x, p0.x)) return s.found(p1.x);
    }
    ZelcdsErrLog("%s: Maximum number of iterations exceeded.\n", kBrent);
    return Outcome::Failed;
}

}  // namespace

int ZelcdsRootFindBrent(TObjectFunc func, void *data, double boundLo, double boundHi,
                        int numIterations, double guess, double initialXStep, double initialFDeriv,
                        double xAccuracy, double fAccuracy, double *solution) {
    if (func == nullptr || solution == nullptr) return ZelcdsErrLogNullInputs(kBrent);
    if (!(boundLo < boundHi)) {
        ZelcdsErrLog("%s: Lower bound (%2.6e) >= higher bound (%2.6e).\n", kBrent, boundLo,
                     boundHi);
        return FAILURE;
    }
    if (outside(guess, boundLo, boundHi)) {
        ZelcdsErrLog("%s: Guess (%2.6e) is out of range [%2.6e,%2.6e].\n", kBrent, guess, boundLo,
                     boundHi);
        return FAILURE;
    }

    const Problem pb{func, data, boundLo, boundHi, numIterations, xAccuracy, fAccuracy};
    Search s;
    Outcome outcome = startAtGuess(pb, guess, s);
    if (outcome == Outcome::Next) outcome = firstStep(pb, guess, initialXStep, initialFDeriv, s);
    bool bracketed = false;
    if (outcome == Outcome::Next) outcome = secantPhase(pb, s, &bracketed);
    if (outcome == Outcome::Next && !bracketed) outcome = bracketWithBounds(pb, s);
    if (outcome == Outcome::Next) outcome = brentPhase(pb, s);
    if (outcome != Outcome::Found) return FAILURE;
    *solution = s.root;
    return SUCCESS;
}
