// Calibration arithmetic: the moisture polynomial and its least-squares fit.
#include "Actuator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int kMaxDegree = 4; // the caller's coefficient buffer holds 5 doubles

// Raw readings run to 65535, so x^4 reaches 1.8e19: the normal equations would
// square a condition number that is already huge. Instead x is mapped to
// t in [-1, 1], the fit is done by Householder QR on the Vandermonde matrix in t,
// and the polynomial in t is expanded back into powers of x.
int fit(const double *x, const double *y, double *c, int degree, int count) {
    const int m = degree + 1;
    double lo = x[0], hi = x[0];
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            return -4;
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
    }
    const double mid = 0.5 * (lo + hi);
    double half = 0.5 * (hi - lo);
    if (!(half > 0))
        half = 1; // all x equal: the columns t^k (k >= 1) vanish and the rank test fails

    std::vector<double> a(static_cast<size_t>(count) * m); // row-major count x m
    std::vector<double> b(y, y + count);
    auto A = [&](int i, int k) -> double & { return a[static_cast<size_t>(i) * m + k]; };
    for (int i = 0; i < count; ++i) {
        const double t = (x[i] - mid) / half;
        double p = 1;
        for (int k = 0; k < m; ++k, p *= t)
            A(i, k) = p;
    }

    std::array<double, kMaxDegree + 1> diag{};
    for (int k = 0; k < m; ++k) {
        double norm = 0;
        for (int i = k; i < count; ++i)
            norm = std::hypot(norm, A(i, k));
        if (norm == 0) {
            diag[k] = 0;
            continue;
        }
        const double alpha = A(k, k) > 0 ? -norm : norm;
        std::vector<double> v(count - k);
        for (int i = k; i < count; ++i)
            v[i - k] = A(i, k);
        v[0] -= alpha;
        double vv = 0;
        for (double e : v)
            vv += e * e;
        auto reflect = [&](auto get) {
            double s = 0;
            for (int i = k; i < count; ++i)
                s += v[i - k] * get(i);
            s = 2 * s / vv;
            for (int i = k; i < count; ++i)
                get(i) -= s * v[i - k];
        };
        for (int j = k + 1; j < m; ++j)
            reflect([&](int i) -> double & { return A(i, j); });
        reflect([&](int i) -> double & { return b[i]; });
        diag[k] = alpha;
    }
    double maxDiag = 0;
    for (int k = 0; k < m; ++k)
        maxDiag = std::max(maxDiag, std::fabs(diag[k]));
    for (int k = 0; k < m; ++k)
        if (!(std::fabs(diag[k]) > 1e-10 * maxDiag))
            return -4;

    // Back substitution: coefficients of the polynomial in t.
    std::array<double, kMaxDegree + 1> q{};
    for (int k = m - 1; k >= 0; --k) {
        double s = b[k];
        for (int j = k + 1; j < m; ++j)
            s -= A(k, j) * q[j];
        q[k] = s / diag[k];
    }

    // sum_k q_k ((x - mid) / half)^k  ->  sum_j c_j x^j
    std::array<double, kMaxDegree + 1> out{};
    for (int k = 0; k < m; ++k) {
        const double scale = q[k] / std::pow(half, k);
        double binom = 1; // C(k, j)
        for (int j = 0; j <= k; ++j) {
            out[j] += scale * binom * std::pow(-mid, k - j);
            binom = binom * (k - j) / (j + 1);
        }
    }
    for (int j = 0; j < m; ++j)
        if (!std::isfinite(out[j]))
            return -4;
    std::copy(out.begin(), out.end(), c);
    return 0;
}

} // namespace

extern "C" double CalcValue(uint16_t raw, double c1, double c2, double c3, double c4, double c5) {
    const double x = raw;
    return c1 + c2 * x + c3 * x * x + c4 * x * x * x + c5 * x * x * x * x;
}

extern "C" int32_t PolyNomialFit(const double *x, const double *y, double *c, int32_t degree, int32_t count) {
    if (!c)
        return -4;
    std::fill(c, c + kMaxDegree + 1, 0.0);
    if (!x || !y || degree < 0 || degree > kMaxDegree || count < degree + 1 || count > 1'000'000)
        return -4;
    try {
        const int r = fit(x, y, c, degree, count);
        if (r != 0)
            std::fill(c, c + kMaxDegree + 1, 0.0);
        return r;
    } catch (...) { // allocation failure: nothing crosses the C boundary
        std::fill(c, c + kMaxDegree + 1, 0.0);
        return -4;
    }
}
