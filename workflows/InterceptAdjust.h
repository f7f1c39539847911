#pragma once
// The intercept adjustment of the intercept page: up to three readings of the
// same grain measured on a worker (calibrated, without intercept), "计  算"
// proposes the reference value minus their mean, "保  存" stores the intercept
// of the current grain type.
#include "Operations.h"

#include <QString>
#include <optional>

class ManualShell;
struct TGrainRec;

// The intercept page as the workflow sees it; n is the group, 1..3.
class InterceptView {
public:
    virtual ~InterceptView() = default;
    virtual QString InterText(int n) const = 0;              // edtInter<n>
    virtual void SetInterText(int n, const QString &text) = 0;
    virtual QString ManValText() const = 0;                  // edtManVal
    virtual QString InterceptText() const = 0;               // edtIntercept
    virtual void SetInterceptText(const QString &text) = 0;
    virtual void ShowInterClock(double seconds) = 0;         // mtInterClock
};

// CalcValue of raw with the grain type's coefficients, the intercept not
// added; none when a coefficient is no number.
std::optional<double> InstrumentMoisture(ActuatorLib &lib, const TGrainRec &grain, uint16_t raw);

// reference - mean of the three readings, rounded to hundredths with halves
// to the even neighbour.
double ProposeIntercept(double r1, double r2, double r3, double reference);

class InterceptAdjust final {
public:
    InterceptAdjust(OperationsHost &host, ManualShell &shell, InterceptView &view);
    // "检测1".."检测3": group is the key's Tag.
    void btnInter1Click(int group);
    // "计  算". Throws AppError when a reading is no number; nothing changes then.
    void btnCopm1Click();
    // "保  存".
    void btnSave1Click();

private:
    void Report(int32_t result, const OpData &data);

    OperationsHost &host_;
    ManualShell &shell_;
    InterceptView &view_;
    int interceptGroup_ = 1; // written when a measurement starts, read by its report
};
