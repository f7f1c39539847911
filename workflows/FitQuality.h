#pragma once
// How far a five-point calibration can be trusted: R² and the largest
// residual of the fitted curve over the five points, whether the test values
// can carry a cubic at all, whether the library fitted anything, and whether
// the curve folds back between the smallest and the largest test value (one
// reading would then map to two moistures). Arithmetic only.
#include "InsightLine.h"

#include <array>
#include <cstdint>
#include <optional>

using Points5 = std::array<double, 5>;

// c1 + c2 x + c3 x² + c4 x³ + c5 x⁴, as CalcValue evaluates the coefficients.
double Polynomial(const Points5 &c, double x);

struct FitQuality {
    bool fitted = false;          // result 0 and not every coefficient 0
    int distinctX = 0;            // distinct test values; a cubic needs 4
    std::optional<double> r2;     // none when the five moistures are equal
    double maxResidual = 0;       // largest |moisture - curve(test value)|, % moisture
    int worstPoint = 0;           // the point (1..5) of that residual
    std::optional<double> foldAt; // a test value where the curve turns back
};

// x the test values, y the moistures, c the coefficients as the page holds
// them, libResult what the library's fit returned.
FitQuality AssessFit(const Points5 &x, const Points5 &y, const Points5 &c, int32_t libResult);

// The calibration page's second line for q.
InsightLine FitQualityLine(const FitQuality &q);
