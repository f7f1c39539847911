// The weight calibration page ("手动-重量校准").
#include "pages/WeightPage.h"
#include "Program.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

// Shows the three-point weight calibration and passes its keys to the program's WeightCalibration,
// which does the work; the page itself calculates nothing. Build makes the controls and wires the
// keys, after which the workflow reads the typed weights, tare and range as text and writes its
// readings and the formula line back. Before Build the getters return empty text and the setters
// do nothing. Point numbers run from 1 to 3 throughout and are turned into array indexes by
// subtracting 1.
WeightPage::WeightPage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    setObjectName(QStringLiteral("tsWeight"));
}

void WeightPage::Build()
{
    const int type = window_.screenType();
    // The struct starts with null pointers, and the accessors test ui_ alone, so none of them may
    // be called until Build has finished. A second Build would add another set of widgets, since
    // nothing here removes the first.
    ui_ = std::make_unique<Controls>();
    QWidget *page = this;
    kit::WorkingFrame(page, type, QStringLiteral("重量校准"), "sBitBtn10", true);

    kit::Label(page, "sLabel63", QStringLiteral("校准说明："), kit::At(type, QRect(40, 112, 140, 40), 10), "caption");
    ui_->lblWeightCoef = kit::Label(page, "lblWeightCoef", QStringLiteral("重量校准公式 Y = kX + b"),
                                    kit::At(type, QRect(180, 112, 810, 40), 10), "line");
    kit::Bevel(page, "Bevel3", kit::At(type, QRect(30, 165, 964, 3), 15));

    static const char *const points[3] = {"第一组校准点", "第二组校准点", "第三组校准点"};
    static const char *const pointLabels[3] = {"sLabel57", "sLabel58", "sLabel59"};
    const int row[] = {185, 230, 300, 370}; // captions, tests, weights, keys
    // The rows on the 1024 x 600 panel (kit::At), the first clear of the divider.
    const int up[] = {28, 35, 50, 60};
    kit::Label(page, "sLabel56", QStringLiteral("测 试 值 (g)"), kit::At(type, QRect(30, row[1], 170, 44), up[1]),
               "caption");
    kit::Label(page, "sLabel60", QStringLiteral("实际重量(g)"), kit::At(type, QRect(30, row[2], 170, 44), up[2]),
               "caption");
    for (int n = 1; n <= 3; ++n) {
        // Columns start at 210, 390 and 570. Each is 160 wide, which leaves gaps of 20 and ends
        // the last at 730, clear of the parameter box at 780.
        const int x = 210 + (n - 1) * 180;
        // Gives names such as edtWTest2. The temporary byte array lives to the end of the
        // statement that uses it, so constData() is valid during the call but must not be kept in
        // a variable.
        auto name = [n](const char *stem) { return QByteArray(stem) + QByteArray::number(n); };
        kit::Label(page, pointLabels[n - 1], QString::fromUtf8(points[n - 1]),
                   kit::At(type, QRect(x, row[0], 160, 36), up[0]), "point")
            ->setAlignment(Qt::AlignCenter);
        ui_->edtWTest[n - 1] = kit::Display(page, name("edtWTest").constData(), QString(),
                                            kit::At(type, QRect(x, row[1], 160, 44), up[1]));
        // The numbers here come out as 15, 16 and 17, and the tare and range fields below continue
        // with 18 and 19, so the five keypad fields stay distinct.
        ui_->edtWeight[n - 1] = kit::KeypadField(page, name("edtWeight").constData(), 14 + n, QString(),
                                                 kit::At(type, QRect(x, row[2], 160, 44), up[2]));
        ui_->btnWeightCoef[n - 1] = kit::Key(page, name("btnWeightCoef").constData(), QStringLiteral("检测%1").arg(n),
                                             kit::At(type, QRect(x, row[3], 160, 50), up[3]), n);
    }

    ui_->sGroupBox1 =
        kit::Group(page, "sGroupBox1", QStringLiteral("校准参数"), kit::At(type, QRect(780, 180, 215, 225), 23));
    // Children of the group box are placed relative to it and move with it, so their rectangles
    // skip kit::At; shifting them as well would move them twice.
    kit::Label(ui_->sGroupBox1, "sLabel61", QStringLiteral("去皮(g)"), QRect(12, 30, 190, 30), "caption");
    ui_->edtWTare = kit::KeypadField(ui_->sGroupBox1, "edtWTare", 18, QString(), QRect(12, 62, 190, 44));
    kit::Label(ui_->sGroupBox1, "sLabel62", QStringLiteral("误差范围(±)"), QRect(12, 112, 190, 30), "caption");
    ui_->edtRange = kit::KeypadField(ui_->sGroupBox1, "edtRange", 19, QString(), QRect(12, 144, 190, 44));
    ui_->btnTareSet = kit::Key(page, "btnTareSet", QStringLiteral("设置"), kit::At(type, QRect(780, 420, 215, 56), 36));

    kit::Label(page, "sLabel64", QStringLiteral("校准后测试(g)"), kit::At(type, QRect(30, 500, 170, 44), 100),
               "caption");
    // The object name has no digit, which keeps it apart from edtWTest1 to edtWTest3 of the
    // columns.
    ui_->edtWTestResult = kit::Display(page, "edtWTest", QString(), kit::At(type, QRect(210, 500, 340, 44), 100));
    ui_->sBitBtn14 = kit::Key(page, "sBitBtn14", QStringLiteral("测试"), kit::At(type, QRect(570, 497, 160, 50), 100));

    const QRect compute(300, 650, 200, 70), save(540, 650, 200, 70);
    ui_->sBitBtn11 = kit::WideKey(page, "sBitBtn11", QStringLiteral("计  算"), "compute", compute);
    ui_->sBitBtn12 = kit::WideKey(page, "sBitBtn12", QStringLiteral("保  存"), "save", save);
    // Their pictures keep the design size on the shorter keys.
    ui_->sBitBtn11->setGeometry(kit::At(type, compute, 130, 0, -10));
    ui_->sBitBtn12->setGeometry(kit::At(type, save, 130, 0, -10));

    WeightCalibration &weight = window_.program().weight();
    // n is captured by value because the loop variable is gone when a key is pressed; weight is
    // captured by reference and must outlive the keys.
    for (int n = 1; n <= 3; ++n)
        OnKey(window_, ui_->btnWeightCoef[n - 1], [&weight, n] { weight.btnWeightCoef1Click(n); });
    OnKey(window_, ui_->btnTareSet, [&weight] { weight.btnTareSetClick(); });
    OnKey(window_, ui_->sBitBtn11, [&weight] { weight.sBitBtn11Click(); });
    OnKey(window_, ui_->sBitBtn14, [&weight] { weight.sBitBtn14Click(); });
    OnKey(window_, ui_->sBitBtn12, [&weight] { weight.sBitBtn12Click(); });
}

