#pragma once
// The maintenance page: the eight actuator keys, the firmware version and the
// instrument reset. Actuator commands, the reset and the version read run on
// workers of the operations host, with the page's keys disabled meanwhile, so
// the screen stays live.
// Every result goes to lblMaintain; the fault code read after each command
// goes to the device status of all pages.
#include <QString>
#include <array>

class ManualShell;
class OperationsHost;

// One actuator key: sent as SendCommands(handle, command, 0, 15, 0).
struct ActuatorKey {
    int tag;                 // 1..8: opening keys odd, each closing key right after
    const char *name;        // sBitBtn19 ...
    const char16_t *caption; // also the name in the result line
    int command;             // 7..14
};
extern const std::array<ActuatorKey, 8> kActuatorKeys;
// The key of tag, or nullptr.
const ActuatorKey *ActuatorKeyOf(int tag);

// The maintenance page as the workflow sees it (lblMaintain is the shell's).
class MaintainView {
public:
    virtual ~MaintainView() = default;
    // Together: the back key sBitBtn16, sBitBtn17, sBitBtn18 and the eight actuator keys.
    virtual void EnableMaintainKeys(bool enabled) = 0;
};

class Maintenance final {
public:
    Maintenance(OperationsHost &host, ManualShell &shell, MaintainView &view);
    // The eight actuator keys: tag is the key's Tag.
    void sBitBtn19Click(int tag);
    // "固件版本".
    void sBitBtn17Click();
    // "仪器复位".
    void sBitBtn18Click();

private:
    // The reset's elapsed display, every 100 ms while ResetCommand runs.
    void tmResetTimer(double seconds);
    void SetLine(const QString &text);

    OperationsHost &host_;
    ManualShell &shell_;
    MaintainView &view_;
};
