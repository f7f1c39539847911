/*
 * Collects three moisture readings, proposes an intercept from them and a reference value, and
 * stores the result. btnInter1Click notes the group and starts a measurement; Report later
 * converts the raw value, fills that group's field and marks it measured. btnCopm1Click needs all
 * three marks and reads the values back from the fields. SaveIntercept hands the text to
 * SaveRowIntercept, which writes the store first, then currentGrain, the log and the history.
 */
#include "InterceptAdjust.h"

#include "ActuatorLib.h"
#include "AppError.h"
#include "CalibSettings.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "GrainNotice.h"
#include "GrainSave.h"
#include "HistoryRecord.h"
#include "ManualShell.h"
#include "ReadingSpread.h"
#include "TextForms.h"
#include "log4me.h"

#include <QStringList>

#include <cmath>

namespace {
void SetInterLine(ManualShell &shell, const QString &text) { shell.SetStatusLine(StatusLine::Inter, text); }
} // namespace

// The coefficients are stored as text; the first one that does not parse ends the conversion
// before the library is called.
std::optional<double> InstrumentMoisture(ActuatorLib &lib, const TGrainRec &grain, uint16_t raw)
{
    std::array<double, 5> c{};
    for (size_t i = 0; i < c.size(); ++i)
        if (!ParseDouble(grain.coef[i], &c[i]))
            return std::nullopt;
    return lib.CalcValue(raw, c[0], c[1], c[2], c[3], c[4]);
}

double ProposeIntercept(double r1, double r2, double r3, double reference)
{
    // Readings of 13, 13 and 13.1 against a reference of 12.5 give -0.533, which becomes -53
    // hundredths and so -0.53.
    const double x = reference - (r1 + r2 + r3) / 3;
    return std::nearbyint(x / 0.01) * 0.01; // the default rounding mode: ties to even
}

InterceptAdjust::InterceptAdjust(OperationsHost &host, ManualShell &shell, InterceptView &view)
    : host_(host),
      shell_(shell),
      view_(view)
{
    host_.SetElapsedDisplay(OpKind::Intercept, [this](double s) { view_.ShowInterClock(s); });
}

void InterceptAdjust::btnInter1Click(int group)
{
    if (const auto refusal = host_.Check(OpRequest::Intercept)) {
        ReportRefusal(shell_, *refusal);
        return;
    }
    // Set only after the check: a refused key must not send the report of a measurement already
    // running to another group's field.
    interceptGroup_ = group;
    SetInterLine(shell_, FormatText(QStringLiteral("开始检测第 [%d] 组水分."), {group}));
    OpSteps steps;
    steps.report = [this](int32_t result, const OpData &data) { Report(result, data); };
    steps.faultStatus = [this](uint16_t code) { shell_.FaultStatus(code); };
    host_.Start(OpKind::Intercept, instrumentHandle, 0, Time2, std::move(steps));
}

void InterceptAdjust::Report(int32_t result, const OpData &data)
{
    if (result != 0) {
        SetInterLine(shell_, QStringLiteral("检测失败，水分仪故障！"));
        return;
    }
    const TGrainRec &g = currentGrain;
    // Uses the coefficients currentGrain holds when the report arrives, which need not be those at
    // the start of the measurement.
    const auto v = InstrumentMoisture(host_.lib(), g, data.block[0]);
    if (!v) {
        // Never a success line over a reading nobody could compute.
        SetInterLine(shell_, FormatText(QStringLiteral("粮种[%s]的校准系数不是数值，无法计算含水率！"), {g.nam}));
        LogError(FormatText(QStringLiteral("截距：粮种[%s]的校准系数不是数值, 检测结果无法计算."), {g.nam}));
        return;
    }
    SetInterLine(shell_, QStringLiteral("检测一组水分成功！"));
    view_.SetInterText(interceptGroup_, FormatGeneral(*v));
    // Groups count from 1 and the marks from 0. A failed measurement returns earlier, so a group's
    // previous reading and mark stay valid.
    measured_[static_cast<size_t>(interceptGroup_ - 1)] = true;
    ShowSpread();
}

