// The maintenance page ("仪器维护"): actuators, firmware version, reset.
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QLabel>
#include <QToolButton>

QWidget *BuildMaintainPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("tsMaintain"));
    kit::WorkingFrame(page, QStringLiteral("仪器维护"), "sBitBtn16", false);
    kit::StatusLabel(page, "sLabel77");

    kit::Label(page, "lblMaintain", QString(), QRect(30, 115, 964, 44), "line")->setAlignment(Qt::AlignCenter);
    kit::Bevel(page, "Bevel4", QRect(30, 175, 964, 3));
    kit::WideKey(page, "sBitBtn17", QStringLiteral("固件版本"), "version", QRect(190, 200, 280, 90));
    kit::WideKey(page, "sBitBtn18", QStringLiteral("仪器复位"), "reset", QRect(554, 200, 280, 90));
    kit::Bevel(page, "Bevel5", QRect(30, 320, 964, 3));

    struct Actuator {
        const char *name, *caption, *svg;
        int tag, column, row;
    };
    // Opening keys and "振动开" above, the matching closing keys below.
    const Actuator keys[] = {
        {"sBitBtn19", "上阀门开", "valve_open", 1, 0, 0},  {"sBitBtn20", "下阀门开", "valve_open", 3, 1, 0},
        {"sBitBtn21", "双阀门开", "valve_open", 5, 2, 0},  {"sBitBtn22", "振动开", "vibrate_on", 7, 3, 0},
        {"sBitBtn26", "上阀门关", "valve_close", 2, 0, 1}, {"sBitBtn25", "下阀门关", "valve_close", 4, 1, 1},
        {"sBitBtn24", "双阀门关", "valve_close", 6, 2, 1}, {"sBitBtn23", "振动关", "vibrate_off", 8, 3, 1},
    };
    for (const Actuator &k : keys)
        kit::PictureKey(page, k.name, QString::fromUtf8(k.caption), k.svg,
                        QRect(60 + k.column * 235, k.row == 0 ? 350 : 500, 200, 120), k.tag);
    return page;
}
