/*
 * Carries out what a lab check proposes for one grain category: a new intercept, or coefficients
 * refitted from the pairs. RefitFromPairs calculates a curve and its quality figures without a
 * save, so the caller can show them before ApplyLabRefit stores the coefficients. Both Apply
 * functions go through SaveToCategory, which loads the row by code, runs the save given to it and
 * turns the outcome into an InsightLine. The text from LabReasonText is meant to be passed along
 * as the reason of the calibration record.
 */
#include "LabApply.h"

#include "AppError.h"
#include "FitQuality.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "GrainSave.h"
#include "TextForms.h"
#include "log4me.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// v rounded to hundredths, never "-0".
double Hundredths(double v)
{
    const double r = std::round(v * 100) / 100;
    // For -0.004 the rounding gives -0, which compares equal to 0, so the plain 0 is returned.
    return r == 0 ? 0 : r;
}

// Loads the category of cod and hands it to save; every way it can go wrong
// becomes the view's line, with nothing changed.
template <class Save>
LabApplied SaveToCategory(int cod, const char *what, Save save)
{
    try {
        const TGrainRec category = LoadCategoryByCode(cod);
        // A code without a row shows as an unset flag, not as an exception, so it is refused here
        // before save runs.
        if (!category.flag) {
            const QString text = FormatText(QStringLiteral("粮种代码[%d]没有对应的粮食种类，%s未保存！"),
                                            {cod, QString::fromUtf8(what)});
            LogError(FormatText(QStringLiteral("化验比对：%s"), {text}));
            return {false, {text, true}};
        }
        const GrainRowSave s = save(category);
        if (!s.saved)
            return {false, {s.line, true}};
        // When the save supplies a history line it is shown in place of the row save's own line;
        // the result counts as saved either way.
        return {true, s.history.value_or(InsightLine{s.line, false})};
    } catch (const AppError &e) {
        LogError(FormatText(QStringLiteral("化验比对：粮种代码[%d]的%s保存失败--[%s]."),
                            {cod, QString::fromUtf8(what), e.message()}));
        return {false,
                {FormatText(QStringLiteral("%s保存失败（%s），未作任何修改！"), {QString::fromUtf8(what), e.message()}),
                 true}};
    }
}

} // namespace

QString LabReasonText(const LabStats &stats)
{
    // The sign is chosen from the rounded bias so that it agrees with the digits: 0.234 gives
    // +0.23, and -0.004 gives +0.00.
    const double bias = Hundredths(stats.bias);
    return QStringLiteral("化验比对：n=%1，偏差%2%3%，SEP %4%")
        .arg(QString::number(stats.n), bias < 0 ? QString() : QStringLiteral("+"), FormatFixed(bias, 2),
             FormatFixed(Hundredths(stats.sep), 2));
}

std::optional<LabRefit> RefitFromPairs(ActuatorLib &lib, const QList<LabPair> &pairs)
{
    return RefitFromPairs(lib, pairs, 0);
}

std::optional<LabRefit> RefitFromPairs(ActuatorLib &lib, const QList<LabPair> &pairs, double intercept)
{
    if (pairs.isEmpty())
        return std::nullopt;
    std::vector<double> x, y;
    for (const LabPair &p : pairs) {
        x.push_back(p.raw);
        // With an intercept of 0.3, a lab value of 13.2 is fitted as 12.9.
        y.push_back(p.lab - intercept);
    }
    int32_t result = 0;
    LabRefit refit;
    refit.coef = FitCoefficients(lib, x, y, &result);
    // Judged on the texts as they would be stored, as the calibration page does.
    Points5 c{};
    for (size_t i = 0; i < c.size(); ++i)
        if (!ParseDouble(refit.coef[i], &c[i]))
            return std::nullopt;
    if (result != 0 || std::all_of(c.begin(), c.end(), [](double v) { return v == 0; }))
        return std::nullopt;

    // The empty list was refused above, so both iterators point at a value.
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    refit.rawMin = *lo;
    refit.rawMax = *hi;
    double mean = 0;
    for (const LabPair &p : pairs)
        mean += p.lab / pairs.size();
    double ssRes = 0, ssTot = 0;
    for (const LabPair &p : pairs) {
        const double r = p.lab - (Polynomial(c, p.raw) + intercept);
        refit.residuals << r;
        ssRes += r * r;
        ssTot += (p.lab - mean) * (p.lab - mean);
    }
    // Equality is tested on the values themselves: the summed mean can be off by rounding, which
    // leaves a tiny ssTot above 0 and would make r2 meaningless.
    const bool allEqual =
        std::all_of(pairs.begin(), pairs.end(), [&pairs](const LabPair &p) { return p.lab == pairs.front().lab; });
    if (!allEqual && ssTot > 0)
        refit.r2 = 1 - ssRes / ssTot;
    // The fold search of the five-point check runs between the smallest and
    // the largest test value it is given: here the pairs' raw range.
    const Points5 ends{refit.rawMin, refit.rawMax, refit.rawMax, refit.rawMax, refit.rawMax};
    const bool folds = AssessFit(ends, ends, c, 0).foldAt.has_value();
    // A curve without a fold may still fall all the way, so the ends are compared too. Pairs that
    // share one raw reading have equal ends and count as not monotonic.
    refit.monotonic = !folds && Polynomial(c, refit.rawMax) > Polynomial(c, refit.rawMin);
    return refit;
}

LabApplied ApplyLabIntercept(int cod, double newIntercept, const QString &reason)
{
    return SaveToCategory(cod, "截距", [&](const TGrainRec &category) {
        CalibrationRecord record;
        record.reason = reason;
        // Stored as the operator would type it: 0.3, not 0.30000000000000004.
        return SaveRowIntercept(category, FormatGeneral(Hundredths(newIntercept)), record);
    });
}

LabApplied ApplyLabRefit(int cod, const LabRefit &refit, const QString &reason)
{
    return SaveToCategory(cod, "校准系数", [&](const TGrainRec &category) {
        CalibrationRecord record;
        record.reason = reason;
        // Stays empty when the refit could give no r2.
        record.r2 = refit.r2;
        return SaveRowCoefficients(category, refit.coef, record);
    });
}
