#include "ScreenLayout.h"

#include "pages/PageKit.h"

#include <QByteArray>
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
// The two main pages are made before the screen is known, so their places on
// the 1024 x 600 screen are set here once it is; the working pages make
// theirs with their controls.
struct Up {
    const char *page;
    int by;
    const char *names;
};

// Moves up, relative to the design place (imgAutoMark is the page's picture
// beside the info line): the four lines under the info line end above the
// footer, the last-result line stays between the header and the info line.
const Up kMovesUp[] = {
    {"tsAuto", 130, "lblAutoInfo imgAutoMark"},
    {"tsAuto", 162, "lblAutoRet lblAutoRet_error lblAutoLink lblAutoStore"},
    // Just under the header's status label, above the info line.
    {"tsAuto", 116, "lblAutoLast"},
};

// The footer keeps its distance from the bottom edge, and the background
// keeps its foot on it: the wave drawn on the background stays above the
// footer, as on the taller screen, and only the plain top of the picture is
// cut off.
constexpr int kShorter = 768 - 600;

struct MainPage {
    const char *page;
    const char *footer;
    const char *background;
};

const MainPage kMainPages[] = {
    {"tsAuto", "imgLogo sLabel1 imgInfo imgQuit", "imgBG"},
    {"tsManual", "imgLogo1 sLabel2 sImage1 sImage2", "imgBG1"},
};

// The controls of names on page; a misspelt name stops the program as
// kit::Require does, rather than leave a control where it was.
template <typename F>
void ForEach(QWidget *page, const char *names, F f)
{
    for (const QByteArray &name : QByteArray(names).split(' '))
        if (!name.isEmpty())
            f(kit::Require<QWidget>(page, name.constData()));
}
} // namespace

void FitWindow(QWidget *window, int type)
{
    if (type != 1 && type != 2)
        return;
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setFixedSize(1024, type == 1 ? 768 : 600);
}

void LayOutControls(QWidget *page, int type)
{
    if (type != 2)
        return;
    const QString name = page->objectName();
    for (const Up &m : kMovesUp)
        if (name == QLatin1String(m.page))
            ForEach(page, m.names, [&](QWidget *w) { w->move(w->x(), w->y() - m.by); });
    for (const MainPage &p : kMainPages) {
        if (name != QLatin1String(p.page))
            continue;
        ForEach(page, p.footer, [](QWidget *w) { w->move(w->x(), w->y() - kShorter); });
        ForEach(page, p.background, [](QWidget *w) { w->move(w->x(), w->y() - kShorter); });
    }
}
