#pragma once
// The measurement parameters page: "参数生效" sends the frequency sweep, the
// decay code and the ASK source to the instrument and, only when it accepts
// them, stores every parameter of the page and saves all settings groups.
// Everything runs on the UI thread; it waits for WriteParams while serving its
// events (CallOffUiThread).
#include <QString>

class ActuatorLib;
class ManualShell;

// The page's number fields.
enum class ParamField { StartFreq, StopFreq, Step, Decay, Freq, Volume, Tare };

// The parameters page as the workflow sees it: it only reads the page.
class MeasureParamsView {
public:
    virtual ~MeasureParamsView() = default;
    // edtStartFreq, edtStopFreq, edtStep, edtDecay, edtFreq, edtVolume, edtTare
    virtual QString FieldText(ParamField field) const = 0;
    // lbASK: 0 "外部有效", 1 "内部有效", -1 without selection.
    virtual int AskIndex() const = 0;
};

class MeasureParams final {
public:
    MeasureParams(ActuatorLib &lib, ManualShell &shell, MeasureParamsView &view);
    // "参数生效".
    void btnSettingClick();

private:
    ActuatorLib &lib_;
    ManualShell &shell_;
    MeasureParamsView &view_;
};
