#pragma once
// The intercept adjustment of the intercept page: up to three readings of the
// same grain measured on a worker (calibrated, without intercept), "计  算"
// proposes the reference value minus their mean, "保  存" stores the intercept
// of the current grain type.
#include "InsightLine.h"
#include "Operations.h"

#include <QString>
#include <array>
#include <optional>

class ManualShell;
struct TGrainRec;

// The intercept page as the workflow sees it; n is the group, 1..3.
class InterceptView {
public:
    virtual ~InterceptView() = default;
    virtual QString InterText(int n) const = 0; // edtInter<n>
    virtual void SetInterText(int n, const QString &text) = 0;
    virtual QString ManValText() const = 0;    // edtManVal
    virtual QString InterceptText() const = 0; // edtIntercept
    virtual void SetInterceptText(const QString &text) = 0;
    virtual void ShowInterClock(double seconds) = 0; // mtInterClock
    // The line beside lblInter: agreement of the readings, history failures.
    virtual void ShowSpreadLine(const InsightLine &line) = 0; // lblInterSpread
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
    // "计  算": refused (said in lblInter) until each group has been measured.
    // Throws AppError when a reading is no number; nothing changes then.
    void btnCopm1Click();
    // "保  存".
    void btnSave1Click();
    // The save of "保  存" for text (also the path of a restore, which shows
    // text in edtIntercept first). Records it in the calibration history; a
    // history that cannot be written is logged and shown, the save stands.
    // False when text is no number: nothing is saved then.
    bool SaveIntercept(const QString &text);
    InterceptView &view() { return view_; }

private:
    void Report(int32_t result, const OpData &data);
    void ShowSpread();

    OperationsHost &host_;
    ManualShell &shell_;
    InterceptView &view_;
    int interceptGroup_ = 1;         // written when a measurement starts, read by its report
    std::array<bool, 3> measured_{}; // a group whose field holds a reading of this run
};
