#pragma once
// Automatic mode: the sampling system drives the instrument through the
// library's Modbus TCP server; every event comes back through
// SlaveEventCallback and is shown on the automatic page.
#include "AutoResults.h"

#include <QString>

class ActuatorLib;
class WorkerSet;

// What automatic mode needs of the window (UI thread only).
class AutoModeView {
public:
    virtual ~AutoModeView() = default;
    virtual void SetAutoInfo(const QString &text) = 0;     // lblAutoInfo
    virtual void SetAutoRet(const QString &text) = 0;      // lblAutoRet
    virtual void SetAutoRetError(const QString &text) = 0; // lblAutoRet_error
    // lblAutoLast: the last result with the time it came, kept until the next
    // result (the other lines are emptied by every event).
    virtual void SetAutoLast(const QString & /*text*/) {}
    // The sampling-system link's own line (lblAutoLink), so a server failure
    // never hides the instrument's failure line and the reverse.
    virtual void SetAutoLinkError(const QString &text) = 0;
    // Show a fault code's device-status text on all six labels / its reason
    // text on the automatic page's label; each returns the text shown.
    virtual QString FaultStatusText(int code) = 0;
    virtual QString FaultReasonText(int code) = 0;
    // An event-3 result was stored for the analysis page (row.id set).
    virtual void AutoResultStored(const AutoResultRow & /*row*/) {}
};

// Binds automatic mode to the library, the instrument handle and the view.
// Its workers are tracked in workers (the program's set, so one shutdown wait
// covers them all), or in a set of its own when none is given.
// Call once on the UI thread before SetAutoMode; Shutdown before the view goes.
void InitAutoMode(ActuatorLib *lib, AutoModeView *view, WorkerSet *workers = nullptr);
// UI thread. true: start the server (through the worker); false: stop it.
void SetAutoMode(bool on);
// Stops the server, waits (bounded) for the worker, drops the view.
void ShutdownAutoMode();

#include <cstdint>
// Given to StartTcpSlaveEx; runs on the library's thread. Does there only the
// grain lookup, the arithmetic and the write-back; hands the rest to the UI
// thread as one task per event, in event order. Never lets anything escape.
extern "C" void SlaveEventCallback(void *record, int32_t extra);

// Automatic-mode state the automatic page and the log work from (UI thread).
struct AutoModeState {
    int serverResult = 0;
    int autoGrainCode = 0;
    double autoMoisture = 0;
    QString autoLastLogged;
    bool workerRunning = false;
};
AutoModeState AutoModeSnapshot();
