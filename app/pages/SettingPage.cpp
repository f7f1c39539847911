// The measurement parameters page ("手动-设置").
#include "pages/SettingPage.h"
#include "Global.h"
#include "Program.h"
#include "TextForms.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

// Leaves ui_ empty, so Built() is false and the methods below take their early exits until Build
// has run. The window is kept by reference and must outlive the page.
SettingPage::SettingPage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    setObjectName(QStringLiteral("tsSetting"));
}

// Creates the controls and wires the one working key. The fields start empty, and their values
// come from Refresh. ui_ is set before the controls exist, so from that line on Built() says true
// while the pointers are still being filled in; nothing may call Refresh or the accessors in
// between.
void SettingPage::Build()
{
    const int type = window_.screenType();
    ui_ = std::make_unique<Controls>();
    QWidget *page = this;
    kit::WorkingFrame(page, type, QStringLiteral("参数设置"), "sBitBtn9", true);

    // row[i] and up[i] belong together: both columns use the same index for the controls on one
    // line, which keeps the left and right halves level on either screen. A sixth row needs an
    // entry in each array.
    const int row[] = {160, 250, 340, 430, 520};
    const int up[] = {40, 50, 60, 70, 80}; // the rows on the 1024 x 600 panel (kit::At)
    // Left column: what the manual test uses and the instrument's codes.
    kit::Label(page, "sLabel30", QStringLiteral("体积设置"), kit::At(type, QRect(80, row[0], 140, 50), up[0]),
               "caption");
    // Volume and tare are keypad fields and carry the numbers 20 and 21, which no keypad field of
    // the calibration page (1 to 10) or the system page uses.
    ui_->edtVolume =
        kit::KeypadField(page, "edtVolume", 20, QString(), kit::At(type, QRect(230, row[0], 220, 50), up[0]));
    kit::Label(page, "sLabel31", QStringLiteral("l"), kit::At(type, QRect(460, row[0], 60, 50), up[0]), "unit");
    kit::Label(page, "sLabel32", QStringLiteral("皮  重"), kit::At(type, QRect(80, row[1], 140, 50), up[1]), "caption");
    ui_->edtTare = kit::KeypadField(page, "edtTare", 21, QString(), kit::At(type, QRect(230, row[1], 220, 50), up[1]));
    kit::Label(page, "sLabel33", QStringLiteral("g"), kit::At(type, QRect(460, row[1], 60, 50), up[1]), "unit");
    kit::Label(page, "sLabel37", QStringLiteral("频 率 码"), kit::At(type, QRect(80, row[2], 140, 50), up[2]),
               "caption");
    ui_->edtFreq = kit::Edit(page, "edtFreq", QString(), kit::At(type, QRect(230, row[2], 220, 50), up[2]));
    kit::Label(page, "sLabel36", QStringLiteral("衰 减 码"), kit::At(type, QRect(80, row[3], 140, 50), up[3]),
               "caption");
    ui_->edtDecay = kit::Edit(page, "edtDecay", QString(), kit::At(type, QRect(230, row[3], 220, 50), up[3]));
    kit::Label(page, "sLabel34", QStringLiteral("ASK选择"), kit::At(type, QRect(80, row[4], 140, 50), up[4]),
               "caption");
    ui_->lbASK = kit::List(page, "lbASK", kit::At(type, QRect(230, row[4], 220, 96), up[4]));
    // The order of these entries is part of the stored setting: Refresh selects the row numbered
    // ConfigRec.ASK and AskIndex hands the row back. Swapping them would turn a stored 0 from the
    // first meaning into the second.
    ui_->lbASK->addItems({QStringLiteral("外部有效"), QStringLiteral("内部有效")});

    // Right column: the frequency sweep.
    kit::Label(page, "sLabel38", QStringLiteral("起始频率"), kit::At(type, QRect(560, row[0], 140, 50), up[0]),
               "caption");
    ui_->edtStartFreq = kit::Edit(page, "edtStartFreq", QString(), kit::At(type, QRect(710, row[0], 200, 50), up[0]));
    kit::Label(page, "sLabel39", QStringLiteral("MHz"), kit::At(type, QRect(920, row[0], 70, 50), up[0]), "unit");
    kit::Label(page, "sLabel41", QStringLiteral("终止频率"), kit::At(type, QRect(560, row[1], 140, 50), up[1]),
               "caption");
    ui_->edtStopFreq = kit::Edit(page, "edtStopFreq", QString(), kit::At(type, QRect(710, row[1], 200, 50), up[1]));
    kit::Label(page, "sLabel40", QStringLiteral("MHz"), kit::At(type, QRect(920, row[1], 70, 50), up[1]), "unit");
    kit::Label(page, "sLabel42", QStringLiteral("步  长"), kit::At(type, QRect(560, row[2], 140, 50), up[2]),
               "caption");
    ui_->edtStep = kit::Edit(page, "edtStep", QString(), kit::At(type, QRect(710, row[2], 200, 50), up[2]));
    kit::Label(page, "sLabel43", QStringLiteral("MHz"), kit::At(type, QRect(920, row[2], 70, 50), up[2]), "unit");

    const QRect apply(620, 650, 290, 70);
    ui_->btnSetting = kit::WideKey(page, "btnSetting", QStringLiteral("参数生效"), "apply", apply);
    // Made with the design rectangle and placed afterwards, as the wide keys of the calibration
    // page are, so that the picture keeps its design size on the shorter key.
    ui_->btnSetting->setGeometry(kit::At(type, apply, 130, 0, -10));

    // Capturing this reference by reference binds the lambda to the program's own object, not to
    // the local name, so the handler stays valid after Build returns. The workflow reads the typed
    // values back through FieldText and AskIndex.
    MeasureParams &params = window_.program().params();
    OnKey(window_, ui_->btnSetting, [&params] { params.btnSettingClick(); });
}

