// The manual moisture test page ("手动-检测").
#include "pages/TestPage.h"
#include "Global.h"
#include "Program.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"
#include "pages/SystemPage.h"

#include <QCheckBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

// Lays out the manual test screen and stands between its widgets and the program's workflows. The
// constructor makes a bare widget; Build creates the controls and wires the keys and the grain
// list to the program, and Refresh then resets the readings and asks for the current grain.
// Workflows show their output through the setters and read the operator's choices through the
// getters. Apart from SetSystemAutoSave, which passes its value on to the system page, these check
// ui_ first, so before Build a setter does nothing and a getter returns false, empty text or -1.
TestPage::TestPage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    setObjectName(QStringLiteral("tsTest"));
}

void TestPage::Build()
{
    const int type = window_.screenType();
    // From here on Built() is true although the pointers in Controls are still null, so no setter
    // or getter may run until the rest of Build has filled them. The unique_ptr frees just this
    // struct, not the widgets its raw pointers name.
    ui_ = std::make_unique<Controls>();
    // Each control at its design place, moved up on the 1024 x 600 panel
    // (kit::At) so that the page ends above the bottom bar there; the divider
    // stays clear of the timer row above it and of the rows below it.
    QWidget *page = this;
    kit::WorkingFrame(page, type, QStringLiteral("含水率检测"), "btnReturn", true);
    kit::HeaderKey(page, "sBitBtn15", "maintain", 120);
    window_.StatusLabelMade(kit::StatusLabel(page, "sLabel73"));

    kit::Label(page, "sLabel14", QStringLiteral("计时器"), kit::At(type, QRect(40, 112, 90, 40), 10), "caption");
    ui_->mtManClock = kit::Odometer(page, "mtManClock", kit::At(type, QRect(130, 110, 150, 44), 10));
    ui_->lblManTest = kit::Label(page, "lblManTest", QString(), kit::At(type, QRect(300, 112, 690, 40), 10), "line");
    kit::Bevel(page, "Bevel1", kit::At(type, QRect(30, 168, 964, 3), 18));

    kit::Label(page, "sLabel4", QStringLiteral("含水率"), kit::At(type, QRect(50, 200, 120, 60), 30), "caption");
    ui_->edtMoisture =
        kit::Display(page, "edtMoisture", QStringLiteral("0.00"), kit::At(type, QRect(180, 190, 260, 76), 30));
    ui_->edtMoisture->setProperty("role", QStringLiteral("bigdisplay"));
    kit::Label(page, "sLabel5", QStringLiteral("%"), kit::At(type, QRect(450, 200, 40, 60), 30), "unit");

    ui_->sLabel15 = kit::Label(page, "sLabel15", QStringLiteral("粮食种类"),
                               kit::At(type, QRect(600, 190, 390, 40), 30), "caption");
    ui_->lbType = kit::List(page, "lbType", kit::At(type, QRect(600, 235, 370, 300), 32, 30, -36));

    kit::Label(page, "sLabel10", QStringLiteral("温  度"), kit::At(type, QRect(50, 290, 120, 50), 39), "caption");
    ui_->edtTemp = kit::Display(page, "edtTemp", QStringLiteral("0"), kit::At(type, QRect(180, 285, 260, 56), 39));
    kit::Label(page, "sLabel11", QStringLiteral("℃"), kit::At(type, QRect(450, 290, 50, 50), 39), "unit");

    kit::Label(page, "sLabel12", QStringLiteral("湿  度"), kit::At(type, QRect(50, 370, 120, 50), 54), "caption");
    ui_->edtWater = kit::Display(page, "edtWater", QStringLiteral("0"), kit::At(type, QRect(180, 365, 260, 56), 54));
    kit::Label(page, "sLabel13", QStringLiteral("%"), kit::At(type, QRect(450, 370, 50, 50), 54), "unit");

    // Computed but not shown on this panel.
    ui_->edtWeight = kit::Display(page, "edtWeight", QString(), QRect(180, 445, 120, 40));
    // Hidden but still needed: ShowResults writes both weight fields and ClearResults empties them
    // with the visible ones. Being out of sight, they take plain design rectangles without
    // kit::At.
    ui_->edtWeight->hide();
    ui_->edtWeightRatio = kit::Display(page, "edtWeightRatio", QString(), QRect(320, 445, 120, 40));
    ui_->edtWeightRatio->hide();

    ui_->cbTestAutoSave = kit::Check(page, "cbTestAutoSave", QStringLiteral(" 自动保存样本(&S)"),
                                     kit::At(type, QRect(50, 450, 330, 48), 74));

    kit::Label(page, "sLabel6", QStringLiteral("样本名称"), kit::At(type, QRect(50, 525, 120, 50), 86), "caption");
    // Typed, or filled through the keyboard key beside it; it only looks like a display.
    ui_->edtSampleName = kit::Edit(page, "edtSampleName", QString(), kit::At(type, QRect(180, 520, 330, 56), 86));
    ui_->edtSampleName->setProperty("role", QStringLiteral("display"));
    QToolButton *keyboard =
        kit::PictureKey(page, "sBitBtn28", QString(), "keyboard", kit::At(type, QRect(516, 516, 64, 64), 86));

    // Its picture keeps the design size on the shorter key.
    const QRect measure(600, 630, 370, 90);
    ui_->btnManTest = kit::WideKey(page, "btnManTest", QStringLiteral("检  测"), "measure", measure);
    // On the 1024 x 600 panel the top goes from 630 up by 130 to 500 and the height from 90 down
    // by 10 to 80, so the key ends at 580, inside the 600 rows.
    ui_->btnManTest->setGeometry(kit::At(type, measure, 130, 0, -10));

    Program &program = window_.program();
    // Capturing the local reference is sound after Build returns, because the lambda refers to the
    // Program object itself. That object must outlive the page's keys.
    OnKey(window_, ui_->btnManTest, [&program] { program.manualTest().btnManTestClick(); });
    OnKey(window_, keyboard,
          [this] { TypeFreeText(window_, ui_->edtSampleName, kMaxSampleNameLength, QStringLiteral("样本名称")); });
    // itemClicked comes from a click on a row, not from a selection changed in code, so Fill and
    // SetHighlight do not start lbTypeClick again. The list is no key, hence the direct connect
    // with its own Guarded call.
    connect(ui_->lbType, &QListWidget::itemClicked, this,
            [this, &program] { window_.Guarded([&program] { program.grains().lbTypeClick(); }); });
    FollowBusy(window_, ui_->btnManTest, OpRequest::ManTest);
    FollowBusy(window_, ui_->lbType, OpRequest::GrainFromTest);
}

