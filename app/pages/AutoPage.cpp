// The automatic page: what the sampling system is doing, the last result, failures.
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QLCDNumber>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#ifndef HUMITRO_COMPANY_CAPTION
#define HUMITRO_COMPANY_CAPTION "Humitro"
#endif

const char *CompanyCaption() { return HUMITRO_COMPANY_CAPTION; }

QWidget *BuildAutoPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("tsAuto"));
    kit::MainFrame(page, {"imgBG", "btnAuto", "btnManual", "ssYear", "ssMonth", "ssDay", "ssDash1", "ssDash2",
                          "ssClock", "sImage4", "sLabel74", "imgLogo", "sLabel1", "imgInfo", "imgQuit"});
    kit::Picture(page, "imgAutoMark", "instrument", QRect(60, 250, 150, 150));
    // The last result with its time, above what happens now: it stays while
    // the lines below change with every event of the sampling system.
    kit::Label(page, "lblAutoLast", QString(), QRect(234, 226, 770, 44), "last")->hide();
    kit::Label(page, "lblAutoInfo", QStringLiteral("设备已就绪，请等待......"), QRect(234, 288, 760, 60), "big");
    // The result and failure lines 50 apart; the last (two lines: the damaged
    // files and their backup names) ends above the background's wave at y 629.
    kit::Label(page, "lblAutoRet", QString(), QRect(239, 390, 760, 44), "result");
    kit::Label(page, "lblAutoRet_error", QString(), QRect(239, 440, 760, 44), "error");
    // Failures with a line of their own: the sampling-system link, and what
    // start-up did with a damaged database.
    kit::Label(page, "lblAutoLink", QString(), QRect(239, 490, 760, 44), "error");
    kit::Label(page, "lblAutoStore", QString(), QRect(239, 540, 760, 78), "error")->setWordWrap(true);
    return page;
}
