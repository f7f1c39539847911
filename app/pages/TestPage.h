#pragma once
// The manual moisture test page ("手动-检测"): its controls and what the
// manual test may show on it.
#include "GrainSelection.h"
#include "ManualTest.h"

#include "pages/DeferredPage.h"
#include "pages/PageWindow.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QListWidget;
class QToolButton;
class SystemPage;

class TestPage final : public QWidget, public DeferredPage, public ManTestView, public GrainTestView {
public:
    // The page alone; its controls come with Build, its keys wired to the
    // workflows of window's program.
    TestPage(QWidget *parent, PageWindow &window);
    void Build() override;
    bool Built() const override { return ui_ != nullptr; }
    // The results cleared and the grain as the records hold it (the sample
    // settings come with the system page's).
    void Refresh() override;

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
    void SetStatusLine(const QString &text); // lblManTest
    // What the system page's sample settings set here.
    void SetAutoSaveChecked(bool on);
    void SetSampleName(const QString &text);

    SystemPage *systemPage = nullptr; // its auto-save box follows this page's; set by the window

private:
    struct Controls {
        QLCDNumber *mtManClock;
        QLabel *lblManTest, *sLabel15;
        QLineEdit *edtMoisture, *edtTemp, *edtWater, *edtWeight, *edtWeightRatio, *edtSampleName;
        QListWidget *lbType;
        QCheckBox *cbTestAutoSave;
        QToolButton *btnManTest;
    };
    std::unique_ptr<Controls> ui_; // empty until built
    PageWindow &window_;
};