void TestPage::Refresh()
{
    if (!ui_)
        return;
    ui_->mtManClock->display(0);
    // Empties the "0.00" and "0" that Build put in the displays, so a refreshed page does not show
    // figures that look like a measurement.
    ClearResults();
    window_.program().grains().ShowCurrentGrain(GrainPage::Test);
}

bool TestPage::AutoSaveChecked() const { return ui_ && ui_->cbTestAutoSave->isChecked(); }
QString TestPage::SampleNameText() const { return ui_ ? ui_->edtSampleName->text() : QString(); }

void TestPage::SetSystemAutoSave(bool on)
{
    // Null until the window sets it. This does not depend on ui_, so the value is passed on even
    // when this page has no controls yet.
    if (systemPage)
        systemPage->SetBoxChecked(SystemBox::AutoSave, on);
}

void TestPage::SetAutoSaveChecked(bool on)
{
    // Changes this page's box alone and does not call SetSystemAutoSave, so a value coming from
    // the system page is not sent back to it.
    if (ui_)
        ui_->cbTestAutoSave->setChecked(on);
}

void TestPage::SetSampleName(const QString &text)
{
    if (ui_)
        ui_->edtSampleName->setText(text);
}

void TestPage::SetStatusLine(const QString &text)
{
    if (ui_)
        ui_->lblManTest->setText(text);
}

void TestPage::ClearResults()
{
    if (!ui_)
        return;
    // The clock, the status line and the sample name are left alone; they are not part of a
    // result.
    for (QLineEdit *e : {ui_->edtMoisture, ui_->edtWeightRatio, ui_->edtWeight, ui_->edtTemp, ui_->edtWater})
        e->clear();
}

void TestPage::ShowResults(const QString &moisture, const QString &ratio, const QString &weight,
                           const QString &temperature, const QString &humidity)
{
    if (!ui_)
        return;
    // The texts arrive formatted and are shown as they are, each call replacing all five, so
    // values of two tests do not mix.
    ui_->edtMoisture->setText(moisture);
    ui_->edtWeightRatio->setText(ratio);
    ui_->edtWeight->setText(weight);
    ui_->edtTemp->setText(temperature);
    ui_->edtWater->setText(humidity);
}

void TestPage::ShowManClock(double seconds)
{
    if (ui_)
        kit::ShowOdometer(ui_->mtManClock, seconds);
}

void TestPage::Fill(const QStringList &texts)
{
    if (ui_)
        kit::FillList(ui_->lbType, texts);
}

// Rows count from 0, so -1 can stand for no selection while the list does not exist.
int TestPage::SelectedRow() const { return ui_ ? kit::SelectedRow(ui_->lbType) : -1; }
QString TestPage::SelectedText() const { return ui_ ? kit::SelectedText(ui_->lbType) : QString(); }

void TestPage::SetHighlight(int row)
{
    if (ui_)
        kit::SetHighlight(ui_->lbType, row);
}

void TestPage::SetGrainCaption(const QString &text)
{
    if (ui_)
        ui_->sLabel15->setText(text);
}
