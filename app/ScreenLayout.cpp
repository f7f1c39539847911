#include "ScreenLayout.h"

#include <QToolButton>
#include <QWidget>

int ScreenTypeOf(int width, int height)
{
    if (width > 1024 || height > 768)
        return 0;
    if (width == 1024 && height == 768)
        return 1;
    if (width == 1024 && height == 600)
        return 2;
    return 3;
}

namespace {
struct Up {
    int by;
    const char *names;
};

// Moves up of the 1024 x 600 layout, relative to the design place.
const Up kMovesUp[] = {
    // tsAuto (imgAutoMark is the page's picture beside the info line): the
    // four lines under the info line end above the footer.
    {130, "lblAutoInfo imgAutoMark"},
    {162, "lblAutoRet lblAutoRet_error lblAutoLink lblAutoStore"},
    // tsAnalyse: the two lines under the chart follow its shorter height
    {180, "lblStats lblAnalyse"},
    // tsStandard
    {10, "sLabel21 mtVerifyClock lblVerify"},
    {20, "Bevel2"},
    {35, "sLabel25 sLabel26 sLabel27 sLabel28 sLabel29 sLabel3"},
    {40, "sLabel20 edtTest1 edtTest2 edtTest3 edtTest4 edtTest5 lbType1"},
    {50, "btnVerify1 btnVerify2 btnVerify3 btnVerify4 btnVerify5"},
    {95, "btnSwitchCoef"},
    {100, "sLabel22 edtMois1 edtMois2 edtMois3 edtMois4 edtMois5"},
    {110, "sLabel23 edtAutoCoef1 edtAutoCoef2 edtAutoCoef3 edtAutoCoef4 edtAutoCoef5"},
    {120, "sLabel24 edtManCoef1 edtManCoef2 edtManCoef3 edtManCoef4 edtManCoef5"},
    {130, "btnComp btnSave btnCurve"},
    {125, "lblFitQuality"},
    // tsSystem: group boxes and the controls inside them (relative to the box)
    {5, "sGroupBox5 sGroupBox6"},
    // Clear of edtDelay below them.
    {8, "cbAutoRun cbDebug"},
    {10, "sLabel66 sLabel67 edtDelay"},
    {20, "sGroupBox4"},
    {10, "sLabel52 sLabel53 sLabel54 edtTime1 edtTime2 cbAutoSave edtPrefix btnOSK sLabel7 edtDir btnDir"},
    {25, "sGroupBox7"},
    {10, "sLabel65 edtPassword"},
    // tsMaintain
    {20, "lblMaintain"},
    {40, "Bevel4"},
    {50, "sBitBtn17 sBitBtn18"},
    {60, "Bevel5"},
    {70, "sBitBtn19 sBitBtn20 sBitBtn21 sBitBtn22"},
    {80, "sBitBtn23 sBitBtn24 sBitBtn25 sBitBtn26"},
    // tsIntercept
    {10, "sLabel71 mtInterClock lblInter"},
    {20, "Bevel6 Label1 Label2 Label3 sLabel9 edtInter1 edtInter2 edtInter3 sLabel70 lbType2"},
    {30, "btnInter1 btnInter2 btnInter3"},
    {90, "sLabel46 edtManVal btnAdd btnModfy btnDel"},
    {100, "sLabel69 edtIntercept"},
    {90, "lblInterSpread"},
    {130, "btnCopm1 btnSave1"},
};

struct Resize {
    const char *names;
    int dw, dh;
};

// Size changes, relative to the design size.
const Resize kResizes[] = {
    {"lbType1", 10, -40},
    {"btnSwitchCoef btnComp btnSave btnCurve", 0, -10},
    {"sGroupBox5 sGroupBox4", 0, -10},
    {"sGroupBox6", 0, -20},
    {"sGroupBox7", 0, -5},
    {"lbType2", 0, -70},
    {"btnCopm1 btnSave1", 0, -10},
    {"iPlot1", 0, -180},
};

// Footers of the two main pages stand at a fixed top.
const char kFooters[] = "imgLogo sLabel1 imgInfo imgQuit imgLogo1 sLabel2 sImage1 sImage2";
// Background pictures of the main pages fill the shorter window (the working
// pages' frames are made to fit it).
const char kBackgrounds[] = "imgBG imgBG1";

// The controls of names under window; a page has only its own.
template <typename F>
void ForEach(QWidget *window, const char *names, F f)
{
    for (const QString &name : QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (auto *w = window->findChild<QWidget *>(name))
            f(w);
}

void LayOut(QWidget *window, int type);

void SetWidth(QWidget *window, const char *name, int width)
{
    ForEach(window, name, [width](QWidget *w) { w->resize(width, w->height()); });
}

// The system page's two action keys stand in the right-hand column, picture
// above a shorter caption.
void SystemKey(QWidget *window, const char *name, const QString &caption, int top)
{
    ForEach(window, name, [&](QWidget *w) {
        w->setGeometry(880, top, 110, 90);
        if (auto *b = qobject_cast<QToolButton *>(w)) {
            b->setText(caption);
            b->setIconSize(QSize(40, 40));
            b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        }
    });
}
} // namespace

void FitWindow(QWidget *window, int type)
{
    if (type != 1 && type != 2)
        return;
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setFixedSize(1024, type == 1 ? 768 : 600);
}

void LayOutControls(QWidget *page, int type) { LayOut(page, type); }

namespace {
void LayOut(QWidget *window, int type)
{
    if (type != 2)
        return;
    for (const Up &m : kMovesUp)
        ForEach(window, m.names, [&](QWidget *w) { w->move(w->x(), w->y() - m.by); });
    for (const Resize &r : kResizes)
        ForEach(window, r.names, [&](QWidget *w) { w->resize(w->width() + r.dw, w->height() + r.dh); });
    ForEach(window, kFooters, [](QWidget *w) { w->move(w->x(), 470); });
    ForEach(window, kBackgrounds, [](QWidget *w) { w->resize(w->width(), 600); });

    SetWidth(window, "sGroupBox6 sGroupBox7 sGroupBox3", 355);
    SetWidth(window, "edtPassword", 166);
    // The narrower heartbeat box holds "255.255.255.255" and "65535" in a
    // smaller type.
    ForEach(window, "sLabel50", [](QWidget *w) { w->setGeometry(15, w->y(), 70, w->height()); });
    ForEach(window, "edtHeartIP", [](QWidget *w) { w->setGeometry(88, w->y(), 170, w->height()); });
    ForEach(window, "edtHeartPort", [](QWidget *w) { w->setGeometry(262, w->y(), 82, w->height()); });
    ForEach(window, "edtHeartIP edtHeartPort",
            [](QWidget *w) { w->setStyleSheet(QStringLiteral("font-size: 20px; padding: 2px 4px;")); });
    SystemKey(window, "btnSaveInfo", QStringLiteral("保 存"), 230);
    SystemKey(window, "btnReset", QStringLiteral("复 位"), 380);
    // The command-host row finds room only under the right column, its
    // status line (two lines) only under the left one, with the options
    // group closer to the group above.
    auto place = [window](const char *name, const QRect &r) {
        ForEach(window, name, [&](QWidget *w) { w->setGeometry(r); });
    };
    ForEach(window, "sGroupBox5", [](QWidget *w) { w->move(w->x(), w->y() - 25); });
    place("sLabelHosts", QRect(520, 548, 92, 44));
    place("edtCommandHosts", QRect(612, 548, 200, 44));
    place("btnCommandHosts", QRect(818, 544, 54, 52));
    place("lblCommandHosts", QRect(45, 534, 455, 62));
    // The broker key heads the column of keys; its state fills the column's foot.
    SystemKey(window, "btnMqtt", QStringLiteral("MQTT"), 120);
    // Its state: the width of the right column, between the login box (made
    // as short as its one row allows) and the command-host row.
    ForEach(window, "sGroupBox7", [](QWidget *w) { w->resize(w->width(), 85); });
    // No row under the field in the short box: the notice takes the top
    // border beside the box's title.
    ForEach(window, "lblInitialPassword", [](QWidget *w) {
        w->setGeometry(110, 0, 240, 28);
        w->setStyleSheet(QStringLiteral("font-size: 16px;"));
    });
    ForEach(window, "lblMqttState", [](QWidget *w) { w->setGeometry(525, 500, 350, 44); });
}
} // namespace
