// The intercept page ("手动-截距") with the grain catalogue editing keys.
#include "pages/InterceptPage.h"
#include "Program.h"
#include "TouchInput.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

// Puts the intercept page on screen and passes its keys on to the program's workflows, with no
// calculation of its own. The constructor only names an empty page; Build makes the controls,
// fills ui_ and wires each key to the intercept adjustment or the grain selection. Those workflows
// read and write the page through the small text methods further down. Until Build has run, these
// return empty text or -1 and drop what they are given, so Refresh has to bring the grain back
// afterwards.
InterceptPage::InterceptPage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    setObjectName(QStringLiteral("tsIntercept"));
}

void InterceptPage::Build()
{
    const int type = window_.screenType();
    // Set before any control is made: ui_ being non-null is what the view methods test, and the
    // ShowSpreadLine call further down would do nothing without it.
    ui_ = std::make_unique<Controls>();
    QWidget *page = this;
    kit::WorkingFrame(page, type, QStringLiteral("调整截距"), "sBitBtn29", true);
    // The window is handed this label directly; the page keeps no pointer to it in ui_.
    window_.StatusLabelMade(kit::StatusLabel(page, "sLabel72"));

    kit::Label(page, "sLabel71", QStringLiteral("计时器"), kit::At(type, QRect(40, 112, 90, 40), 10), "caption");
    ui_->mtInterClock = kit::Odometer(page, "mtInterClock", kit::At(type, QRect(130, 110, 150, 44), 10));
    ui_->lblInter = kit::Label(page, "lblInter", QString(), kit::At(type, QRect(300, 112, 690, 40), 10), "line");
    kit::Bevel(page, "Bevel6", kit::At(type, QRect(30, 165, 964, 3), 15));

    static const char *const groups[3] = {"第一组", "第二组", "第三组"};
    kit::Label(page, "sLabel9", QStringLiteral("仪器含水率(%)"), kit::At(type, QRect(20, 225, 180, 44), 20), "caption");
    for (int n = 1; n <= 3; ++n) {
        // Columns are 180 apart and 160 wide, leaving gaps of 20: n = 1, 2, 3 gives x = 210, 390,
        // 570. The last ends at 730, short of the grain column that starts at 770.
        const int x = 210 + (n - 1) * 180;
        // Returns the QByteArray by value, so constData() is valid only until the end of the full
        // statement that calls it; don't store the pointer. For n = 2, "edtInter" becomes
        // "edtInter2".
        auto name = [n](const char *stem) { return QByteArray(stem) + QByteArray::number(n); };
        kit::Label(page, name("Label").constData(), QString::fromUtf8(groups[n - 1]),
                   kit::At(type, QRect(x, 182, 160, 36), 20), "point")
            ->setAlignment(Qt::AlignCenter);
        ui_->edtInter[n - 1] = kit::Display(page, name("edtInter").constData(), QStringLiteral("0"),
                                            kit::At(type, QRect(x, 225, 160, 44), 20));
        ui_->btnInter[n - 1] = kit::Key(page, name("btnInter").constData(), QStringLiteral("检测%1").arg(n),
                                        kit::At(type, QRect(x, 285, 160, 50), 30), n);
    }

    // Kept in ui_, unlike the other captions, because SetGrainCaption replaces its text later.
    ui_->sLabel70 = kit::Label(page, "sLabel70", QStringLiteral("粮食种类"),
                               kit::At(type, QRect(770, 180, 230, 36), 20), "caption");
    ui_->lbType2 = kit::List(page, "lbType2", kit::At(type, QRect(780, 220, 210, 330), 20, 0, -70));
    // Three keys 64 wide at 780, 853 and 926 end at 990, flush with the list above (780 + 210).
    ui_->btnAdd = kit::PictureKey(page, "btnAdd", QString(), "add", kit::At(type, QRect(780, 565, 64, 60), 90));
    ui_->btnModfy = kit::PictureKey(page, "btnModfy", QString(), "edit", kit::At(type, QRect(853, 565, 64, 60), 90));
    ui_->btnDel = kit::PictureKey(page, "btnDel", QString(), "delete", kit::At(type, QRect(926, 565, 64, 60), 90));

    kit::Label(page, "sLabel46", QStringLiteral("人工含水率(%)"), kit::At(type, QRect(20, 400, 180, 44), 90),
               "caption");
    ui_->edtManVal =
        kit::KeypadField(page, "edtManVal", 24, QStringLiteral("0"), kit::At(type, QRect(210, 400, 160, 44), 90));
    kit::Label(page, "sLabel69", QStringLiteral("当 前 截 距(%)"), kit::At(type, QRect(20, 480, 180, 44), 100),
               "caption");
    ui_->edtIntercept =
        kit::KeypadField(page, "edtIntercept", 25, QStringLiteral("0"), kit::At(type, QRect(210, 480, 160, 44), 100));

    // The wide keys' pictures keep the design size on the shorter keys.
    ui_->btnCopm1 = kit::WideKey(page, "btnCopm1", QStringLiteral("计  算"), "compute", QRect(210, 650, 200, 70));
    ui_->btnCopm1->setGeometry(kit::At(type, QRect(210, 650, 200, 70), 130, 0, -10));
    ui_->btnSave1 = kit::WideKey(page, "btnSave1", QStringLiteral("保  存"), "save", QRect(450, 650, 200, 70));
    ui_->btnSave1->setGeometry(kit::At(type, QRect(450, 650, 200, 70), 130, 0, -10));

    // Beside the page's own status line: whether the three readings agree.
    ui_->lblInterSpread =
        kit::Label(page, "lblInterSpread", QString(), kit::At(type, QRect(390, 400, 370, 124), 90), "");
    ui_->lblInterSpread->setWordWrap(true);
    ui_->lblInterSpread->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ShowSpreadLine(InsightLine{});

    InterceptAdjust &adjust = window_.program().intercept();
    // n is captured by value since the loop variable is gone when the key is pressed; adjust
    // refers to the program's own object, which must outlive these keys.
    for (int n = 1; n <= 3; ++n)
        OnKey(window_, ui_->btnInter[n - 1], [&adjust, n] { adjust.btnInter1Click(n); });
    OnKey(window_, ui_->btnCopm1, [&adjust] { adjust.btnCopm1Click(); });
    OnKey(window_, ui_->btnSave1, [&adjust] { adjust.btnSave1Click(); });
    GrainSelection &grains = window_.program().grains();
    OnKey(window_, ui_->btnAdd, [&grains] { grains.btnAddClick(); });
    OnKey(window_, ui_->btnModfy, [&grains] { grains.btnModfyClick(); });
    OnKey(window_, ui_->btnDel, [&grains] { grains.btnDelClick(); });
    // itemClicked comes from a tap on a row, not from a selection made in code, so SetHighlight
    // doesn't start lbType2Click again.
    connect(ui_->lbType2, &QListWidget::itemClicked, this,
            [this, &grains] { window_.Guarded([&grains] { grains.lbType2Click(); }); });
    // The list follows a different request from the measuring keys, so the two can be held back
    // under separate conditions.
    for (QPushButton *key : ui_->btnInter)
        FollowBusy(window_, key, OpRequest::Intercept);
    FollowBusy(window_, ui_->lbType2, OpRequest::GrainFromIntercept);
}

