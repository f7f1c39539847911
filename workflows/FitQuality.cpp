/*
 * Judges a calibration curve from its five points, its coefficients and the library's return code,
 * then words the verdict as one line of text. AssessFit measures the residuals through Polynomial
 * and, only when there is a fit, searches the same curve for a fold with FoldBetween.
 * FitQualityLine works from the resulting FitQuality alone and needs neither points nor
 * coefficients. No state is kept between calls.
 */
#include "FitQuality.h"

#include "TextForms.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Steps of the fold search between the smallest and the largest test value:
// a fold narrower than 1/2000 of the calibrated range moves no result that
// anyone could read.
constexpr int kSteps = 2000;

std::optional<double> FoldBetween(const Points5 &c, double lo, double hi)
{
    // Written as a negation so that a NaN bound also ends here, as does a range of zero width.
    if (!(hi > lo))
        return std::nullopt;
    double prev = Polynomial(c, lo);
    double scale = std::fabs(prev);
    std::array<double, kSteps + 1> v{};
    v[0] = prev;
    for (int i = 1; i <= kSteps; ++i) {
        v[static_cast<size_t>(i)] = Polynomial(c, lo + (hi - lo) * i / kSteps);
        scale = std::max(scale, std::fabs(v[static_cast<size_t>(i)]));
    }
    // Rounding noise of a flat stretch is no fold.
    const double tol = 1e-9 * (1 + scale);
    int direction = 0;
    for (int i = 1; i <= kSteps; ++i) {
        const double d = v[static_cast<size_t>(i)] - v[static_cast<size_t>(i - 1)];
        const int s = d > tol ? 1 : d < -tol ? -1 : 0;
        // Flat steps leave the direction as it was, so a rise, a plateau and a further rise are no
        // fold.
        if (s == 0)
            continue;
        // The first clear step sets the direction, and the first step against it is the fold. With
        // lo 0, hi 2000 and a peak at 500, step 501 is the first to fall and 500 is returned.
        if (direction == 0)
            direction = s;
        else if (s != direction)
            return lo + (hi - lo) * (i - 1) / kSteps;
    }
    return std::nullopt;
}

} // namespace

double Polynomial(const Points5 &c, double x) { return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4]))); }

FitQuality AssessFit(const Points5 &x, const Points5 &y, const Points5 &c, int32_t libResult)
{
    FitQuality q;
    // Five zero coefficients count as no fit even when the library returned 0.
    q.fitted = libResult == 0 && std::any_of(c.begin(), c.end(), [](double v) { return v != 0; });
    q.distinctX = static_cast<int>(std::set<double>(x.begin(), x.end()).size());

    double mean = 0;
    for (double v : y)
        mean += v / 5;
    double ssRes = 0, ssTot = 0;
    for (size_t i = 0; i < 5; ++i) {
        const double r = y[i] - Polynomial(c, x[i]);
        ssRes += r * r;
        ssTot += (y[i] - mean) * (y[i] - mean);
        // The test for 0 lets the first point in even with a residual of 0, so worstPoint ends in
        // 1..5; equal residuals keep the earlier point.
        if (q.worstPoint == 0 || std::fabs(r) > q.maxResidual) {
            q.maxResidual = std::fabs(r);
            q.worstPoint = static_cast<int>(i) + 1;
        }
    }
    // Not clamped: a curve worse than the plain mean gives a negative value, as ssRes 8 over ssTot
    // 4 gives -1.
    if (ssTot > 0)
        q.r2 = 1 - ssRes / ssTot;

    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    if (q.fitted)
        q.foldAt = FoldBetween(c, *lo, *hi);
    return q;
}

InsightLine FitQualityLine(const FitQuality &q)
{
    InsightLine line;
    QStringList warnings;
    if (q.distinctX < 4)
        warnings << QStringLiteral("测试值只有%1个不同数值，三次曲线至少需要4个").arg(q.distinctX);
    if (!q.fitted) {
        warnings << QStringLiteral("仪器库未给出拟合结果");
        line.text = QStringLiteral("拟合检查：");
    } else {
        const QString residual = FormatFixed(q.maxResidual, 2);
        line.text = QStringLiteral("拟合检查：R²=%1，最大残差 %2 %")
                        .arg(q.r2 ? FormatFixed(*q.r2, 4) : QStringLiteral("—"), residual);
        // Which point only when there is a residual to speak of.
        if (residual != QLatin1String("0.00"))
            line.text += QStringLiteral("（第%1点）").arg(q.worstPoint);
        if (q.foldAt)
            warnings << QStringLiteral("曲线在测试值约 %1 mV 处折返，同一读数会对应两个含水率")
                            .arg(FormatFixed(*q.foldAt, 0));
    }
    if (!warnings.isEmpty()) {
        line.warning = true;
        // Without a fit the text still ends in its colon, so no separator goes before the
        // warnings.
        line.text += (q.fitted ? QStringLiteral("；") : QString()) + QStringLiteral("警告：") +
                     warnings.join(QStringLiteral("；")) + QStringLiteral("！");
    } else {
        line.text += QStringLiteral("。");
    }
    return line;
}
