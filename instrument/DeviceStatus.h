#pragma once
// Opening and closing the instrument, and the device-status line: fault codes
// as texts on the six status labels. UI thread only.
#include <QString>
#include <cstdint>

class ActuatorLib;

// The six status labels, in this order.
inline constexpr const char *kStatusLabelNames[6] = {"sLabel74", "sLabel76", "sLabel73",
                                                     "sLabel75", "sLabel72", "sLabel77"};
inline constexpr int kAutoStatusLabel = 0; // sLabel74, the automatic page's

// What the status texts need of the window.
class DeviceStatusView {
public:
    virtual ~DeviceStatusView() = default;
    // Sets label `index` (kStatusLabelNames) and repaints it at once, green when
    // healthy, red otherwise.
    virtual void ShowDeviceStatus(int index, const QString &text, bool healthy) = 0;
    virtual void SetAutoRetError(const QString &text) = 0; // lblAutoRet_error
};

// Fault codes of the link, above anything the instrument reports (register 9
// of the sampling-system map, events 100 and 255).
inline constexpr int kFaultComm = 0xFFFF;     // the instrument could not be read
inline constexpr int kFaultBusy = 0xFFFE;     // the instrument refused a command: busy
inline constexpr int kFaultNoResult = 0xFFFD; // no moisture could be computed for a reading
// Why a command of the sampling system ended failed when the instrument names
// no fault of its own (register 9 after status 3).
inline constexpr int kFaultResetEnded = 0xFFFC;    // ended by a PLC reset
inline constexpr int kFaultServerStopped = 0xFFFB; // ended because the server stopped
inline constexpr int kFaultTimedOut = 0xFFFA;      // no answer within the measuring time + 5 s
inline constexpr int kFaultFailedNoCode = 0xFFF9;  // the instrument reported failure without a code

// The texts of the fault-code table (no label changes); they differ only for
// code 0.
QString FaultStatusTextFor(int code);
QString FaultReasonTextFor(int code);
// "设备状态-[%s]".
QString DeviceStatusLine(const QString &text);

// All six labels show the status text (green for 0); returns the text.
QString FaultStatusText(DeviceStatusView &view, int code);
// Only the automatic page's label shows the reason text, always red.
QString FaultReasonText(DeviceStatusView &view, int code);

// instrumentHandle := CreateWrDevice(serial settings); connects, reports the
// result on the automatic page and in the log; returns ConnectDevice's result.
int32_t ConnectInstrument(ActuatorLib &lib, DeviceStatusView &view);
// Stops the server, disconnects and releases the handle, logs the closing.
void CloseDevices(ActuatorLib &lib);
