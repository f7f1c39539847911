#pragma once
// The weight calibration page ("手动-重量校准"): its controls and what the
// weight calibration may show on it.
#include "WeightCalibration.h"

#include "pages/DeferredPage.h"
#include "pages/PageWindow.h"

#include <QWidget>
#include <array>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class WeightPage final : public QWidget, public DeferredPage, public WeightView {
public:
    // The page alone; its controls come with Build, its keys wired to the
    // workflows of window's program.
    WeightPage(QWidget *parent, PageWindow &window);
    void Build() override;
    bool Built() const override { return ui_ != nullptr; }
    // Nothing read from the records: the weight page's key fills it.
    void Refresh() override;

    QString TestText(int n) const override;
    void SetTestText(int n, const QString &text) override;
    QString WeightText(int n) const override;
    QString TareText() const override;
    void SetTareText(const QString &text) override;
    QString RangeText() const override;
    void SetRangeText(const QString &text) override;
    void SetWeighedText(const QString &text) override;
    void SetCoefLine(const QString &text) override;
    void SetKeysWaiting(bool waiting) override;

private:
    struct Controls {
        QLabel *lblWeightCoef;
        std::array<QLineEdit *, 3> edtWTest{}, edtWeight{};
        std::array<QPushButton *, 3> btnWeightCoef{};
        QGroupBox *sGroupBox1;
        QLineEdit *edtWTare, *edtRange, *edtWTestResult; // edtWTestResult: objectName "edtWTest"
        QPushButton *btnTareSet, *sBitBtn14;
        QToolButton *sBitBtn11, *sBitBtn12;
    };
    std::unique_ptr<Controls> ui_; // empty until built
    PageWindow &window_;
};
