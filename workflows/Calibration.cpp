#include "Calibration.h"

#include "ActuatorLib.h"
#include "AppError.h"
#include "CalibrationHistory.h"
#include "FitQuality.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "GrainNotice.h"
#include "HistoryRecord.h"
#include "ManualShell.h"
#include "TextForms.h"
#include "log4me.h"

#include <algorithm>

namespace {

void SetVerifyLine(ManualShell &shell, const QString &text) { shell.SetStatusLine(StatusLine::Verify, text); }

// One column of the page as reals; the first entry that is no number ends the fit.
std::array<double, 5> Column(const StandardView &view, QString (StandardView::*text)(int) const, const char *what)
{
    std::array<double, 5> v{};
    for (int n = 1; n <= 5; ++n) {
        const QString t = (view.*text)(n);
        if (!ParseDouble(t, &v[static_cast<size_t>(n - 1)]))
            throw AppError(
                FormatText(QStringLiteral("第%d校准点的%s[%s]不是数值，无法计算！"), {n, QString::fromUtf8(what), t}));
    }
    return v;
}

} // namespace

std::array<QString, 5> FitCoefficients(ActuatorLib &lib, std::span<const double> x, std::span<const double> y,
                                       int32_t *result)
{
    std::array<double, 5> c{};
    const int32_t r = lib.PolyNomialFit(x.data(), y.data(), c.data(), kCalibrationDegree,
                                        static_cast<int32_t>(std::min(x.size(), y.size())));
    if (result)
        *result = r;
    std::array<QString, 5> texts;
    for (size_t i = 0; i < c.size(); ++i)
        texts[i] = FormatGeneral(c[i]);
    return texts;
}

GrainRowSave SaveRowCoefficients(const TGrainRec &row, const std::array<QString, 5> &coef, CalibrationRecord record)
{
    // A stored non-number would only fail later, in every test of the grain type.
    bool allZero = true;
    for (const QString &text : coef) {
        double v = 0;
        if (!ParseDouble(text, &v))
            return {false, FormatText(QStringLiteral("校准系数[%s]不是数值，未保存！"), {text}), std::nullopt};
        allZero = allZero && v == 0;
    }
    // Five zeros are no calibration (the page's start row, a fit that gave
    // nothing): every later result of the grain type would read 0.00 %.
    if (allZero)
        return {false, QStringLiteral("校准系数全为0，不是有效的校准结果，未保存！"), std::nullopt};

    // The old values are the stored ones: a fit changes the in-memory ones at once.
    const std::optional<TGrainRec> stored = FindGrain(row.nam, row.cod);
    record.kind = CalibrationKind::Coefficients;
    record.before = stored ? stored->coef : row.coef;
    record.after = coef;
    record.cod = row.cod;
    record.nam = row.nam;

    TGrainRec g = row;
    g.coef = coef;
    SaveGrainCoefficients(g);
    // Memory only once the store holds it: a store that fails changes nothing.
    const bool same = currentGrain.cod == g.cod && (currentGrain.nam == g.nam || (g.flag && !currentGrain.flag));
    if (same) {
        currentGrain.coef = coef;
        CurrentGrainChanged();
    }
    LogInfo(FormatText(QStringLiteral("粮种：保存[%s]粮种信息, 代码[%d], 校准系数[%s,%s,%s,%s,%s]"),
                       {g.nam, g.cod, g.coef[0], g.coef[1], g.coef[2], g.coef[3], g.coef[4]}));
    return {true, FormatText(QStringLiteral("保存新的校准系数到 [%s]粮种信息！"), {g.nam}), RecordCalibration(record)};
}

Calibration::Calibration(OperationsHost &host, ManualShell &shell, StandardView &view)
    : host_(host),
      shell_(shell),
      view_(view)
{
    host_.SetElapsedDisplay(OpKind::Verify, [this](double s) { view_.ShowVerifyClock(s); });
}