// Nothing is reloaded here, so the fields keep what the operator typed or the workflow last set.
void WeightPage::Refresh() {}

// n must be 1, 2 or 3. It is not checked, and any other value would index outside the array.
QString WeightPage::TestText(int n) const { return ui_ ? ui_->edtWTest[n - 1]->text() : QString(); }
void WeightPage::SetTestText(int n, const QString &text)
{
    if (ui_)
        ui_->edtWTest[n - 1]->setText(text);
}
// Has no matching setter here: the actual weights are the operator's input, while the test values
// beside them are written through SetTestText.
QString WeightPage::WeightText(int n) const { return ui_ ? ui_->edtWeight[n - 1]->text() : QString(); }
QString WeightPage::TareText() const { return ui_ ? ui_->edtWTare->text() : QString(); }
void WeightPage::SetTareText(const QString &text)
{
    if (ui_)
        ui_->edtWTare->setText(text);
}
QString WeightPage::RangeText() const { return ui_ ? ui_->edtRange->text() : QString(); }
void WeightPage::SetRangeText(const QString &text)
{
    if (ui_)
        ui_->edtRange->setText(text);
}
void WeightPage::SetWeighedText(const QString &text)
{
    if (ui_)
        ui_->edtWTestResult->setText(text);
}
void WeightPage::SetCoefLine(const QString &text)
{
    if (ui_)
        ui_->lblWeightCoef->setText(text);
}

void WeightPage::SetKeysWaiting(bool waiting)
{
    // Every key of the page, its back key included: nothing starts or leaves
    // while the instrument call runs.
    for (QAbstractButton *key : findChildren<QAbstractButton *>())
        key->setEnabled(!waiting);
}
