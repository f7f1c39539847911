#include "LabCheck.h"

#include "TextForms.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>

namespace {

// Below this a spread counts as none: moistures carry two decimals, so the
// only values this small are rounding noise of equal numbers.
constexpr double kNoSpread = 1e-9;

double Mean(const QList<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s / static_cast<double>(v.size());
}

// Sum of squared deviations from the mean.
double SumSquares(const QList<double> &v, double mean)
{
    double s = 0;
    for (double x : v)
        s += (x - mean) * (x - mean);
    return s;
}

} // namespace

double StudentT975(int df) { return boost::math::quantile(boost::math::students_t_distribution<double>(df), 0.975); }

LabStats ComputeLabStats(const QList<LabPair> &pairs)
{
    LabStats s;
    s.n = static_cast<int>(pairs.size());
    if (s.n == 0)
        return s;
    QList<double> x, y, d;
    for (const LabPair &p : pairs) {
        x << p.meter;
        y << p.lab;
        d << p.lab - p.meter;
    }
    const double n = s.n;
    s.bias = Mean(d);
    double sumD2 = 0;
    for (double v : d)
        sumD2 += v * v;
    s.rmsep = std::sqrt(sumD2 / n);
    if (s.n < 2)
        return s;
    s.sep = std::sqrt(SumSquares(d, s.bias) / (n - 1));
    const double mx = Mean(x), my = Mean(y);
    const double sxx = SumSquares(x, mx);
    s.sX = std::sqrt(sxx / (n - 1));
    // Every difference the same leaves no room for chance: the bias is then
    // exactly what the pairs show, and any bias at all is significant.
    s.biasTest.limit = s.sep > kNoSpread ? StudentT975(s.n - 1) * s.sep / std::sqrt(n) : 0.0;
    s.biasTest.significant = std::abs(s.bias) > std::max(*s.biasTest.limit, kNoSpread);
    if (s.sX <= kNoSpread)
        return s; // no line through one meter reading
    double sxy = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        sxy += (x[i] - mx) * (y[i] - my);
    s.slope = sxy / sxx;
    s.intercept = my - s.slope * mx;
    if (s.n >= 3) {
        double ssRes = 0;
        for (qsizetype i = 0; i < x.size(); ++i) {
            const double r = y[i] - (s.intercept + s.slope * x[i]);
            ssRes += r * r;
        }
        s.sRes = std::sqrt(ssRes / (n - 2));
        // With no spread in the differences the slope is 1 by construction and
        // what is left of b - 1 and s_res is rounding noise.
        if (s.sep > kNoSpread) {
            s.slopeTest.limit = StudentT975(s.n - 2) * s.sRes / (s.sX * std::sqrt(n - 1));
            s.slopeTest.significant = std::abs(s.slope - 1) > *s.slopeTest.limit;
        }
    }
    return s;
}

LabCheck CheckAgainstLab(const QList<LabPair> &pairs, const QDateTime &calibratedAt, double tolerance,
                         double storedIntercept)
{
    LabCheck c;
    for (const LabPair &p : pairs)
        if (!calibratedAt.isValid() || p.time > calibratedAt)
            c.counted << p;
    c.stats = ComputeLabStats(c.counted);
    if (c.stats.n < kLabMinPairs) {
        c.verdict = LabVerdict::TooFew;
    } else if (c.stats.slopeTest.significant) {
        c.verdict = LabVerdict::SlopeOff;
        double lo = c.counted.front().lab, hi = lo;
        for (const LabPair &p : c.counted) {
            lo = std::min(lo, p.lab);
            hi = std::max(hi, p.lab);
        }
        // Rounding noise is no shortfall: 11.0 to 14.0 spans 3 %.
        const bool spans = std::round((hi - lo - kLabRefitSpan) * 1e9) >= 0;
        c.proposal = c.stats.n >= kLabRefitPairs && spans ? LabProposal::Refit : LabProposal::NewCalibration;
    } else if (c.stats.biasTest.significant && std::abs(c.stats.bias) > tolerance) {
        c.verdict = LabVerdict::BiasOff;
        c.proposal = LabProposal::Intercept;
        c.adjustment = std::nearbyint(c.stats.bias / 0.01) * 0.01; // ties to even, as the intercept page
        c.newIntercept = storedIntercept + c.adjustment;
    } else {
        c.verdict = LabVerdict::Holds;
    }
    return c;
}

QString LabVerdictText(LabVerdict v)
{
    switch (v) {
    case LabVerdict::TooFew:
        return QStringLiteral("比对样本不足（至少5个）");
    case LabVerdict::SlopeOff:
        return QStringLiteral("斜率显著，建议重新五点校准");
    case LabVerdict::BiasOff:
        return QStringLiteral("偏差显著，建议调整截距");
    case LabVerdict::Holds:
        break;
    }
    return QStringLiteral("校准有效");
}

QString InterceptProposalText(double adjustment)
{
    const double shown = adjustment == 0 ? 0 : adjustment; // no "-0.00"
    return QStringLiteral("建议截距调整 %1%2%").arg(shown < 0 ? QString() : QStringLiteral("+"), FormatFixed(shown, 2));
}

QString BiasTestText(const LabTest &t)
{
    if (!t.made())
        return QStringLiteral("无法检验偏差");
    return t.significant ? QStringLiteral("偏差显著") : QStringLiteral("偏差不显著");
}

QString SlopeTestText(const LabTest &t)
{
    if (!t.made())
        return QStringLiteral("无法检验斜率");
    return t.significant ? QStringLiteral("斜率显著") : QStringLiteral("斜率不显著");
}
