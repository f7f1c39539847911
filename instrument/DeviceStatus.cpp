/*
 * Translates fault codes into operator texts, puts them on the status labels, and opens and closes
 * the instrument. One table serves both the status and the reason wording, and code 0 is answered
 * before the table is reached. Connecting fills the global instrumentHandle, which closing later
 * releases; a failed connection uses the same label path as any other fault.
 */
#include "DeviceStatus.h"

#include "ActuatorLib.h"
#include "Global.h"
#include "TextForms.h"
#include "log4me.h"

namespace {
// Codes 1 to 15 are sums of four bits: 1 upper valve closing, 2 lower valve closing, 4 upper valve
// opening, 8 lower valve opening. So 13 = 8 + 4 + 1 reads as upper valve opening and closing plus
// lower valve opening. The codes 16, 32 and 256 are matched only alone: 17 falls to the undefined
// text.
QString FaultText(int code)
{
    switch (code) {
    case -1:
    case kFaultComm:
        return QStringLiteral("通讯故障");
    case kFaultBusy:
        return QStringLiteral("水分仪忙，指令被拒绝");
    case kFaultNoResult:
        return QStringLiteral("含水率无法计算");
    case 1:
        return QStringLiteral("上阀门关故障");
    case 2:
        return QStringLiteral("下阀门关故障");
    case 3:
        return QStringLiteral("双阀门关故障");
    case 4:
        return QStringLiteral("上阀门开故障");
    case 5:
        return QStringLiteral("上阀门开关故障");
    case 6:
        return QStringLiteral("上阀门开、下阀门关故障");
    case 7:
        return QStringLiteral("上阀门开关、下阀门关故障");
    case 8:
        return QStringLiteral("下阀门开故障");
    case 9:
        return QStringLiteral("下阀门开、上阀门关故障");
    case 10:
        return QStringLiteral("下阀门开关故障");
    case 11:
        return QStringLiteral("下阀门开关、上阀门关故障");
    case 12:
        return QStringLiteral("双阀门开故障");
    case 13:
        return QStringLiteral("上阀门开关、下阀门开故障");
    case 14:
        return QStringLiteral("下阀门开关、上阀门开故障");
    case 15:
        return QStringLiteral("双阀门开关故障");
    case 16:
        return QStringLiteral("没有粮食在漏斗中");
    case 32:
        return QStringLiteral("抽屉没有放好");
    case 256:
        return QStringLiteral("故障重启");
    default:
        return QStringLiteral("故障未定义");
    }
}
} // namespace

QString FaultStatusTextFor(int code) { return code == 0 ? QStringLiteral("正常") : FaultText(code); }
QString FaultReasonTextFor(int code) { return code == 0 ? QStringLiteral("未知故障") : FaultText(code); }

QString DeviceStatusLine(const QString &text) { return QStringLiteral("设备状态-[%1]").arg(text); }

QString FaultStatusText(DeviceStatusView &view, int code)
{
    const QString t = FaultStatusTextFor(code);
    const QString line = DeviceStatusLine(t);
    for (int i = 0; i < 6; ++i)
        view.ShowDeviceStatus(i, line, code == 0);
    return t;
}

QString FaultReasonText(DeviceStatusView &view, int code)
{
    const QString t = FaultReasonTextFor(code);
    view.ShowDeviceStatus(kAutoStatusLabel, DeviceStatusLine(t), false);
    return t;
}

int32_t ConnectInstrument(ActuatorLib &lib, DeviceStatusView &view)
{
    const QByteArray port = WrRec.SerialPort.toLocal8Bit();
    instrumentHandle = lib.CreateWrDevice(port.constData(), WrRec.Baud, WrRec.Parity, WrRec.Data_bit, WrRec.Stop_bit);
    const int32_t r = lib.ConnectDevice(instrumentHandle);
    // Only a negative result is a failure; zero and positive values both count as connected.
    if (r < 0) {
        view.SetAutoRetError(QStringLiteral("水分仪连接失败！"));
        LogError(FormatText(QStringLiteral("错误：水分仪连接失败, 返回值=[%d]."), {r}));
        // The labels must not keep saying "正常" for an instrument nobody reached.
        FaultStatusText(view, kFaultComm);
    } else {
        // Clears the failure line of an earlier attempt. The six status labels are left as they
        // were, since connecting alone tells nothing about the valves.
        view.SetAutoRetError(QString());
        LogInfo(FormatText(QStringLiteral("连接：水分仪设备连接成功，返回值=[%d]."), {r}));
    }
    return r;
}

void CloseDevices(ActuatorLib &lib)
{
    // The server goes first because the sampling system drives this instrument through it; the
    // handle is destroyed last because Disconnect still needs it.
    lib.StopTcpSlave();
    lib.Disconnect(instrumentHandle);
    lib.DestroyDevice(instrumentHandle);
    LogInfo(QStringLiteral("系统：关闭 扦捡 和水分仪设备！"));
}