// Writes ConfigRec over whatever the fields hold, so text typed but not yet applied is lost. Does
// nothing before Build, when there is no field to write to.
void SettingPage::Refresh()
{
    if (!ui_)
        return;
    ui_->edtVolume->setText(FormatGeneral(ConfigRec.Volume));
    ui_->edtTare->setText(FormatGeneral(ConfigRec.Tare));
    ui_->edtFreq->setText(FormatGeneral(ConfigRec.Freq));
    ui_->edtDecay->setText(FormatGeneral(ConfigRec.Decay));
    ui_->edtStartFreq->setText(FormatGeneral(ConfigRec.StartFreq));
    ui_->edtStopFreq->setText(FormatGeneral(ConfigRec.StopFreq));
    ui_->edtStep->setText(QString::number(ConfigRec.Step));
    // The stored code may lie outside the list. With two rows, 0 and 1 select their row, while 2
    // or a negative code gives -1, which clears the selection instead of leaving an earlier one
    // standing.
    const bool known = ConfigRec.ASK >= 0 && ConfigRec.ASK < ui_->lbASK->count();
    ui_->lbASK->setCurrentRow(known ? ConfigRec.ASK : -1);
}

// Hands out the text exactly as typed; turning it into a number and checking its range is up to
// the caller. Before Build the answer is an empty string, which looks the same as an empty field.
QString SettingPage::FieldText(ParamField field) const
{
    if (!ui_)
        return {};
    switch (field) {
    case ParamField::StartFreq:
        return ui_->edtStartFreq->text();
    case ParamField::StopFreq:
        return ui_->edtStopFreq->text();
    case ParamField::Step:
        return ui_->edtStep->text();
    case ParamField::Decay:
        return ui_->edtDecay->text();
    case ParamField::Freq:
        return ui_->edtFreq->text();
    case ParamField::Volume:
        return ui_->edtVolume->text();
    case ParamField::Tare:
        return ui_->edtTare->text();
    }
    // Reached only by a value outside the enumerators above. The switch has no default branch, so
    // a compiler can warn when ParamField gains a member that is not handled here.
    return QString();
}

// Before Build the answer is -1, the same row number Refresh uses for no selection.
int SettingPage::AskIndex() const { return ui_ ? kit::SelectedRow(ui_->lbASK) : -1; }

// findChildren searches the whole widget tree, so a key added to the page later is covered without
// being listed here. Each call with true needs a later one with false, or the page stays locked
// with no way back. That second call enables every key alike, whatever state a key had before.
void SettingPage::SetKeysWaiting(bool waiting)
{
    // Every key of the page, its back key included: nothing starts or leaves
    // while the instrument call runs.
    for (QAbstractButton *key : findChildren<QAbstractButton *>())
        key->setEnabled(!waiting);
}
