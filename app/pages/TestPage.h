#pragma once
// The manual moisture test page ("手动-检测"): its controls and what the
// manual test may show on it.
#include "GrainSelection.h"
#include "ManualTest.h"

#include "pages/DeferredPage.h"
#include "pages/PageWindow.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QListWidget;
class QToolButton;

class TestPage final : public QWidget, public DeferredPage, public ManTestView, public GrainTestView {
public:
    // The page alone; its controls come with Build, its keys wired to the
    // workflows of window's program.
    TestPage(QWidget *parent, PageWindow &window);
    void Build() override;

    bool AutoSaveChecked() const override;
    QString SampleNameText() const override;
    void SetSystemAutoSave(bool on) override;
    void ClearResults() override; // also the grain view's
    void ShowResults(const QString &moisture, const QString &ratio, const QString &weight, const QString &temperature,
                     const QString &humidity) override;
    void ShowManClock(double seconds) override;
    void Fill(const QStringList &texts) override;
    int SelectedRow() const override;
    QString SelectedText() const override;
    void SetHighlight(int row) override;
    void SetGrainCaption(const QString &text) override;

    QLCDNumber *mtManClock;
    QLabel *lblManTest, *sLabel15;
    QLineEdit *edtMoisture, *edtTemp, *edtWater, *edtWeight, *edtWeightRatio, *edtSampleName;
    QListWidget *lbType;
    QCheckBox *cbTestAutoSave;
    QToolButton *btnManTest;
    QCheckBox *systemAutoSave = nullptr; // cbAutoSave of the system page, set by the window

private:
    PageWindow &window_;
};
