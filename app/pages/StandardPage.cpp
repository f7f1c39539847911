// The five-point calibration page ("手动-校准").
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

QWidget *BuildStandardPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("tsStandard"));
    kit::WorkingFrame(page, QStringLiteral("仪器校准"), "sBitBtn8", true);
    kit::HeaderKey(page, "sBitBtn27", "intercept", 120);
    kit::HeaderKey(page, "sBitBtn13", "weight", 215);
    kit::StatusLabel(page, "sLabel75");

    kit::Label(page, "sLabel21", QStringLiteral("计时器"), QRect(40, 112, 90, 40), "caption");
    kit::Odometer(page, "mtVerifyClock", QRect(130, 110, 150, 44));
    kit::Label(page, "lblVerify", QString(), QRect(300, 112, 690, 40), "line");
    kit::Bevel(page, "Bevel2", QRect(30, 165, 964, 3));

    static const char *const points[5] = {"低校准点", "次低校准点", "中校准点", "次高校准点", "高校准点"};
    static const char *const pointLabels[5] = {"sLabel25", "sLabel26", "sLabel27", "sLabel28", "sLabel29"};
    const int row[] = {180, 220, 280, 400, 470, 540}; // captions, test, keys, moisture, auto, manual
    kit::Label(page, "sLabel20", QStringLiteral("测试值(mV)"), QRect(20, row[1], 165, 44), "caption");
    kit::Label(page, "sLabel22", QStringLiteral("实际水份值(%)"), QRect(20, row[3], 165, 44), "caption");
    kit::Label(page, "sLabel23", QStringLiteral("自动校准系数"), QRect(20, row[4], 165, 44), "caption");
    kit::Label(page, "sLabel24", QStringLiteral("手动校准系数"), QRect(20, row[5], 165, 44), "caption");
    for (int n = 1; n <= 5; ++n) {
        const int x = 190 + (n - 1) * 120;
        auto name = [n](const char *stem) { return QByteArray(stem) + QByteArray::number(n); };
        kit::Label(page, pointLabels[n - 1], QString::fromUtf8(points[n - 1]), QRect(x, row[0], 110, 36), "point")
            ->setAlignment(Qt::AlignCenter);
        kit::Display(page, name("edtTest").constData(), QStringLiteral("0"), QRect(x, row[1], 110, 44));
        kit::Key(page, name("btnVerify").constData(), QStringLiteral("检测%1").arg(n), QRect(x, row[2], 110, 50), n);
        kit::KeypadField(page, name("edtMois").constData(), n, QStringLiteral("0"), QRect(x, row[3], 110, 44));
        kit::Display(page, name("edtAutoCoef").constData(), QStringLiteral("0.0000"), QRect(x, row[4], 110, 44));
        kit::KeypadField(page, name("edtManCoef").constData(), 5 + n, QStringLiteral("0.0000"),
                         QRect(x, row[5], 110, 44));
    }

    kit::Label(page, "sLabel3", QStringLiteral("粮食种类"), QRect(800, 175, 200, 40), "caption");
    kit::List(page, "lbType1", QRect(800, 215, 190, 300));
    kit::WideKey(page, "btnSwitchCoef", QStringLiteral("切  换"), "switch", QRect(800, 560, 190, 70));
    kit::WideKey(page, "btnComp", QStringLiteral("计  算"), "compute", QRect(300, 650, 200, 70));
    kit::WideKey(page, "btnSave", QStringLiteral("保  存"), "save", QRect(540, 650, 200, 70));
    return page;
}
