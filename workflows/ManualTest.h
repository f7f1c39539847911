#pragma once
// The manual moisture test of the test page: start with the busy rules, the
// instrument measures on a worker, the result is computed with the current
// grain type, shown, logged, stored as a sample row and, with auto-save, as a
// line of the day's CSV file.
#include "Global.h"
#include "Operations.h"

#include <QString>
#include <optional>

class ManualShell;

// The debug switch of the system page: the success line then shows the grain
// type's coefficients. Lives only in memory (UI thread).
extern bool debugMode;

class ManTestView {
public:
    virtual ~ManTestView() = default;
    virtual bool AutoSaveChecked() const = 0;    // cbTestAutoSave
    virtual QString SampleNameText() const = 0;  // edtSampleName
    virtual void SetSystemAutoSave(bool on) = 0; // cbAutoSave of the system page follows
    virtual void ClearResults() = 0;             // edtMoisture, edtWeightRatio, edtWeight, edtTemp, edtWater
    virtual void ShowResults(const QString &moisture, const QString &ratio, const QString &weight,
                             const QString &temperature, const QString &humidity) = 0;
    virtual void ShowManClock(double seconds) = 0; // mtManClock
};

// The numbers of one test, from the data block and the current settings.
struct ManTestResult {
    double m = 0;  // CalcValue + intercept, not cut (the CSV file rounds it)
    double m2 = 0; // m cut to two decimals: shown and stored
    double icpt = 0;
    double weight = 0;
    double density = 0;
    double temperature = 0;
    double humidity = 0;
    uint16_t raw = 0; // the reading of the data block
};

// None when a coefficient or the intercept of grain is no number. The density
// divides by a Volume of 0 as by 1; config is only read.
std::optional<ManTestResult> ComputeManTest(ActuatorLib &lib, const TGrainRec &grain, const OpData &data,
                                            const TConfigRec &config, const TWeightRec &weight);

class ManualTest final {
public:
    ManualTest(OperationsHost &host, ManualShell &shell, ManTestView &view);
    // "检  测".
    void btnManTestClick();

private:
    void Report(int32_t result, const OpData &data);
    void Store(const ManTestResult &r, const QString &sampleInfo);

    OperationsHost &host_;
    ManualShell &shell_;
    ManTestView &view_;
};
