/*
 * Checks the calibration arithmetic without an instrument or server. CalcValue evaluates a
 * polynomial with its constant term first, and PolyNomialFit goes the other way, from points to
 * coefficients in that same order. The recovery tests therefore generate y with CalcValue from
 * known coefficients and expect the fit to return them.
 */
#include "Actuator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ActuatorCalc, PolynomialInTheRawReading)
{
    EXPECT_DOUBLE_EQ(CalcValue(0, 1.5, 2, 3, 4, 5), 1.5);
    EXPECT_DOUBLE_EQ(CalcValue(2, 1, 2, 3, 4, 5), 1 + 4 + 12 + 32 + 80);
    // The largest 16-bit reading: its square, 4294836225, already exceeds a signed 32-bit int, so
    // the powers must be formed in floating point.
    const double x = 65535;
    EXPECT_DOUBLE_EQ(CalcValue(65535, 0, 0, 0, 0, 1e-18), 1e-18 * x * x * x * x);
}

TEST(ActuatorFit, CubicThroughFivePointsIsRecovered)
{
    const double e[5] = {12.5, -3.1e-3, 4.2e-8, -2.3e-13, 0};
    const double x[5] = {1200, 15000, 30000, 45000, 65535};
    double y[5];
    for (int i = 0; i < 5; ++i)
        y[i] = CalcValue(uint16_t(x[i]), e[0], e[1], e[2], e[3], e[4]);
    // The 7s show that the fit writes c[4] too, although degree 3 needs only four coefficients.
    double c[5] = {7, 7, 7, 7, 7};
    ASSERT_EQ(PolyNomialFit(x, y, c, 3, 5), 0);
    // The tolerance is relative because the coefficients run from 12.5 down to 2.3e-13; a fixed
    // 1e-9 would accept 0 for the smallest.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(c[k], e[k], 1e-9 * std::fabs(e[k])) << k;
    EXPECT_EQ(c[4], 0.0); // above the degree
}

TEST(ActuatorFit, QuarticAndNarrowRange)
{
    const double e[5] = {-3, 2e-3, 1e-7, -1e-12, 3e-18};
    const double x[6] = {100, 9000, 21000, 33000, 50000, 65535};
    double y[6];
    for (int i = 0; i < 6; ++i)
        y[i] = CalcValue(uint16_t(x[i]), e[0], e[1], e[2], e[3], e[4]);
    double c[5];
    ASSERT_EQ(PolyNomialFit(x, y, c, 4, 6), 0);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(c[k], e[k], 1e-7 * std::fabs(e[k])) << k;
    // Readings of one grain sit close together: a line through them.
    const double xn[5] = {20000, 20010, 20020, 20030, 20040}, yn[5] = {10.1, 10.3, 10.5, 10.7, 10.9};
    ASSERT_EQ(PolyNomialFit(xn, yn, c, 1, 5), 0);
    // The intercept lies 20000 below the readings, so a slope error of 1e-12 shifts it by 2e-8,
    // hence its wider tolerance.
    EXPECT_NEAR(c[1], 0.02, 1e-12);
    EXPECT_NEAR(c[0], 10.1 - 0.02 * 20000, 1e-7);
}

TEST(ActuatorFit, LeastSquaresLine)
{
    // Means 1.5 and 2.5, slope 4 / 5, intercept 2.5 - 0.8 * 1.5.
    const double x[4] = {0, 1, 2, 3}, y[4] = {1, 3, 2, 4}; // slope 0.8, intercept 1.3
    double c[5];
    ASSERT_EQ(PolyNomialFit(x, y, c, 1, 4), 0);
    EXPECT_NEAR(c[0], 1.3, 1e-12);
    EXPECT_NEAR(c[1], 0.8, 1e-12);
}

TEST(ActuatorFit, SingularOrBadInputGivesZerosNeverNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A cubic needs four distinct x; five points on two values do not determine it.
    const double same[5] = {3000, 3000, 3000, 3000, 3000}, two[5] = {1, 1, 2, 2, 2}, ok[5] = {1, 2, 3, 4, 5};
    const double withNan[5] = {1, 2, nan, 4, 5}, y[5] = {1, 2, 3, 4, 5};
    struct Case {
        const char *what;
        const double *x, *y;
        int degree, count;
    };
    for (const Case &k :
         {Case{"all x equal", same, y, 3, 5}, Case{"two distinct x", two, y, 3, 5},
          Case{"count < degree+1", ok, y, 3, 3}, Case{"degree 5", ok, y, 5, 5}, Case{"degree -1", ok, y, -1, 5},
          Case{"null x", nullptr, y, 3, 5}, Case{"null y", ok, nullptr, 3, 5}, Case{"NaN", withNan, y, 3, 5},
          Case{"NaN y", ok, withNan, 3, 5}}) {
        // Refilled for each case, so the zeros must come from this call.
        double c[5] = {7, 7, 7, 7, 7};
        EXPECT_NE(PolyNomialFit(k.x, k.y, c, k.degree, k.count), 0) << k.what;
        for (double v : c)
            EXPECT_EQ(v, 0.0) << k.what;
    }
    EXPECT_NE(PolyNomialFit(ok, y, nullptr, 3, 5), 0);
}

} // namespace
