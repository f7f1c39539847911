#pragma once
// The weight calibration of the weight page: three reference weights are read
// from the instrument, "计  算" puts the line Y = kX + b through points 1 and 2
// and verifies it with point 3, "测试" weighs with the active line, "保  存"
// makes a verified line active and stores the weight group. A reading is one
// library call on a worker of the operations host, with the page's keys
// waiting; what the reading fills is done on the UI thread when it is back.
// A reading that fails fills nothing.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class ManualShell;
class OperationsHost;

// The weight page as the calibration sees it; n is the point, 1..3.
class WeightView {
public:
    virtual ~WeightView() = default;
    virtual QString TestText(int n) const = 0; // edtWTest<n>
    virtual void SetTestText(int n, const QString &text) = 0;
    virtual QString WeightText(int n) const = 0; // edtWeight<n>
    virtual QString TareText() const = 0;        // edtWTare
    virtual void SetTareText(const QString &text) = 0;
    virtual QString RangeText() const = 0; // edtRange
    virtual void SetRangeText(const QString &text) = 0;
    virtual void SetWeighedText(const QString &text) = 0; // edtWTest
    virtual void SetCoefLine(const QString &text) = 0;    // lblWeightCoef
    // Disables the page's keys while true.
    virtual void SetKeysWaiting(bool waiting) = 0;
};

// The weighing line Y = kX + b, X the raw reading minus the tare, Y grams.
struct WeightLine {
    double k = 0;
    double b = 0;
};

// A field's text as a number; 0 for a text that is no number.
double FieldNumber(const QString &text);

// The line through (t1, w1) and (t2, w2); none when t1 = t2 (no slope) or the
// numbers are too large for a finite line.
std::optional<WeightLine> LineThrough(double t1, double w1, double t2, double w2);

// True when w3 - range <= predicted <= w3 + range (both bounds inclusive).
bool WithinRange(double predicted, double w3, double range);

// A formula line: plusForm with b when b > 0, else minusForm with |b| (zero
// included); k, then b or |b|, then third fill the format's numbers in order.
QString SignedFormula(const QString &plusForm, const QString &minusForm, double k, double b, double third = 0);

class WeightCalibration final {
public:
    // One object for the whole run: the pending line must outlive the page.
    WeightCalibration(OperationsHost &host, ManualShell &shell, WeightView &view);
    // "sBitBtn13" of the calibration page, after the window has shown tsWeight:
    // the active line, tare and allowed error.
    void sBitBtn13Click();
    // "检测1".."检测3": point is the key's Tag.
    void btnWeightCoef1Click(int point);
    // "设置": tare and allowed error into the record in memory.
    void btnTareSetClick();
    // "计  算": pending line from points 1 and 2, verified with point 3.
    void sBitBtn11Click();
    // "测试": one reading through the active line.
    void sBitBtn14Click();
    // "保  存": refused (said in lblWeightCoef, nothing changes) while the last
    // Compute's line failed its verification. Throws AppError when the weight
    // file cannot be written; the record in memory holds the new values then.
    void sBitBtn12Click();

    double pendingK() const { return pendingK_; }
    double pendingB() const { return pendingB_; }

private:
    // Reads the live raw weight off the UI thread, then gives it to use; when
    // the instrument did not answer the failure is shown and use never runs.
    void ReadRaw(std::function<void(int16_t)> use);

    OperationsHost &host_;
    ManualShell &shell_;
    WeightView &view_;
    double pendingK_ = 0;
    double pendingB_ = 0;
    bool computed_ = false; // a Compute has set the pending line in this run
    bool verified_ = false; // the pending line passed its check with point 3
};
