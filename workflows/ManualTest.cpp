/*
 * Runs a moisture test from the click to the stored sample. btnManTestClick takes over the page's
 * sample settings, passes the busy check and has the host start a worker. The worker hands its
 * outcome to Report on the UI thread, which computes, shows and logs the numbers and passes them
 * to Store. The grain, configuration, weight and sample records are globals read when the outcome
 * arrives, not captured at the click.
 */
#include "ManualTest.h"

#include "ActuatorLib.h"
#include "AppError.h"
#include "CalibrationHistory.h"
#include "ManualShell.h"
#include "ResultSink.h"
#include "SampleStore.h"
#include "Settings.h"
#include "StorePaths.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDateTime>

bool debugMode = false;

namespace {
// The five coefficients and the intercept as numbers, or none.
std::optional<std::array<double, 6>> Calibration(const TGrainRec &g)
{
    // Slots 0 to 4 are the coefficients and slot 5 the intercept; ComputeManTest relies on that
    // order. One text that does not parse rejects the whole set.
    std::array<double, 6> v{};
    for (int i = 0; i < 5; ++i)
        if (!ParseDouble(g.coef[static_cast<size_t>(i)], &v[static_cast<size_t>(i)]))
            return std::nullopt;
    if (!ParseDouble(g.intercept, &v[5]))
        return std::nullopt;
    return v;
}

// The volume the density divides by: a Volume of 0 counts as 1.
double VolumeForDensity(const TConfigRec &config) { return config.Volume == 0 ? 1 : config.Volume; }
} // namespace

std::optional<ManTestResult> ComputeManTest(ActuatorLib &lib, const TGrainRec &grain, const OpData &data,
                                            const TConfigRec &config, const TWeightRec &weight)
{
    const auto c = Calibration(grain);
    if (!c)
        return std::nullopt;
    ManTestResult r;
    r.icpt = (*c)[5];
    r.m = lib.CalcValue(data.block[0], (*c)[0], (*c)[1], (*c)[2], (*c)[3], (*c)[4]) + r.icpt;
    r.m2 = TruncDecimals(r.m, 2);
    // The block holds unsigned words but the weight is signed: 65526 has to become -10 before the
    // tare is taken off. With a reading of 300, Tare 100, k 0.5 and b 2, the next line gives 102.
    const auto weightRaw = static_cast<int16_t>(data.block[1]);
    r.weight = (weightRaw - config.Tare) * weight.k + weight.b;
    r.density = r.weight / VolumeForDensity(config);
    // Temperature and humidity arrive in tenths, so 253 becomes 25.3.
    r.temperature = data.block[2] / 10.0;
    r.humidity = data.block[3] / 10.0;
    r.raw = data.block[0];
    return r;
}

ManualTest::ManualTest(OperationsHost &host, ManualShell &shell, ManTestView &view)
    : host_(host),
      shell_(shell),
      view_(view)
{
    // The host keeps this callback, which captures this, so the object and its view must outlive
    // the ticks of a running test.
    host_.SetElapsedDisplay(OpKind::ManTest, [this](double s) { view_.ShowManClock(s); });
}

void ManualTest::btnManTestClick()
{
    // The page's sample settings are taken (and stored) also when the test is refused.
    SampleRec.AutoSave = view_.AutoSaveChecked();
    SampleRec.SampleName = view_.SampleNameText();
    view_.SetSystemAutoSave(SampleRec.AutoSave);
    const QString conn = QStringLiteral("conn");
    // Without an existing store the two settings change in memory and are not saved here.
    if (StoreExists(conn))
        for (const char *key : {"AutoSave", "SampleName"})
            SaveSetting(FindSetting(conn, QLatin1String(key)));
    // Start does not check for itself and overwrites the kind's busy mark, so the check has to
    // come first. A refusal returns before ClearResults and leaves the previous numbers on the
    // page.
    if (const auto refusal = host_.Check(OpRequest::ManTest)) {
        ReportRefusal(shell_, *refusal);
        return;
    }
    shell_.SetStatusLine(StatusLine::ManTest, QStringLiteral("开始含水率检测."));
    // Cleared before the run, so a failed test does not leave old numbers beside its error line.
    view_.ClearResults();
    OpSteps steps;
    steps.report = [this](int32_t result, const OpData &data) { Report(result, data); };
    // Runs after Report, also when the command failed, but not when Report threw.
    steps.faultStatus = [this](uint16_t code) { shell_.FaultStatus(code); };
    host_.Start(OpKind::ManTest, instrumentHandle, 0, Time2, std::move(steps));
}

