#include "MeasureParams.h"

#include "ActuatorLib.h"
#include "AppError.h"
#include "DeviceStatus.h"
#include "Global.h"
#include "ManualShell.h"
#include "Operations.h"
#include "Settings.h"
#include "TextForms.h"

#include <array>

namespace {

struct SweepField {
    ParamField field;
    const char16_t *name; // named in the message when its text is no integer
};
// In the order they are converted: the first that is no integer is named.
constexpr std::array<SweepField, 4> kSweep = {{
    {ParamField::Decay, u"衰减码"},
    {ParamField::Step, u"步长"},
    {ParamField::StopFreq, u"终止频率"},
    {ParamField::StartFreq, u"起始频率"},
}};

double NumberOr(const QString &text, double fallback)
{
    double v = 0;
    return ParseDouble(text, &v) ? v : fallback;
}

} // namespace

MeasureParams::MeasureParams(OperationsHost &host, ManualShell &shell, MeasureParamsView &view)
    : host_(host),
      shell_(shell),
      view_(view)
{}

void MeasureParams::btnSettingClick()
{
    const int ask = view_.AskIndex();
    std::array<int, 4> sweep{}; // decay, step, stop, start
    for (size_t i = 0; i < kSweep.size(); ++i) {
        const QString text = view_.FieldText(kSweep[i].field);
        if (!ParseInt32(text, &sweep[i])) {
            shell_.ErrorBox(FormatText(QStringLiteral("提示：%s [%s] 不是整数，参数未下发！"),
                                       {QString::fromUtf16(kSweep[i].name), text}));
            return;
        }
    }
    const auto [decay, step, stop, start] = sweep;
    const int32_t handle = instrumentHandle;
    ActuatorLib &lib = host_.lib();
    view_.SetKeysWaiting(true);
    host_.Run<int32_t>(
        "TParamsCall",
        [&lib, handle, start, stop, step, decay, ask] {
            return lib.WriteParams(handle, start, stop, step, decay, ask);
        },
        [this, start, stop, step, decay, ask](int32_t written) {
            view_.SetKeysWaiting(false);
            if (const QString error = ErrorOf([&] { Store(written, start, stop, step, decay, ask); }); !error.isEmpty())
                shell_.ErrorBox(error);
        });
}

void MeasureParams::Store(int32_t written, int start, int stop, int step, int decay, int ask)
{
    if (written < 0) {
        // Not open or no answer is the link, not the values: the device status says so.
        if (written == -1 || written == -2)
            shell_.FaultStatus(kFaultComm);
        shell_.TitledBox(BoxIcon::Error, QStringLiteral("对话框"),
                         QStringLiteral("提示：向水分仪下发参数失败，请检查后重新下发！"));
        return;
    }
    // The four sent fields are integers by now, so their defaults never apply.
    ConfigRec.StartFreq = start;
    ConfigRec.StopFreq = stop;
    ConfigRec.Step = step;
    ConfigRec.Decay = decay;
    ConfigRec.ASK = ask;
    ConfigRec.Freq = NumberOr(view_.FieldText(ParamField::Freq), 0);
    ConfigRec.Volume = NumberOr(view_.FieldText(ParamField::Volume), 0);
    ConfigRec.Tare = NumberOr(view_.FieldText(ParamField::Tare), 1000);
    SaveAllSettings();
    shell_.TitledBox(BoxIcon::Information, QStringLiteral("保存对话框"),
                     QStringLiteral("提示：水分仪系统参数保存成功！"));
}
