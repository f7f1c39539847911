#pragma once
// The system page ("系统信息"): its fields shown from the settings records,
// "保存信息" takes them back into the records (nothing, when the heartbeat
// address or the command-host list is no address), writes or removes the
// start-with-the-system entry and saves every settings group; the folder key
// picks the samples' folder; "系统复位" sends the instrument's system reset on
// a worker of the operations host, so the screen stays live.
#include <QString>
#include <QStringList>
#include <optional>

class ManualShell;
class OperationsHost;

// The page's text fields.
enum class SystemField {
    IP,           // edtIP
    Port,         // edtPort
    HeartIP,      // edtHeartIP
    HeartPort,    // edtHeartPort
    SerialPort,   // cbSerialPort, its text
    Baud,         // edtBaud
    Parity,       // edtParity
    Data_bit,     // edtData_bit
    Stop_bit,     // edtStop_bit
    Time1,        // edtTime1
    Time2,        // edtTime2
    Prefix,       // edtPrefix
    Dir,          // edtDir
    Delay,        // edtDelay
    Password,     // edtPassword
    CommandHosts, // edtCommandHosts: shown; changed through CommandHostsTyped
};

// The page's check boxes.
enum class SystemBox {
    AutoSave, // cbAutoSave
    AutoRun,  // cbAutoRun
    Debug,    // cbDebug
};

class SystemView {
public:
    virtual ~SystemView() = default;
    virtual QString FieldText(SystemField field) const = 0;
    virtual void SetFieldText(SystemField field, const QString &text) = 0;
    virtual bool BoxChecked(SystemBox box) const = 0;
    virtual void SetBoxChecked(SystemBox box, bool on) = 0;
    // cbSerialPort's list; its text, the SerialPort field, stays as it is.
    virtual void SetSerialPorts(const QStringList &ports) = 0;
    // The test page follows: cbTestAutoSave, edtSampleName.
    virtual void SetTestAutoSave(bool on) = 0;
    virtual void SetTestSampleName(const QString &text) = 0;
    // The folder chooser "请选择存储文件夹" opened at start (empty: nothing
    // preselected); the chosen folder, or none when the operator cancels.
    virtual std::optional<QString> ChooseFolder(const QString &start) = 0;
    // lblCommandHosts: why a typed command-host list was not taken (empty: nothing).
    virtual void SetCommandHostsStatus(const QString &text) = 0;
};

// The name of the start-with-the-system entry.
inline constexpr char kAutoRunName[] = "Humitro";

class SystemSettings final {
public:
    SystemSettings(OperationsHost &host, ManualShell &shell, SystemView &view);
    // Start-up: the fields from the records; the password field stays empty.
    void Fill();
    // The machine's serial ports into the port list, the port text kept.
    // Listed when the page is shown, not at start: listing takes tens of
    // milliseconds, and an adapter plugged in since then is found too.
    void ListPorts();
    // "保存信息". Throws AppError when the entry or a settings group cannot be
    // written; what was taken before stays in memory.
    void btnSaveInfoClick();
    // The folder key beside edtDir.
    void btnDirClick();
    // "系统复位".
    void btnResetClick();
    // The text confirmed in the input dialog of the command-host list: a list
    // of IPv4 addresses replaces the field (in its tidy form); anything else
    // leaves it and says why in a box and on lblCommandHosts. False then.
    bool CommandHostsTyped(const QString &text);
    // Hands the stored command-host list to the library (start-up, save) and
    // tells the automatic page when it is not in force.
    void EnforceCommandHosts();

private:
    OperationsHost &host_;
    ManualShell &shell_;
    SystemView &view_;
};
