#pragma once
// The moisture arithmetic of automatic mode: the grain category's polynomial
// in the raw reading plus its intercept, and the hundredths written back.
#include "Global.h"
#include <cstdint>
#include <optional>

struct MoistureResult {
    bool valid = false; // false: a coefficient or the intercept is not a number, or m is not finite
    double moisture = 0;
    uint16_t word = 0; // low 16 bits of the hundredths, toward zero
};

// c1 + c2 x + c3 x^2 + c4 x^3 + c5 x^4 + intercept, terms added in that order.
// An invalid result writes back 0.
MoistureResult ComputeMoisture(const TGrainRec &grain, uint16_t raw);

// trunc(m * 100) toward zero. A product within a few ulps of a whole number
// (0.29 * 100 = 28.999999999999996) counts as that number, so a moisture that
// is exactly n hundredths is never reported one hundredth low.
double HundredthsTowardZero(double m);
