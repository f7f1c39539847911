/*
 * Runs instrument commands through the operations host and turns their outcome into a status line.
 * The actuator and reset handlers first ask the host whether the operation may start; the version
 * read goes straight to a worker. A handler then disables the keys and hands over callbacks that
 * show the result, pass the fault code to the shell and enable the keys again.
 */
#include "Maintenance.h"

#include "ActuatorLib.h"
#include "DeviceStatus.h"
#include "Global.h"
#include "ManualShell.h"
#include "Operations.h"
#include "TextForms.h"

const std::array<ActuatorKey, 8> kActuatorKeys = {{
    {1, "sBitBtn19", u"上阀门开", 7},
    {2, "sBitBtn26", u"上阀门关", 8},
    {3, "sBitBtn20", u"下阀门开", 9},
    {4, "sBitBtn25", u"下阀门关", 10},
    {5, "sBitBtn21", u"双阀门开", 11},
    {6, "sBitBtn24", u"双阀门关", 12},
    {7, "sBitBtn22", u"振动开", 13},
    {8, "sBitBtn23", u"振动关", 14},
}};

const ActuatorKey *ActuatorKeyOf(int tag)
{
    // Tag 3, for example, finds the entry with command 9. The pointer refers to the static table,
    // so it stays valid; a tag outside the table, such as 0 or 9, gives nullptr.
    for (const ActuatorKey &k : kActuatorKeys)
        if (k.tag == tag)
            return &k;
    return nullptr;
}

Maintenance::Maintenance(OperationsHost &host, ManualShell &shell, MaintainView &view)
    : host_(host),
      shell_(shell),
      view_(view)
{
    // The host is given a callback that uses this object, so the object must still exist whenever
    // the host reports reset time.
    host_.SetElapsedDisplay(OpKind::Reset, [this](double s) { tmResetTimer(s); });
}

void Maintenance::SetLine(const QString &text) { shell_.SetStatusLine(StatusLine::Maintain, text); }

void Maintenance::sBitBtn19Click(int tag)
{
    const ActuatorKey *key = ActuatorKeyOf(tag);
    if (!key)
        return;
    // Asked before the keys are disabled: a refused request starts no run, so no callback would
    // enable them again.
    if (const auto refusal = host_.Check(OpRequest::Actuator)) {
        ReportRefusal(shell_, *refusal);
        return;
    }
    view_.EnableMaintainKeys(false);
    const QString caption = QString::fromUtf16(key->caption);
    OpSteps steps;
    steps.report = [this, caption](int32_t result, const OpData &) {
        SetLine(result == 0 ? QStringLiteral("提示：执行水分仪 [%1] 操作成功！").arg(caption)
                            : QStringLiteral("提示：执行水分仪 [%1] 操作失败！").arg(caption));
    };
    // The keys come back with the last step of the run, so a key pressed
    // right after the result line is not refused by the fault read still running.
    steps.faultStatus = [this](uint16_t code) {
        shell_.FaultStatus(code);
        view_.EnableMaintainKeys(true);
    };
    host_.Start(OpKind::Actuator, instrumentHandle, 0, 15, std::move(steps), key->command);
}

void Maintenance::sBitBtn17Click()
{
    struct Reads {
        int32_t faultResult = 0, versionResult = 0;
        uint16_t fault = 0;
        std::array<uint16_t, 2> words{};
    };
    ActuatorLib &lib = host_.lib();
    const int32_t handle = instrumentHandle;
    view_.EnableMaintainKeys(false);
    host_.Run<Reads>(
        "TVersionCall",
        [&lib, handle] {
            // Filled on the worker, so this part touches only the library and its own result; the
            // page is changed in the callback that follows. The version is read even when the
            // fault read fails, since each has its own result.
            Reads out;
            out.faultResult = lib.ReadFaultCode(handle, &out.fault);
            out.versionResult = lib.ReadVersion(handle, out.words.data(), 2);
            return out;
        },
        [this](const Reads &r) {
            // An unread fault code is a communication fault, never "正常".
            shell_.FaultStatus(r.faultResult == 0 ? r.fault : kFaultComm);
            if (r.versionResult < 1)
                SetLine(QStringLiteral("提示：读取水分仪固件版本号失败！"));
            else
                SetLine(FormatText(QStringLiteral("提示：水分仪硬件版本 [%d], 软件版本 [%d]."),
                                   {int(r.words[0]), int(r.words[1])}));
            view_.EnableMaintainKeys(true);
        });
}

void Maintenance::sBitBtn18Click()
{
    if (const auto refusal = host_.Check(OpRequest::Reset)) {
        ReportRefusal(shell_, *refusal);
        return;
    }
    view_.EnableMaintainKeys(false);
    OpSteps steps;
    // Here ended brings the keys back, so faultStatus only passes the code on, unlike in the
    // actuator run.
    steps.ended = [this] { view_.EnableMaintainKeys(true); };
    steps.report = [this](int32_t result, const OpData &) {
        SetLine(result == 0 ? QStringLiteral("提示：下发水分仪 [复位] 操作成功！")
                            : QStringLiteral("提示：下发水分仪 [复位] 操作失败！"));
    };
    steps.faultStatus = [this](uint16_t code) { shell_.FaultStatus(code); };
    host_.Start(OpKind::Reset, instrumentHandle, 0, 0, std::move(steps));
}

void Maintenance::tmResetTimer(double seconds)
{
    // The host ends every display with 0; here the result line replaces the
    // count instead, so the end call leaves the line alone.
    if (seconds == 0)
        return;
    SetLine(FormatText(QStringLiteral("提示：水分仪 [复位] 中，请等待 %.3f 秒."), {seconds}));
}
