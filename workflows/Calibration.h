#pragma once
// The five-point calibration of the calibration page: each point's test value
// is measured on a worker, "计  算" fits the coefficients of the current grain
// type with the instrument library, "切  换" exchanges the automatic and
// manual rows, "保  存" writes the automatic row to the grain catalogue.
#include "GrainSave.h"
#include "InsightLine.h"
#include "Operations.h"

#include <QString>
#include <array>
#include <optional>

class ManualShell;

// The calibration page as the workflow sees it; n is the point, 1..5.
class StandardView {
public:
    virtual ~StandardView() = default;
    virtual QString TestText(int n) const = 0; // edtTest<n>
    virtual void SetTestText(int n, const QString &text) = 0;
    virtual QString MoistureText(int n) const = 0; // edtMois<n>
    virtual QString AutoCoefText(int n) const = 0; // edtAutoCoef<n>
    virtual void SetAutoCoefText(int n, const QString &text) = 0;
    virtual QString ManCoefText(int n) const = 0; // edtManCoef<n>
    virtual void SetManCoefText(int n, const QString &text) = 0;
    virtual void ShowVerifyClock(double seconds) = 0; // mtVerifyClock
    // The line beside lblVerify: fit quality, history failures.
    virtual void ShowFitQuality(const InsightLine &line) = 0; // lblFitQuality
};

// The last "计  算": its points, the coefficient texts it showed and R².
struct LastFit {
    std::array<double, 5> x{}, y{};
    std::array<QString, 5> coef;
    std::optional<double> r2;
};

class Calibration final {
public:
    Calibration(OperationsHost &host, ManualShell &shell, StandardView &view);
    // "检测1".."检测5": point is the key's Tag.
    void btnVerify1Click(int point);
    // "计  算". Throws AppError when an entry is no number; nothing changes then.
    void btnCompClick();
    // "切  换".
    void btnSwitchCoefClick();
    // "保  存": refused (said in lblVerify) when the automatic row is the
    // stored one that neither a fit nor typed numbers produced.
    void btnSaveClick();
    // The save of "保  存" for coef (also the path of a restore, which shows
    // coef in the automatic row first). Records it in the calibration
    // history; a history that cannot be written is logged and shown, the save
    // stands. False when a text is no number: nothing is saved then.
    bool SaveCoefficients(const std::array<QString, 5> &coef);
    const std::optional<LastFit> &lastFit() const { return lastFit_; }
    StandardView &view() { return view_; }

private:
    void Report(int32_t result, const OpData &data);

    OperationsHost &host_;
    ManualShell &shell_;
    StandardView &view_;
    int verifyPoint_ = 1; // written when a measurement starts, read by its report
    std::optional<LastFit> lastFit_;
};