void Calibration::btnVerify1Click(int point)
{
    if (const auto refusal = host_.Check(OpRequest::Verify)) {
        ReportRefusal(shell_, *refusal);
        return;
    }
    verifyPoint_ = point;
    SetVerifyLine(shell_, QStringLiteral("开始校准检测."));
    OpSteps steps;
    steps.report = [this](int32_t result, const OpData &data) { Report(result, data); };
    steps.faultStatus = [this](uint16_t code) { shell_.FaultStatus(code); };
    host_.Start(OpKind::Verify, instrumentHandle, 0, Time2, std::move(steps));
}

void Calibration::Report(int32_t result, const OpData &data)
{
    if (result != 0) {
        SetVerifyLine(shell_, QStringLiteral("校准测试失败，水分仪故障！"));
        return;
    }
    SetVerifyLine(shell_, QStringLiteral("校准一组系数成功！"));
    view_.SetTestText(verifyPoint_, QString::number(data.vcc));
}

void Calibration::btnCompClick()
{
    const auto x = Column(view_, &StandardView::TestText, "测试值");
    const auto y = Column(view_, &StandardView::MoistureText, "含水率");
    int32_t result = 0;
    const std::array<QString, 5> coef = FitCoefficients(host_.lib(), x, y, &result);

    // Judged on the texts as they would be shown: they are what a save stores
    // and every later conversion evaluates.
    std::array<double, 5> c{};
    bool numbers = true;
    for (size_t i = 0; i < c.size(); ++i)
        numbers = ParseDouble(coef[i], &c[i]) && numbers;
    FitQuality q = AssessFit(x, y, c, result);
    q.fitted = q.fitted && numbers;
    if (!q.fitted) {
        // No fit (five equal readings, say): zeros in memory would turn every
        // later result of the grain type into 0.00 %, so nothing changes.
        SetVerifyLine(shell_, QStringLiteral("仪器校准失败，未得到拟合结果，[自动校准系数]未更新！"));
        view_.ShowFitQuality(FitQualityLine(q));
        return;
    }

    // In memory at once: every later conversion uses the fit, saved or not.
    currentGrain.coef = coef;
    CurrentGrainChanged();
    for (int n = 1; n <= 5; ++n)
        view_.SetAutoCoefText(n, coef[static_cast<size_t>(n - 1)]);
    SetVerifyLine(shell_, QStringLiteral("完成仪器校准，结果输出至[自动校准系数]."));
    view_.ShowFitQuality(FitQualityLine(q));
    lastFit_ = LastFit{x, y, coef, q.r2};
}

void Calibration::btnSwitchCoefClick()
{
    for (int n = 1; n <= 5; ++n) {
        const QString automatic = view_.AutoCoefText(n);
        view_.SetAutoCoefText(n, view_.ManCoefText(n));
        view_.SetManCoefText(n, automatic);
    }
}

void Calibration::btnSaveClick()
{
    std::array<QString, 5> coef;
    for (int n = 1; n <= 5; ++n)
        coef[static_cast<size_t>(n - 1)] = view_.AutoCoefText(n);
    // The stored row as the page showed it, say after a fit that failed: no
    // calibration of the operator's, and for a category the save would
    // overwrite every variety's own coefficients with it.
    const std::optional<TGrainRec> stored = FindGrain(currentGrain.nam, currentGrain.cod);
    if (stored && stored->coef == coef && !(lastFit_ && lastFit_->coef == coef)) {
        SetVerifyLine(shell_, QStringLiteral("自动校准系数未经计算或输入，未保存！"));
        return;
    }
    SaveCoefficients(coef);
}

bool Calibration::SaveCoefficients(const std::array<QString, 5> &coef)
{
    CalibrationRecord record;
    if (lastFit_ && lastFit_->coef == coef) {
        record.x = lastFit_->x;
        record.y = lastFit_->y;
        record.r2 = lastFit_->r2;
    }
    const GrainRowSave s = SaveRowCoefficients(currentGrain, coef, record);
    SetVerifyLine(shell_, s.line);
    if (s.history)
        view_.ShowFitQuality(*s.history);
    return s.saved;
}
