#pragma once
// Arithmetic on unevaluated sums hi + lo of two doubles ("double-double"),
// about 106 bits of precision, from plain IEEE additions and
// multiplications only (no fused multiply-add), so that every machine gets
// the same bits. Used where a design value must be right to the last bit
// of a double: the Bessel function of the Kaiser window, the phases of a
// frequency response. Not installed.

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

}  // namespace sigkit::internal
