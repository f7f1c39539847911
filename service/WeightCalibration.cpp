/*
 * Fits a straight line from raw readings to weights and applies it to test weighings. Points 1 and
 * 2 define the line and point 3 checks it. The line stays in pendingK_ and pendingB_, with
 * computed_ and verified_ as its status, until the save step copies it to WeightRec, which test
 * weighings use. The tare is subtracted both when a point is taken and when a weight is tested, so
 * the line works on net values.
 */
#include "WeightCalibration.h"

#include "ActuatorLib.h"
#include "DeviceStatus.h"
#include "Global.h"
#include "ManualShell.h"
#include "Operations.h"
#include "Settings.h"
#include "TextForms.h"

#include <cmath>

namespace {

QString SavedFormula(double k, double b, double range)
{
    return SignedFormula(QStringLiteral("校准公式 Y = %.4fX + %.4f，误差±%.4f ！"),
                         QStringLiteral("校准公式 Y = %.4fX - %.4f，误差±%.4f ！"), k, b, range);
}

} // namespace

// Text that is no number counts as 0, so two unreadable test values look equal and LineThrough
// refuses them.
double FieldNumber(const QString &text)
{
    double v = 0;
    return ParseDouble(text, &v) ? v : 0;
}

std::optional<WeightLine> LineThrough(double t1, double w1, double t2, double w2)
{
    if (t1 == t2)
        return std::nullopt;
    WeightLine line;
    // For (100, 10) and (300, 50), k is 40 / 200 = 0.2 and b is 10 - 0.2 * 100 = -10. Equal test
    // values would divide by zero here.
    line.k = (w2 - w1) / (t2 - t1);
    line.b = w1 - line.k * t1;
    // An infinite line would be stored as text no load can read back.
    if (!std::isfinite(line.k) || !std::isfinite(line.b))
        return std::nullopt;
    return line;
}

// Both ends count as inside: with w3 30.3 and range 0.5, a prediction from 29.8 to 30.8 passes. A
// negative range accepts nothing.
bool WithinRange(double predicted, double w3, double range)
{
    return w3 - range <= predicted && predicted <= w3 + range;
}

// The sign is part of the format text, so b is passed without its own: -10 prints as "X -
// 10.0000". A b of 0 takes the minus form.
QString SignedFormula(const QString &plusForm, const QString &minusForm, double k, double b, double third)
{
    // Formats with two numbers leave the third argument unused.
    return b > 0 ? FormatText(plusForm, {k, b, third}) : FormatText(minusForm, {k, std::fabs(b), third});
}

WeightCalibration::WeightCalibration(OperationsHost &host, ManualShell &shell, WeightView &view)
    : host_(host),
      shell_(shell),
      view_(view)
{}

// Calls use after the worker is back, and only for a successful reading; the keys are enabled
// before that.
void WeightCalibration::ReadRaw(std::function<void(int16_t)> use)
{
    struct Reading {
        int32_t result = 0;
        int16_t raw = 0;
    };
    ActuatorLib &lib = host_.lib();
    const int32_t handle = instrumentHandle;
    view_.SetKeysWaiting(true);
    host_.Run<Reading>(
        "TWeightCall",
        [&lib, handle] {
            Reading r;
            r.result = lib.ReadWeight(handle, &r.raw);
            return r;
        },
        [this, use = std::move(use)](const Reading &r) {
            view_.SetKeysWaiting(false);
            if (r.result == 0) {
                use(r.raw);
                return;
            }
            // A weight nobody read must not become a calibration point or a test
            // weight: the fields stay and the operator is told.
            view_.SetCoefLine(QStringLiteral("读取水分仪称重数据失败，请检查水分仪连接！"));
            shell_.FaultStatus(kFaultComm);
        });
}

void WeightCalibration::sBitBtn13Click()
{
    view_.SetCoefLine(SavedFormula(WeightRec.k, WeightRec.b, WeightRec.range));
    view_.SetTareText(FormatGeneral(WeightRec.tare));
    view_.SetRangeText(FormatGeneral(WeightRec.range));
}

void WeightCalibration::btnWeightCoef1Click(int point)
{
    if (point < 1 || point > 3)
        return;
    ReadRaw([this, point](int16_t raw) {
        // The tare comes from the field as it stands when the reading arrives, not from WeightRec:
        // a raw 1250 with 1000 in the field gives 250.
        const double x = raw - FieldNumber(view_.TareText());
        view_.SetTestText(point, FormatGeneral(x));
        view_.SetCoefLine(FormatText(QStringLiteral("当前进行第 %d 组称重校准！"), {point}));
    });
}