// n counts from 1 to 3 as on the keys, while the array starts at 0; the range isn't checked here,
// so callers must keep to it.
QString InterceptPage::InterText(int n) const { return ui_ ? ui_->edtInter[n - 1]->text() : QString(); }
void InterceptPage::SetInterText(int n, const QString &text)
{
    if (ui_)
        ui_->edtInter[n - 1]->setText(text);
}
QString InterceptPage::ManValText() const { return ui_ ? ui_->edtManVal->text() : QString(); }
QString InterceptPage::InterceptText() const { return ui_ ? ui_->edtIntercept->text() : QString(); }
void InterceptPage::SetInterceptText(const QString &text)
{
    if (ui_)
        ui_->edtIntercept->setText(text);
}
void InterceptPage::ShowInterClock(double seconds)
{
    if (ui_)
        kit::ShowOdometer(ui_->mtInterClock, seconds);
}
void InterceptPage::ShowSpreadLine(const InsightLine &line)
{
    if (ui_)
        kit::ShowInsight(ui_->lblInterSpread, line);
}
void InterceptPage::Fill(const QStringList &texts)
{
    if (ui_)
        kit::FillList(ui_->lbType2, texts);
}
// -1 stands for no row while the list doesn't exist yet.
int InterceptPage::SelectedRow() const { return ui_ ? kit::SelectedRow(ui_->lbType2) : -1; }
QString InterceptPage::SelectedText() const { return ui_ ? kit::SelectedText(ui_->lbType2) : QString(); }
void InterceptPage::SetHighlight(int row)
{
    if (ui_)
        kit::SetHighlight(ui_->lbType2, row);
}
void InterceptPage::SetGrainCaption(const QString &text)
{
    if (ui_)
        ui_->sLabel70->setText(text);
}
// Writes the same field as SetInterceptText, so whichever is called last determines what
// InterceptText returns.
void InterceptPage::SetIntercept(const QString &text)
{
    if (ui_)
        ui_->edtIntercept->setText(text);
}

// Text set before Build was dropped, not stored, so the current grain is asked for again from the
// grain selection, which is told that this page wants it.
void InterceptPage::Refresh()
{
    if (ui_)
        window_.program().grains().ShowCurrentGrain(GrainPage::Intercept);
}

void InterceptPage::SetStatusLine(const QString &text)
{
    if (ui_)
        ui_->lblInter->setText(text);
}

// Needs no ui_ check: the dialog belongs to the main window and touches none of the page's
// controls.
std::optional<GrainNameInput> InterceptPage::AskGrainName(const QString &initialText)
{
    const std::optional<InputDialogResult> typed =
        ShowInputDialog(window_.mainWindow(), QStringLiteral("粮食名称"), initialText, true, window_.screenType());
    // No result from the dialog is passed on as nullopt, which the caller can tell apart from an
    // empty name.
    if (!typed)
        return std::nullopt;
    return GrainNameInput{typed->inputText, typed->inputCategory};
}
