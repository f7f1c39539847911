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

// trunc(m * 100) toward zero; a moisture of exactly n hundredths is never
// reported one hundredth low because of its binary form (0.29 * 100).
double HundredthsTowardZero(double m);
