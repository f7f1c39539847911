// The measurement parameters page ("手动-设置").
#include "pages/SettingPage.h"
#include "Program.h"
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
    QWidget *page = this;
    kit::WorkingFrame(page, QStringLiteral("参数设置"), "sBitBtn9", true);

    const int row[] = {160, 250, 340, 430, 520};
    // Left column: what the manual test uses and the instrument's codes.
    kit::Label(page, "sLabel30", QStringLiteral("体积设置"), QRect(80, row[0], 140, 50), "caption");
    edtVolume = kit::KeypadField(page, "edtVolume", 20, QString(), QRect(230, row[0], 220, 50));
    kit::Label(page, "sLabel31", QStringLiteral("l"), QRect(460, row[0], 60, 50), "unit");
    kit::Label(page, "sLabel32", QStringLiteral("皮  重"), QRect(80, row[1], 140, 50), "caption");
    edtTare = kit::KeypadField(page, "edtTare", 21, QString(), QRect(230, row[1], 220, 50));
    kit::Label(page, "sLabel33", QStringLiteral("g"), QRect(460, row[1], 60, 50), "unit");
    kit::Label(page, "sLabel37", QStringLiteral("频 率 码"), QRect(80, row[2], 140, 50), "caption");
    edtFreq = kit::Edit(page, "edtFreq", QString(), QRect(230, row[2], 220, 50));
    kit::Label(page, "sLabel36", QStringLiteral("衰 减 码"), QRect(80, row[3], 140, 50), "caption");
    edtDecay = kit::Edit(page, "edtDecay", QString(), QRect(230, row[3], 220, 50));
    kit::Label(page, "sLabel34", QStringLiteral("ASK选择"), QRect(80, row[4], 140, 50), "caption");
    lbASK = kit::List(page, "lbASK", QRect(230, row[4], 220, 96));
    lbASK->addItems({QStringLiteral("外部有效"), QStringLiteral("内部有效")});

    // Right column: the frequency sweep.
    kit::Label(page, "sLabel38", QStringLiteral("起始频率"), QRect(560, row[0], 140, 50), "caption");
    edtStartFreq = kit::Edit(page, "edtStartFreq", QString(), QRect(710, row[0], 200, 50));
    kit::Label(page, "sLabel39", QStringLiteral("MHz"), QRect(920, row[0], 70, 50), "unit");
    kit::Label(page, "sLabel41", QStringLiteral("终止频率"), QRect(560, row[1], 140, 50), "caption");
    edtStopFreq = kit::Edit(page, "edtStopFreq", QString(), QRect(710, row[1], 200, 50));
    kit::Label(page, "sLabel40", QStringLiteral("MHz"), QRect(920, row[1], 70, 50), "unit");
    kit::Label(page, "sLabel42", QStringLiteral("步  长"), QRect(560, row[2], 140, 50), "caption");
    edtStep = kit::Edit(page, "edtStep", QString(), QRect(710, row[2], 200, 50));
    kit::Label(page, "sLabel43", QStringLiteral("MHz"), QRect(920, row[2], 70, 50), "unit");

    btnSetting = kit::WideKey(page, "btnSetting", QStringLiteral("参数生效"), "apply", QRect(620, 650, 290, 70));

    MeasureParams &params = window_.program().params();
    OnKey(window_, btnSetting, [&params] { params.btnSettingClick(); });
}

QString SettingPage::FieldText(ParamField field) const
{
    switch (field) {
    case ParamField::StartFreq:
        return edtStartFreq->text();
    case ParamField::StopFreq:
        return edtStopFreq->text();
    case ParamField::Step:
        return edtStep->text();
    case ParamField::Decay:
        return edtDecay->text();
    case ParamField::Freq:
        return edtFreq->text();
    case ParamField::Volume:
        return edtVolume->text();
    case ParamField::Tare:
        return edtTare->text();
    }
    return QString();
}

int SettingPage::AskIndex() const { return kit::SelectedRow(lbASK); }
