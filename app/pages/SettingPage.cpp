// The measurement parameters page ("手动-设置").
#include "pages/SettingPage.h"
#include "Global.h"
#include "Program.h"
#include "TextForms.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

SettingPage::SettingPage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    setObjectName(QStringLiteral("tsSetting"));
}

void SettingPage::Build()
{
    ui_ = std::make_unique<Controls>();
    QWidget *page = this;
    kit::WorkingFrame(page, QStringLiteral("参数设置"), "sBitBtn9", true);

    const int row[] = {160, 250, 340, 430, 520};
    // Left column: what the manual test uses and the instrument's codes.
    kit::Label(page, "sLabel30", QStringLiteral("体积设置"), QRect(80, row[0], 140, 50), "caption");
    ui_->edtVolume = kit::KeypadField(page, "edtVolume", 20, QString(), QRect(230, row[0], 220, 50));
    kit::Label(page, "sLabel31", QStringLiteral("l"), QRect(460, row[0], 60, 50), "unit");
    kit::Label(page, "sLabel32", QStringLiteral("皮  重"), QRect(80, row[1], 140, 50), "caption");
    ui_->edtTare = kit::KeypadField(page, "edtTare", 21, QString(), QRect(230, row[1], 220, 50));
    kit::Label(page, "sLabel33", QStringLiteral("g"), QRect(460, row[1], 60, 50), "unit");
    kit::Label(page, "sLabel37", QStringLiteral("频 率 码"), QRect(80, row[2], 140, 50), "caption");
    ui_->edtFreq = kit::Edit(page, "edtFreq", QString(), QRect(230, row[2], 220, 50));
    kit::Label(page, "sLabel36", QStringLiteral("衰 减 码"), QRect(80, row[3], 140, 50), "caption");
    ui_->edtDecay = kit::Edit(page, "edtDecay", QString(), QRect(230, row[3], 220, 50));
    kit::Label(page, "sLabel34", QStringLiteral("ASK选择"), QRect(80, row[4], 140, 50), "caption");
    ui_->lbASK = kit::List(page, "lbASK", QRect(230, row[4], 220, 96));
    ui_->lbASK->addItems({QStringLiteral("外部有效"), QStringLiteral("内部有效")});

    // Right column: the frequency sweep.
    kit::Label(page, "sLabel38", QStringLiteral("起始频率"), QRect(560, row[0], 140, 50), "caption");
    ui_->edtStartFreq = kit::Edit(page, "edtStartFreq", QString(), QRect(710, row[0], 200, 50));
    kit::Label(page, "sLabel39", QStringLiteral("MHz"), QRect(920, row[0], 70, 50), "unit");
    kit::Label(page, "sLabel41", QStringLiteral("终止频率"), QRect(560, row[1], 140, 50), "caption");
    ui_->edtStopFreq = kit::Edit(page, "edtStopFreq", QString(), QRect(710, row[1], 200, 50));
    kit::Label(page, "sLabel40", QStringLiteral("MHz"), QRect(920, row[1], 70, 50), "unit");
    kit::Label(page, "sLabel42", QStringLiteral("步  长"), QRect(560, row[2], 140, 50), "caption");
    ui_->edtStep = kit::Edit(page, "edtStep", QString(), QRect(710, row[2], 200, 50));
    kit::Label(page, "sLabel43", QStringLiteral("MHz"), QRect(920, row[2], 70, 50), "unit");

    ui_->btnSetting = kit::WideKey(page, "btnSetting", QStringLiteral("参数生效"), "apply", QRect(620, 650, 290, 70));

    MeasureParams &params = window_.program().params();
    OnKey(window_, ui_->btnSetting, [&params] { params.btnSettingClick(); });
}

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
    const bool known = ConfigRec.ASK >= 0 && ConfigRec.ASK < ui_->lbASK->count();
    ui_->lbASK->setCurrentRow(known ? ConfigRec.ASK : -1);
}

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
    return QString();
}

int SettingPage::AskIndex() const { return ui_ ? kit::SelectedRow(ui_->lbASK) : -1; }
