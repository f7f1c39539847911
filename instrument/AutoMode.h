#pragma once
// Automatic mode: the sampling system drives the instrument through the
// library's Modbus TCP server; every event comes back through
// SlaveEventCallback and is shown on the automatic page.
#include <QString>

class ActuatorLib;

// What automatic mode needs of the window (UI thread only).
class AutoModeView {
public:
    virtual ~AutoModeView() = default;
    virtual void SetAutoInfo(const QString &text) = 0;     // lblAutoInfo
    virtual void SetAutoRet(const QString &text) = 0;      // lblAutoRet
    virtual void SetAutoRetError(const QString &text) = 0; // lblAutoRet_error
    // The device-status texts: all six labels / the automatic page's label.
    virtual QString FaultStatusText(int code) = 0;
    virtual QString FaultReasonText(int code) = 0;
};

// Binds automatic mode to the library, the instrument handle and the view.
// Call once on the UI thread before SetAutoMode; Shutdown before the view goes.
void InitAutoMode(ActuatorLib *lib, AutoModeView *view);
// UI thread. true: start the server (through the worker); false: stop it.
void SetAutoMode(bool on);
// Stops the server, waits (bounded) for the worker, drops the view.
void ShutdownAutoMode();
