// The manual menu: four large keys to the working pages.
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QToolButton>

QWidget *BuildManualPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("tsManual"));
    // The names fill MainFrameNames by position, and all its fields have the same type: swapping
    // two still compiles but misnames the controls.
    kit::MainFrame(page, {"imgBG1", "sBitBtn1", "sBitBtn2", "ssYear1", "ssMonth1", "ssDay1", "ssDash3", "ssDash4",
                          "ssClock1", "sImage5", "sLabel76", "imgLogo1", "sLabel2", "sImage1", "sImage2"});
    struct MenuKey {
        const char *name, *caption, *svg;
        int x, tag;
    };
    // Keys are 176 wide and start 240 apart, leaving gaps of 64. Tags continue after the mode
    // keys' 1 and 2.
    for (const MenuKey &k :
         {MenuKey{"btnTest", "检测", "test", 50, 3}, MenuKey{"sBitBtn4", "分析", "analyse", 290, 4},
          MenuKey{"sBitBtn5", "校准", "calibrate", 530, 5}, MenuKey{"sBitBtn6", "设置", "settings", 770, 6}}) {
        auto *b = kit::PictureKey(page, k.name, QString::fromUtf8(k.caption), k.svg, QRect(k.x, 250, 176, 166), k.tag);
        // Replaces the 118-pixel icon PictureKey derives from this key's size.
        b->setIconSize(QSize(96, 96));
        b->setProperty("role", QStringLiteral("menu"));
    }
    return page;
}
