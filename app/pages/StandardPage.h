#pragma once
// The five-point calibration page ("手动-校准"): its controls and what the
// calibration and the grain list may show on it.
#include "Calibration.h"
#include "CalibrationTransferFlow.h"
#include "GrainSelection.h"

#include "pages/DeferredPage.h"
#include "pages/PageWindow.h"

#include <QWidget>
#include <array>
#include <memory>

class QLabel;
class QLCDNumber;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

class StandardPage final : public QWidget,
                           public DeferredPage,
                           public StandardView,
                           public GrainStandardView,
                           public CalibrationTransferView {
public:
    // The page alone; its controls come with Build, its keys wired to the
    // workflows of window's program.
    StandardPage(QWidget *parent, PageWindow &window);
    void Build() override;
    bool Built() const override { return ui_ != nullptr; }
    // The current grain and its coefficients as the records hold them.
    void Refresh() override;

    QString TestText(int n) const override;
    void SetTestText(int n, const QString &text) override;
    QString MoistureText(int n) const override;
    QString AutoCoefText(int n) const override;
    void SetAutoCoefText(int n, const QString &text) override;
    QString ManCoefText(int n) const override;
    void SetManCoefText(int n, const QString &text) override;
    void ShowVerifyClock(double seconds) override;
    void ShowFitQuality(const InsightLine &line) override;
    void Fill(const QStringList &texts) override;
    int SelectedRow() const override;
    QString SelectedText() const override;
    void SetHighlight(int row) override;
    void SetGrainCaption(const QString &text) override;
    void ShowCoefficients(const std::array<QString, 5> &coef) override;

    std::optional<ExportScope> AskExportScope(const QString &grainName) override;
    std::optional<QString> ChooseExportFolder() override;
    std::optional<QString> ChooseCalibrationFile() override;
    bool ReviewImport(const QString &panel, const QStringList &lines, bool importable) override;
    void TransferWarning(const QString &text) override;
    void TransferInformation(const QString &text) override;
    void ShowCurrentCalibration() override;

    void SetStatusLine(const QString &text); // lblVerify

private:
    struct Controls {
        QLCDNumber *mtVerifyClock;
        std::array<QLineEdit *, 5> edtTest{}, edtMois{}, edtAutoCoef{}, edtManCoef{};
        std::array<QPushButton *, 5> btnVerify{};
        QLabel *sLabel3, *lblVerify;
        QLabel *lblFitQuality;
        QListWidget *lbType1;
        QToolButton *btnSwitchCoef, *btnComp, *btnSave;
        QToolButton *btnCurve;                        // opens the curve dialog
        QPushButton *btnCalibExport, *btnCalibImport; // calibration files to and from other panels
    };
    // The curve dialog of the calibration.
    void btnCurveClick();
    std::unique_ptr<Controls> ui_; // empty until built
    PageWindow &window_;
    CalibrationTransferFlow transfer_{*this};
};
