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

// The texts of the fault-code table; they differ only for code 0.
QString FaultStatusTextOf(int code);
QString FaultReasonTextOf(int code);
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
