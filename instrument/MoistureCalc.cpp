#include "MoistureCalc.h"
#include "TextForms.h"
#include <cmath>

double HundredthsTowardZero(double m) { return TruncScaled(m, 2); }

MoistureResult ComputeMoisture(const TGrainRec &grain, uint16_t raw)
{
    MoistureResult out;
    double c[5];
    double b = 0;
    for (int i = 0; i < 5; ++i)
        if (!ParseDouble(grain.coef[i], &c[i]))
            return out;
    if (!ParseDouble(grain.intercept, &b))
        return out;
    const double x = raw;
    const double m = c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x + c[4] * x * x * x * x + b;
    if (!std::isfinite(m))
        return out;
    // fmod of a whole double is exact, so the low 16 bits are right even
    // where the hundredths do not fit any integer type.
    const double h = std::fmod(HundredthsTowardZero(m), 65536.0);
    out.valid = true;
    out.moisture = m;
    out.word = static_cast<uint16_t>(static_cast<int32_t>(h) & 0xFFFF);
    return out;
}