void ManualTest::Report(int32_t result, const OpData &data)
{
    // The worker reads the block only after result 0. Here data still holds its initial zeros,
    // which must not be computed or stored as a test.
    if (result != 0) {
        shell_.SetStatusLine(StatusLine::ManTest, QStringLiteral("手动执行检测失败，水分仪故障！"));
        return;
    }
    const TGrainRec &g = currentGrain;
    const auto r = ComputeManTest(host_.lib(), g, data, ConfigRec, WeightRec);
    if (!r) {
        // Never a success line over a result nobody could compute.
        shell_.SetStatusLine(StatusLine::ManTest,
                             FormatText(QStringLiteral("粮种[%s]的校准系数或截距不是数值，无法计算含水率！"), {g.nam}));
        LogError(FormatText(QStringLiteral("手动：粮种[%s]的校准系数或截距不是数值, 检测结果无法计算."), {g.nam}));
        return;
    }
    // The parameter record keeps the volume the density was divided by.
    ConfigRec.Volume = VolumeForDensity(ConfigRec);
    shell_.SetStatusLine(StatusLine::ManTest,
                         debugMode ? FormatText(QStringLiteral("粮种[%s], 系数[%s,%s,%s,%s,%s]"),
                                                {g.nam, g.coef[0], g.coef[1], g.coef[2], g.coef[3], g.coef[4]})
                                   : QStringLiteral("含水率检测成功！"));
    // sampleInfo goes to the CSV line and falls back to the grain's name; the stored row gets
    // SampleName itself, even when empty.
    const QString sampleInfo = SampleRec.SampleName.isEmpty() ? g.nam : SampleRec.SampleName;
    LogInfo(FormatText(QStringLiteral("手动：ReadDatas() 从水分仪读取数据-[%d]."), {int(data.block[0])}));
    const QString two = QStringLiteral("%.2f");
    view_.ShowResults(FormatText(two, {r->m2}), FormatText(QStringLiteral("%.1f"), {TruncDecimals(r->density, 1)}),
                      FormatText(two, {r->weight}), FormatText(two, {r->temperature}), FormatText(two, {r->humidity}));
    LogInfo(FormatText(QStringLiteral("手动：检测结果-含水率[%f], 截距[%f], 温度[%f], 湿度[%f]."),
                       {r->m2, r->icpt, r->temperature, r->humidity}));
    Store(*r, sampleInfo);
}

void ManualTest::Store(const ManTestResult &r, const QString &sampleInfo)
{
    // Row and CSV line each on their own: a failing database must not cost the
    // CSV line, nor the reverse.
    auto guarded = [](const std::function<void()> &write) {
        // Other exception types pass through to the worker's report step, which ends the run
        // without a fault status.
        try {
            write();
        } catch (const std::exception &e) {
            LogError(FormatText(QStringLiteral("存储：手动检测异常--[%s]."), {ErrorText(e)}));
        }
    };
    // The calibration in force for the row the test was computed with, as
    // stored now: the record in memory may predate a save.
    int64_t cal = 0;
    // A failed lookup leaves cal at 0: the row is still attempted, and its notification then
    // carries no calibration.
    if (const QString error = ErrorOf([&] { cal = CalibrationInForce(currentGrain.cod, currentGrain.nam); });
        !error.isEmpty())
        LogError(FormatText(QStringLiteral("存储：校准记录读取失败--[%s]."), {error}));
    guarded([&] {
        InsertSample(1, SampleRec.AutoSave ? 1 : 0, LocalEpochSeconds(QDateTime::currentDateTime()), currentGrain.cod,
                     currentGrain.nam, SampleRec.SampleName, r.m2, r.temperature, r.humidity, cal);
        // Only a stored test goes further, with the values of its row.
        NotifyResult({.manual = true,
                      .time = QDateTime::currentDateTime(),
                      .grainCode = currentGrain.cod,
                      .grainName = currentGrain.nam,
                      .moisture = r.m2,
                      .raw = r.raw,
                      .temperature = r.temperature,
                      .humidity = r.humidity,
                      .fault = 0,
                      .calibration = cal > 0 ? std::optional<int64_t>(cal) : std::nullopt,
                      .weight = r.weight,
                      .density = r.density,
                      .sample = SampleRec.SampleName});
    });
    // The CSV line gets the uncut m, while the row and the notification carry m2.
    if (SampleRec.AutoSave)
        guarded([&] { AppendSampleCsv(sampleInfo, r.m, r.temperature, r.humidity); });
}
