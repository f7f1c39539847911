/*
 * Gathers what the curve dialog draws and puts an old calibration record back. Collect reads the
 * page's entries, the stored coefficients and the history; Restore checks a record first, then
 * shows its values on the page and hands them to the page's own save. Both work on the global
 * currentGrain, so a record can be restored only while its grain type is the selected one.
 */
#include "CalibrationReview.h"

#include "AppError.h"
#include "Calibration.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "InterceptAdjust.h"
#include "StorePaths.h"
#include "TextForms.h"

#include <algorithm>

namespace {

// One text that is no number makes the whole set none: callers get five usable values or nothing.
std::optional<std::array<double, 5>> Numbers(const std::array<QString, 5> &texts)
{
    std::array<double, 5> v{};
    for (size_t i = 0; i < v.size(); ++i)
        if (!ParseDouble(texts[i], &v[i]))
            return std::nullopt;
    return v;
}

} // namespace

CalibrationReview::CalibrationReview(Calibration &calibration, InterceptAdjust &intercept)
    : calibration_(calibration),
      intercept_(intercept)
{}

CurveData CalibrationReview::Collect() const
{
    CurveData d;
    const TGrainRec &g = currentGrain;
    d.grainName = g.nam;
    StandardView &view = calibration_.view();
    std::array<QString, 5> pending;
    for (int n = 1; n <= 5; ++n) {
        double x = 0, y = 0;
        // A pair counts when both of its texts are numbers; a half-filled row is skipped, so there
        // can be fewer than five points.
        if (ParseDouble(view.TestText(n), &x) && ParseDouble(view.MoistureText(n), &y))
            d.points.emplace_back(x, y);
        pending[static_cast<size_t>(n - 1)] = view.AutoCoefText(n);
    }
    d.pending = Numbers(pending);
    if (const auto stored = FindGrain(g.nam, g.cod))
        d.saved = Numbers(stored->coef);

    // The calibrated range; without one, a span around what there is.
    if (!d.points.empty()) {
        const auto [lo, hi] = std::minmax_element(d.points.begin(), d.points.end());
        d.lo = lo->first;
        d.hi = hi->first;
    }
    // Reached with no points or with equal test values: no points give 0 to 2000, a single 1500
    // gives 500 to 2500.
    if (!(d.hi > d.lo)) {
        d.lo = std::max(0.0, d.lo - 1000);
        d.hi = d.lo + 2000;
    }

    try {
        if (StoreExists(QStringLiteral("grain")))
            d.history = LastCalibrationRecords(g.cod, g.nam, kRecords);
    } catch (const AppError &e) {
        d.historyError = FormatText(QStringLiteral("校准记录无法读取：%s"), {e.message()});
    }
    return d;
}

QString CalibrationReview::Restore(int64_t id)
{
    std::optional<CalibrationRecord> r;
    try {
        r = FindCalibrationRecord(id);
        if (!r)
            return FormatText(QStringLiteral("校准记录[%d]不存在，未恢复。"), {qlonglong(id)});
        if (CountGrain(r->nam, r->cod) == 0)
            return FormatText(QStringLiteral("粮种[%s]已不存在，未恢复。"), {r->nam});
    } catch (const AppError &e) {
        return FormatText(QStringLiteral("校准记录无法读取，未恢复：%s"), {e.message()});
    }
    // The save calls below take no grain type, so a record of another one has to stop here.
    if (r->nam != currentGrain.nam || r->cod != currentGrain.cod)
        return FormatText(QStringLiteral("记录属于粮种[%s]，请先选择该粮种再恢复。"), {r->nam});

    // Checked before anything is shown: a record that holds no numbers changes nothing.
    if (r->kind == CalibrationKind::Intercept) {
        if (!ParseDouble(r->after[0], nullptr))
            return FormatText(QStringLiteral("记录中的截距[%s]不是数值，未恢复。"), {r->after[0]});
        intercept_.view().SetInterceptText(r->after[0]);
        intercept_.SaveIntercept(r->after[0]);
        return FormatText(QStringLiteral("已恢复[%s]的截距 %s（%s 的记录）。"), {r->nam, r->after[0], r->tim});
    }
    const auto after = Numbers(r->after);
    if (!after)
        return QStringLiteral("记录中的校准系数不是数值，未恢复。");
    // A row of zeros is what a failed fit once stored: no calibration to go back to.
    if (std::all_of(after->begin(), after->end(), [](double v) { return v == 0; }))
        return QStringLiteral("记录中的校准系数全为0，未恢复。");
    // The record's texts go on, not the parsed numbers, so no digit is lost to reformatting.
    for (int n = 1; n <= 5; ++n)
        calibration_.view().SetAutoCoefText(n, r->after[static_cast<size_t>(n - 1)]);
    calibration_.SaveCoefficients(r->after);
    return FormatText(QStringLiteral("已恢复[%s]的校准系数（%s 的记录）。"), {r->nam, r->tim});
}