void WeightCalibration::btnTareSetClick()
{
    // Changes the record in memory only, so the next test weighing uses the new tare;
    // sBitBtn12Click is what saves it.
    WeightRec.tare = FieldNumber(view_.TareText());
    WeightRec.range = FieldNumber(view_.RangeText());
    view_.SetCoefLine(
        FormatText(QStringLiteral("设置校准参数--去皮 %.4fg，误差范围 ±%.2f"), {WeightRec.tare, WeightRec.range}));
}

void WeightCalibration::sBitBtn11Click()
{
    const double r = FieldNumber(view_.RangeText());
    double t[3], w[3];
    for (int n = 1; n <= 3; ++n) {
        t[n - 1] = FieldNumber(view_.TestText(n));
        w[n - 1] = FieldNumber(view_.WeightText(n));
    }
    const auto line = LineThrough(t[0], w[0], t[1], w[1]);
    if (!line) {
        // Nothing changes: the pending line and the status line stay as they were.
        shell_.ErrorBox(t[0] == t[1] ? QStringLiteral("第一组与第二组校准点的测试值相同，无法计算重量系数！")
                                     : QStringLiteral("校准点的数值过大，无法计算重量系数！"));
        return;
    }
    // Kept even when the third point fails: computed_ with verified_ false is what makes
    // sBitBtn12Click refuse to save.
    pendingK_ = line->k;
    pendingB_ = line->b;
    computed_ = true;
    verified_ = WithinRange(line->k * t[2] + line->b, w[2], r);
    view_.SetCoefLine(
        verified_ ? SignedFormula(QStringLiteral("Y = %.4fX + %.4f，误差±%.2f，验证通过！"),
                                  QStringLiteral("Y = %.4fX - %.4f，误差±%.2f，验证通过！"), line->k, line->b, r)
                  : SignedFormula(QStringLiteral("Y = %.4fX + %.4f 验证失败，未更新系数！"),
                                  QStringLiteral("Y = %.4fX - %.4f 验证失败，未更新系数！"), line->k, line->b));
}

void WeightCalibration::sBitBtn14Click()
{
    ReadRaw([this](int16_t raw) {
        const TWeightRec &w = WeightRec;
        // With k 0.2, b -10 and a stored tare of 1000, a raw 1250 gives 250 * 0.2 - 10 = 40.
        const double y = (raw - w.tare) * w.k + w.b;
        view_.SetWeighedText(FormatGeneral(y));
        view_.SetCoefLine(SignedFormula(QStringLiteral("公式 Y = %.4fX + %.4f，校准后测试 %.4fg ！"),
                                        QStringLiteral("公式 Y = %.4fX - %.4f，校准后测试 %.4fg ！"), w.k, w.b, y));
    });
}

void WeightCalibration::sBitBtn12Click()
{
    // A line its own third point contradicts would weigh every later sample
    // wrong: nothing of the page is stored until a Compute passes.
    if (computed_ && !verified_) {
        view_.SetCoefLine(QStringLiteral("系数未通过验证，未保存！"));
        return;
    }
    TWeightRec &w = WeightRec;
    // Without a Compute in this run the pending line is the start value Y = 0,
    // which would make every weight 0: the active line stays.
    if (computed_) {
        w.k = pendingK_;
        w.b = pendingB_;
    }
    // Stored with or without a new line, straight from the fields; text that is no number goes in
    // as 0.
    w.tare = FieldNumber(view_.TareText());
    w.range = FieldNumber(view_.RangeText());
    w.test1 = FieldNumber(view_.TestText(1));
    w.test2 = FieldNumber(view_.TestText(2));
    w.test3 = FieldNumber(view_.TestText(3));
    w.std1 = FieldNumber(view_.WeightText(1));
    w.std2 = FieldNumber(view_.WeightText(2));
    w.std3 = FieldNumber(view_.WeightText(3));
    SaveWeightSettings();
    if (computed_) {
        view_.SetCoefLine(SavedFormula(w.k, w.b, w.range));
        return;
    }
    view_.SetCoefLine(SignedFormula(
        QStringLiteral("未计算新系数，保留原公式 Y = %.4fX + %.4f，误差±%.4f，已保存其余参数！"),
        QStringLiteral("未计算新系数，保留原公式 Y = %.4fX - %.4f，误差±%.4f，已保存其余参数！"), w.k, w.b, w.range));
}
