// The manual moisture test page ("手动-检测").
#include "pages/TestPage.h"
#include "Global.h"
#include "Program.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QCheckBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

TestPage::TestPage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    setObjectName(QStringLiteral("tsTest"));
}

void TestPage::Build()
{
    QWidget *page = this;
    kit::WorkingFrame(page, QStringLiteral("含水率检测"), "btnReturn", true);
    kit::HeaderKey(page, "sBitBtn15", "maintain", 120);
    kit::StatusLabel(page, "sLabel73");

    kit::Label(page, "sLabel14", QStringLiteral("计时器"), QRect(40, 112, 90, 40), "caption");
    mtManClock = kit::Odometer(page, "mtManClock", QRect(130, 110, 150, 44));
    lblManTest = kit::Label(page, "lblManTest", QString(), QRect(300, 112, 690, 40), "line");
    kit::Bevel(page, "Bevel1", QRect(30, 168, 964, 3));

    kit::Label(page, "sLabel4", QStringLiteral("含水率"), QRect(50, 200, 120, 60), "caption");
    edtMoisture = kit::Display(page, "edtMoisture", QStringLiteral("0.00"), QRect(180, 190, 260, 76));
    edtMoisture->setProperty("role", QStringLiteral("bigdisplay"));
    kit::Label(page, "sLabel5", QStringLiteral("%"), QRect(450, 200, 40, 60), "unit");

    sLabel15 = kit::Label(page, "sLabel15", QStringLiteral("粮食种类"), QRect(600, 190, 390, 40), "caption");
    lbType = kit::List(page, "lbType", QRect(600, 235, 370, 300));

    kit::Label(page, "sLabel10", QStringLiteral("温  度"), QRect(50, 290, 120, 50), "caption");
    edtTemp = kit::Display(page, "edtTemp", QStringLiteral("0"), QRect(180, 285, 260, 56));
    kit::Label(page, "sLabel11", QStringLiteral("℃"), QRect(450, 290, 50, 50), "unit");

    kit::Label(page, "sLabel12", QStringLiteral("湿  度"), QRect(50, 370, 120, 50), "caption");
    edtWater = kit::Display(page, "edtWater", QStringLiteral("0"), QRect(180, 365, 260, 56));
    kit::Label(page, "sLabel13", QStringLiteral("%"), QRect(450, 370, 50, 50), "unit");

    // Computed but not shown on this panel.
    edtWeight = kit::Display(page, "edtWeight", QString(), QRect(180, 445, 120, 40));
    edtWeight->hide();
    edtWeightRatio = kit::Display(page, "edtWeightRatio", QString(), QRect(320, 445, 120, 40));
    edtWeightRatio->hide();

    cbTestAutoSave = kit::Check(page, "cbTestAutoSave", QStringLiteral(" 自动保存样本(&S)"), QRect(50, 450, 330, 48));

    kit::Label(page, "sLabel6", QStringLiteral("样本名称"), QRect(50, 525, 120, 50), "caption");
    // Typed, or filled through the keyboard key beside it; it only looks like a display.
    edtSampleName = kit::Edit(page, "edtSampleName", QString(), QRect(180, 520, 330, 56));
    edtSampleName->setProperty("role", QStringLiteral("display"));
    QToolButton *keyboard = kit::PictureKey(page, "sBitBtn28", QString(), "keyboard", QRect(516, 516, 64, 64));

    btnManTest = kit::WideKey(page, "btnManTest", QStringLiteral("检  测"), "measure", QRect(600, 630, 370, 90));

    Program &program = window_.program();
    OnKey(window_, btnManTest, [&program] { program.manualTest().btnManTestClick(); });
    OnKey(window_, keyboard, [this] { TypeFreeText(window_, edtSampleName, kMaxSampleNameLength); });
    connect(lbType, &QListWidget::itemClicked, this,
            [this, &program] { window_.Guarded([&program] { program.grains().lbTypeClick(); }); });
}

bool TestPage::AutoSaveChecked() const { return cbTestAutoSave->isChecked(); }
QString TestPage::SampleNameText() const { return edtSampleName->text(); }

void TestPage::SetSystemAutoSave(bool on)
{
    if (systemAutoSave)
        systemAutoSave->setChecked(on);
}

void TestPage::ClearResults()
{
    for (QLineEdit *e : {edtMoisture, edtWeightRatio, edtWeight, edtTemp, edtWater})
        e->clear();
}

void TestPage::ShowResults(const QString &moisture, const QString &ratio, const QString &weight,
                           const QString &temperature, const QString &humidity)
{
    edtMoisture->setText(moisture);
    edtWeightRatio->setText(ratio);
    edtWeight->setText(weight);
    edtTemp->setText(temperature);
    edtWater->setText(humidity);
}

void TestPage::ShowManClock(double seconds) { kit::ShowOdometer(mtManClock, seconds); }
void TestPage::Fill(const QStringList &texts) { kit::FillList(lbType, texts); }
int TestPage::SelectedRow() const { return kit::SelectedRow(lbType); }
QString TestPage::SelectedText() const { return kit::SelectedText(lbType); }
void TestPage::SetHighlight(int row) { kit::SetHighlight(lbType, row); }
void TestPage::SetGrainCaption(const QString &text) { sLabel15->setText(text); }