void InterceptAdjust::ShowSpread()
{
    // Works from the texts in the fields, so the spread judges what the page shows.
    const std::array<QString, 3> r{view_.InterText(1), view_.InterText(2), view_.InterText(3)};
    view_.ShowSpreadLine(ReadingSpreadLine(CheckReadings(r, CalibRec.SpreadTolerance), CalibRec.SpreadTolerance));
}

void InterceptAdjust::btnCopm1Click()
{
    // A group never measured shows 0, which would pull the mean down and
    // the proposal up by a third of a moisture per missing group.
    QStringList missing;
    for (int n = 1; n <= 3; ++n)
        if (!measured_[static_cast<size_t>(n - 1)])
            missing << QString::number(n);
    if (!missing.isEmpty()) {
        SetInterLine(shell_, FormatText(QStringLiteral("第%s组尚未检测，请先检测三组水分再计算截距！"),
                                        {missing.join(QStringLiteral("、"))}));
        return;
    }
    std::array<double, 3> r{};
    for (int n = 1; n <= 3; ++n) {
        const QString t = view_.InterText(n);
        if (!ParseDouble(t, &r[static_cast<size_t>(n - 1)]))
            throw AppError(FormatText(QStringLiteral("第%d组仪器含水率[%s]不是数值，无法计算！"), {n, t}));
    }
    double reference = 0;
    // A reference that is no number counts as 0; a mean of 12 then proposes -12.
    if (!ParseDouble(view_.ManValText(), &reference))
        reference = 0;
    const QString text = FormatGeneral(ProposeIntercept(r[0], r[1], r[2], reference));
    view_.SetInterceptText(text);
    SetInterLine(shell_, QStringLiteral("完成截距评估，结果为[") + text + QStringLiteral("%]."));
    ShowSpread();
}

void InterceptAdjust::btnSave1Click() { SaveIntercept(view_.InterceptText()); }

GrainRowSave SaveRowIntercept(const TGrainRec &row, const QString &text, CalibrationRecord record)
{
    // A stored non-number would only fail later, in every test of the grain type.
    if (!ParseDouble(text, nullptr))
        return {false, FormatText(QStringLiteral("截距[%s]不是数值，未保存！"), {text}), std::nullopt};
    // Must be read before the save below overwrites it, or the history would show the new value as
    // the old one. The value in row serves when the store has no such row.
    const std::optional<TGrainRec> stored = FindGrain(row.nam, row.cod);
    record.kind = CalibrationKind::Intercept;
    record.before = {stored ? stored->intercept : row.intercept};
    record.after = {text};
    record.cod = row.cod;
    record.nam = row.nam;

    SaveGrainIntercept(row, text);
    // Memory only once the store holds it: a store that fails changes nothing.
    if (currentGrain.cod == row.cod && currentGrain.nam == row.nam) {
        // When row is currentGrain itself, as SaveIntercept passes it, this changes row.intercept
        // too; record.before has to be filled before this point.
        currentGrain.intercept = text;
        CurrentGrainChanged();
    }
    LogInfo(FormatText(QStringLiteral("粮种：保存 [%s] 粮种信息, 代码-[%d], 截距-[%s]"), {row.nam, row.cod, text}));
    // The history comes last, so its failure travels as a warning inside a result that still says
    // saved.
    return {true, FormatText(QStringLiteral("提示：保存截距参数到 [%s] 粮种信息！"), {row.nam}),
            RecordCalibration(record)};
}

bool InterceptAdjust::SaveIntercept(const QString &text)
{
    const GrainRowSave s = SaveRowIntercept(currentGrain, text, {});
    SetInterLine(shell_, s.line);
    // A history warning takes the place of the spread text, while the status line keeps the result
    // of the save.
    if (s.history)
        view_.ShowSpreadLine(*s.history);
    return s.saved;
}
