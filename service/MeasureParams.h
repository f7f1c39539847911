#pragma once
// The measurement parameters page: "参数生效" sends the frequency sweep, the
// decay code and the ASK source to the instrument and, only when it accepts
// them, stores every parameter of the page and saves all settings groups.
// WriteParams runs on a worker of the operations host with the page's keys
// waiting; the rest runs on the UI thread when it is back.
#include <QString>
#include <cstdint>

class ManualShell;
class OperationsHost;

// The page's number fields.
enum class ParamField { StartFreq, StopFreq, Step, Decay, Freq, Volume, Tare };

// The parameters page as the workflow sees it: it reads the page and makes
// its keys wait while the instrument takes the parameters.
class MeasureParamsView {
public:
    virtual ~MeasureParamsView() = default;
    // Disables the page's keys while true.
    virtual void SetKeysWaiting(bool waiting) = 0;
    // edtStartFreq, edtStopFreq, edtStep, edtDecay, edtFreq, edtVolume, edtTare
    virtual QString FieldText(ParamField field) const = 0;
    // lbASK: 0 "外部有效", 1 "内部有效", -1 without selection.
    virtual int AskIndex() const = 0;
};

class MeasureParams final {
public:
    MeasureParams(OperationsHost &host, ManualShell &shell, MeasureParamsView &view);
    // "参数生效".
    void btnSettingClick();

private:
    // After WriteParams: the refusal, or the page stored and every group saved
    // (throws when a settings file cannot be written).
    void Store(int32_t written, int start, int stop, int step, int decay, int ask);

    OperationsHost &host_;
    ManualShell &shell_;
    MeasureParamsView &view_;
};
