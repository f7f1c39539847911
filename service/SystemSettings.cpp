#include "SystemSettings.h"

#include "ActuatorLib.h"
#include "CommandHosts.h"
#include "Global.h"
#include "ManualShell.h"
#include "ManualTest.h"
#include "Operations.h"
#include "PubUtils.h"
#include "Settings.h"
#include "TextForms.h"

namespace {

// A text field and the setting it shows; saveDefault is what a number field
// saves when its text is no integer (not the load's fallback).
struct FieldRow {
    SystemField field;
    const char *table;
    const char *key;
    int32_t saveDefault;
};

// In the order the save takes them.
const FieldRow kLinkFields[] = {
    {SystemField::IP, "conn", "Ip", 0},
    {SystemField::Port, "conn", "Port", 1502},
    {SystemField::HeartIP, "conn", "HeartIp", 0},
    {SystemField::HeartPort, "conn", "HeartPort", 8868},
    {SystemField::SerialPort, "conn", "SerialPort", 0},
    {SystemField::Baud, "conn", "Baud", 115200},
    {SystemField::Parity, "conn", "Parity", 0},
    {SystemField::Data_bit, "conn", "Data_bit", 8},
    {SystemField::Stop_bit, "conn", "Stop_bit", 1},
    {SystemField::Time1, "conn", "Time1", 2},
    {SystemField::Time2, "conn", "Time2", 20},
};
const FieldRow kSampleFields[] = {
    {SystemField::Prefix, "conn", "SamplePrefix", 0},
    {SystemField::Dir, "conn", "SampleDir", 0},
};
const FieldRow kDelayField = {SystemField::Delay, "config", "Delay", 0};

const SettingDef &SettingOf(const FieldRow &row)
{
    return FindSetting(QLatin1String(row.table), QLatin1String(row.key));
}

} // namespace

SystemSettings::SystemSettings(OperationsHost &host, ManualShell &shell, SystemView &view)
    : host_(host),
      shell_(shell),
      view_(view)
{}

void SystemSettings::ListPorts()
{
    QStringList ports;
    ListSerialPorts(ports);
    view_.SetSerialPorts(ports);
}

void SystemSettings::Fill()
{
    auto show = [this](const FieldRow &row) { view_.SetFieldText(row.field, SettingText(SettingOf(row))); };
    for (const FieldRow &row : kLinkFields)
        show(row);
    for (const FieldRow &row : kSampleFields)
        show(row);
    show(kDelayField);
    view_.SetBoxChecked(SystemBox::AutoRun, AutoRun);
    view_.SetBoxChecked(SystemBox::AutoSave, SampleRec.AutoSave);
    view_.SetTestAutoSave(SampleRec.AutoSave);
    view_.SetTestSampleName(SampleRec.SampleName);
    // The stored password is never shown.
    view_.SetFieldText(SystemField::Password, QString());
    view_.SetFieldText(SystemField::CommandHosts, PlcRec.CommandHosts);
    view_.SetCommandHostsStatus(QString());
}

bool SystemSettings::CommandHostsTyped(const QString &text)
{
    const CommandHostsText parsed = ParseCommandHosts(text);
    if (!parsed.ok) {
        const QString why = CommandHostsRefusal(parsed);
        view_.SetCommandHostsStatus(why);
        shell_.WarningBox(why);
        return false;
    }
    view_.SetFieldText(SystemField::CommandHosts, parsed.normalized);
    view_.SetCommandHostsStatus(QString());
    return true;
}

void SystemSettings::EnforceCommandHosts()
{
    shell_.CommandHostsFault(ApplyCommandHosts(host_.lib(), PlcRec.CommandHosts));
}

void SystemSettings::btnSaveInfoClick()
{
    // Addresses are taken as typed, never looked up: a name would be resolved
    // on the screen's thread every second, and a list that is no list would
    // leave the server open or shut. Nothing is saved while either is wrong.
    if (!IsDottedIpv4(view_.FieldText(SystemField::HeartIP).trimmed())) {
        shell_.WarningBox(QStringLiteral("提示：心跳IP必须是IPv4地址 (如192.168.1.100)，参数未保存！"));
        return;
    }
    const CommandHostsText hosts = ParseCommandHosts(view_.FieldText(SystemField::CommandHosts));
    if (!hosts.ok) {
        view_.SetCommandHostsStatus(CommandHostsRefusal(hosts));
        shell_.WarningBox(QStringLiteral("提示：命令来源不是IPv4地址列表，参数未保存！"));
        return;
    }
    auto take = [this](const FieldRow &row) {
        SetSettingFromText(SettingOf(row), view_.FieldText(row.field), row.saveDefault);
    };
    for (const FieldRow &row : kLinkFields)
        take(row);
    AutoRun = view_.BoxChecked(SystemBox::AutoRun);
    SetAutoRun(AutoRun, QLatin1String(kAutoRunName));
    debugMode = view_.BoxChecked(SystemBox::Debug);
    SampleRec.AutoSave = view_.BoxChecked(SystemBox::AutoSave);
    for (const FieldRow &row : kSampleFields)
        take(row);
    view_.SetTestAutoSave(SampleRec.AutoSave);
    // The field never shows the stored password: empty keeps it, and a typed
    // one does not stay on the screen.
    const QString password = view_.FieldText(SystemField::Password);
    if (!password.isEmpty()) {
        view_.SetFieldText(SystemField::Password, QString());
        SetPassword(password);
    }
    take(kDelayField);
    PlcRec.CommandHosts = hosts.normalized;
    SaveAllSettings();
    EnforceCommandHosts();
    shell_.TitledBox(BoxIcon::Information, QStringLiteral("保存对话框"),
                     QStringLiteral("提示：扦捡系统、水分仪、检测参数保存成功！"));
}

void SystemSettings::btnDirClick()
{
    const std::optional<QString> chosen = view_.ChooseFolder(QString());
    if (!chosen || chosen->isEmpty())
        return;
    view_.SetFieldText(SystemField::Dir, chosen->endsWith(u'/') ? *chosen : *chosen + u'/');
}

void SystemSettings::btnResetClick()
{
    if (const auto refusal = host_.Check(OpRequest::SystemReset)) {
        ReportRefusal(shell_, *refusal);
        return;
    }
    const int32_t handle = instrumentHandle;
    OpSteps steps;
    // A refused command shows nothing; an accepted one is answered with the
    // state 255 before the operator is told.
    steps.report = [this, handle](int32_t result, const OpData &) {
        if (result != 0)
            return;
        host_.lib().ResponseState(handle, 255);
        shell_.TitledBox(BoxIcon::Information, QStringLiteral("对话框"),
                         QStringLiteral("提示：执行水分仪复位操作成功！"));
    };
    // Time1 as held in memory, not the field's text.
    host_.Start(OpKind::SystemReset, handle, 0, Time1, std::move(steps));
}
