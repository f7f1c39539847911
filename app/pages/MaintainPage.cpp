// The maintenance page ("仪器维护"): actuators, firmware version, reset.
#include "pages/MaintainPage.h"
#include "Program.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QLabel>
#include <QToolButton>

MaintainPage::MaintainPage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    // WorkingFrame builds the names of its pictures and title from this one ("tsMaintain_BG"), so
    // it must be set before Build.
    setObjectName(QStringLiteral("tsMaintain"));
}

void MaintainPage::Build()
{
    const int type = window_.screenType();
    // Built() is true from here on, while the pointers inside are still null. SetStatusLine and
    // EnableMaintainKeys must not be called until the controls below are made.
    ui_ = std::make_unique<Controls>();
    QWidget *page = this;
    kit::WorkingFrame(page, type, QStringLiteral("仪器维护"), "sBitBtn16", false);
    // WorkingFrame makes the back key but does not return it, so it is fetched by the name passed
    // above; a mismatch stops the program.
    ui_->sBitBtn16 = kit::Require<QToolButton>(page, "sBitBtn16");
    window_.StatusLabelMade(kit::StatusLabel(page, "sLabel77"));

    ui_->lblMaintain = kit::Label(page, "lblMaintain", QString(), kit::At(type, QRect(30, 115, 964, 44), 20), "line");
    ui_->lblMaintain->setAlignment(Qt::AlignCenter);
    // The divider keeps clear of the status line above it and of the keys below.
    kit::Bevel(page, "Bevel4", kit::At(type, QRect(30, 175, 964, 3), 30));
    ui_->sBitBtn17 = kit::WideKey(page, "sBitBtn17", QStringLiteral("固件版本"), "version",
                                  kit::At(type, QRect(190, 200, 280, 90), 44));
    ui_->sBitBtn18 = kit::WideKey(page, "sBitBtn18", QStringLiteral("仪器复位"), "reset",
                                  kit::At(type, QRect(554, 200, 280, 90), 44));
    kit::Bevel(page, "Bevel5", kit::At(type, QRect(30, 320, 964, 3), 60));

    // Opening keys (odd tags) and "振动开" above, the matching closing keys
    // below; the fourth column is the vibrator's. Made row by row.
    for (const bool upper : {true, false}) {
        for (size_t i = 0; i < kActuatorKeys.size(); ++i) {
            const ActuatorKey &k = kActuatorKeys[i];
            const bool opening = k.tag % 2 == 1;
            if (opening != upper)
                continue;
            // Tags pair up by column: 1 and 2 give column 0, 7 and 8 give column 3.
            const int column = (k.tag - 1) / 2;
            const char *svg =
                column == 3 ? (opening ? "vibrate_on" : "vibrate_off") : (opening ? "valve_open" : "valve_close");
            // The index stays that of kActuatorKeys although the keys are made row by row; the
            // wiring below relies on it. On screen type 2 the lower row moves from 500 to 420 and
            // ends at 540, inside the 600 pixels.
            ui_->actuatorKeys[i] = kit::PictureKey(
                page, k.name, QString::fromUtf16(k.caption), svg,
                kit::At(type, QRect(60 + column * 235, opening ? 350 : 500, 200, 120), opening ? 70 : 80), k.tag);
        }
    }

    Maintenance &maintenance = window_.program().maintenance();
    // All actuator keys share one handler and differ by the tag, copied into each lambda. The
    // maintenance object is held by reference and must outlive the key presses.
    for (size_t i = 0; i < kActuatorKeys.size(); ++i)
        OnKey(window_, ui_->actuatorKeys[i],
              [&maintenance, tag = kActuatorKeys[i].tag] { maintenance.sBitBtn19Click(tag); });
    OnKey(window_, ui_->sBitBtn17, [&maintenance] { maintenance.sBitBtn17Click(); });
    OnKey(window_, ui_->sBitBtn18, [&maintenance] { maintenance.sBitBtn18Click(); });
}

void MaintainPage::Refresh() {}

void MaintainPage::SetStatusLine(const QString &text)
{
    // Text that arrives before Build is dropped, not kept for later.
    if (ui_)
        ui_->lblMaintain->setText(text);
}

void MaintainPage::EnableMaintainKeys(bool enabled)
{
    if (!ui_)
        return;
    // The back key is included, so it cannot be used to leave the page while the keys are
    // disabled.
    for (QToolButton *key : {ui_->sBitBtn16, ui_->sBitBtn17, ui_->sBitBtn18})
        key->setEnabled(enabled);
    for (QToolButton *key : ui_->actuatorKeys)
        key->setEnabled(enabled);
}
