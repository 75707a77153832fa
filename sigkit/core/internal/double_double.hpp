#pragma once
// Arithmetic on unevaluated sums hi + lo of two doubles ("double-double"),
// about 106 bits of precision, from plain IEEE additions and
// multiplications only (no fused multiply-add), so that every machine gets
// the same bits. Used where a design value must be right to the last bit
// of a double: the Bessel function of the Kaiser window, the phases of a
// frequency response. Not installed.

#include <cmath>

namespace sigkit::internal {

struct DoubleDouble {
    double hi;
    double lo;
};

/// a + b exactly, as hi + lo (Knuth's two-sum).
inline DoubleDouble two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

/// a + b exactly when |a| >= |b| (Dekker's fast two-sum).
inline DoubleDouble quick_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

/// Veltkamp's split of a into two halves of 26 bits each, a = hi + lo.
inline DoubleDouble split(double a) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    const double hi = t - (t - a);
    return {hi, a - hi};
}

/// a * b exactly, as hi + lo (Dekker's product), for |a * b| well inside
/// the range of doubles.
inline DoubleDouble two_product(double a, double b) {
    const double p = a * b;
    const DoubleDouble as = split(a), bs = split(b);
    const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

inline DoubleDouble add(DoubleDouble a, DoubleDouble b) {
    DoubleDouble s = two_sum(a.hi, b.hi);
    const DoubleDouble t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return quick_two_sum(s.hi, s.lo);
}

inline DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
    DoubleDouble p = two_product(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quick_two_sum(p.hi, p.lo);
}

/// a / b for a double b.
inline DoubleDouble divide(DoubleDouble a, double b) {
    const double q1 = a.hi / b;
    DoubleDouble p = two_product(q1, b);
    DoubleDouble r = two_sum(a.hi, -p.hi);
    r.lo += a.lo;
    r.lo -= p.lo;
    const double q2 = (r.hi + r.lo) / b;
    return quick_two_sum(q1, q2);
}

/// a / b for a double-double b.
inline DoubleDouble divide(DoubleDouble a, DoubleDouble b) {
    const double q1 = a.hi / b.hi;
    DoubleDouble r = add(a, multiply(b, DoubleDouble{-q1, 0.0}));
    const double q2 = r.hi / b.hi;
    r = add(r, multiply(b, DoubleDouble{-q2, 0.0}));
    const double q3 = r.hi / b.hi;
    return add(quick_two_sum(q1, q2), DoubleDouble{q3, 0.0});
}

/// 2 pi and pi to about 107 bits.
constexpr DoubleDouble two_pi_dd{6.283185307179586, 2.4492935982947064e-16};
constexpr DoubleDouble pi_dd{3.141592653589793, 1.2246467991473532e-16};

/// sin(2 pi c) for c given exactly as cycles.hi + cycles.lo, to about 100
/// bits, from additions, multiplications and divisions only: whole cycles
/// and quarter cycles are taken off exactly, and Taylor series in
/// double-double do the rest on at most an eighth of a cycle. The same bits
/// on every machine, whatever its C library. Assumes round-to-nearest, as
/// all of this arithmetic does.
inline DoubleDouble sin_cycles(DoubleDouble cycles) {
    // The fraction of a cycle in [-1/2, 1/2], then the nearest quarter q/4 off it.
    const double whole = std::nearbyint(cycles.hi);
    DoubleDouble fraction = quick_two_sum(cycles.hi - whole, cycles.lo);
    const double quarters = std::nearbyint(fraction.hi * 4.0);
    fraction = add(fraction, DoubleDouble{-quarters * 0.25, 0.0});
    const DoubleDouble r = multiply(two_pi_dd, fraction);  // |r| <= pi / 4
    const DoubleDouble minus_r2 = multiply(r, DoubleDouble{-r.hi, -r.lo});
    const int quadrant = static_cast<int>(quarters) & 3;
    // sin(r + q pi/2): sin r, cos r, -sin r, -cos r for q = 0, 1, 2, 3.
    const bool cosine = quadrant % 2 == 1;
    DoubleDouble term = cosine ? DoubleDouble{1.0, 0.0} : r;
    DoubleDouble sum = term;
    for (int j = 1; j < 30; ++j) {
        const double divisor = cosine ? (2.0 * j - 1.0) * (2.0 * j) : (2.0 * j) * (2.0 * j + 1.0);
        term = divide(multiply(term, minus_r2), divisor);
        sum = add(sum, term);
        if (std::fabs(term.hi) < 0x1p-110) break;
    }
    return quadrant >= 2 ? DoubleDouble{-sum.hi, -sum.lo} : sum;
}

}  // namespace sigkit::internal
