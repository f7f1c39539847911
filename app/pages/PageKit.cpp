#include "pages/PageKit.h"

#include "pages/Pages.h"
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QIcon>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QSvgRenderer>
#include <QToolButton>

#include <tuple>

namespace kit {

QWidget *Require(const QWidget *parent, const char *name, const QMetaObject &kind)
{
    for (QWidget *w : parent->findChildren<QWidget *>(QLatin1String(name)))
        if (kind.cast(w))
            return w;
    qFatal("no control named \"%s\" of kind %s", name, kind.className());
}
namespace {
QString Resource(const char *svg) { return QStringLiteral(":/images/%1.svg").arg(QLatin1String(svg)); }

template <typename T>
T *Place(T *w, const char *name, const QRect &r)
{
    w->setObjectName(QLatin1String(name));
    w->setGeometry(r);
    return w;
}
} // namespace

QLabel *Label(QWidget *parent, const char *name, const QString &text, const QRect &r, const char *role)
{
    auto *l = Place(new QLabel(text, parent), name, r);
    if (role && *role)
        l->setProperty("role", QLatin1String(role));
    return l;
}

namespace {
// Every fault text shows in full: the longest ("设备状态-[上阀门开关、下阀门关故障]")
// needs about 380 pixels at the status type size.
QLabel *StatusLabelAt(QWidget *parent, const char *name, const QRect &r)
{
    auto *l = Label(parent, name, QStringLiteral("设备状态-[正常]"), r, "status");
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}
} // namespace

void ShowInsight(QLabel *label, const InsightLine &line)
{
    label->setText(line.text);
    label->setStyleSheet(line.warning ? QStringLiteral("font-size: 18px; color: #ffe14d;")
                                      : QStringLiteral("font-size: 18px; color: #a8e6b0;"));
}

QLabel *StatusLabel(QWidget *parent, const char *name)
{
    // From the title's right edge to the margin, as high as the header keys:
    // room for one line of the longest text, and for two if a wider font needs them.
    auto *l = StatusLabelAt(parent, name, QRect(625, 15, 380, 66));
    l->setWordWrap(true);
    return l;
}

namespace {
// A picture is drawn from its SVG at every paint, clipped to what is being
// repainted; nothing is kept. Nine of the ten pages are hidden at start, and
// a stored full-window picture costs 3 MB (and as much again for the copy a
// label scales to a 1024 x 600 window), while drawing a few gradients into
// the repainted rectangle costs next to nothing.
class VectorPicture final : public QLabel {
public:
    VectorPicture(QWidget *parent, const char *svg)
        : QLabel(parent),
          svg_(QLatin1String(svg))
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Renderer(svg_)->render(&painter, QRectF(rect()));
    }

private:
    // One renderer per picture, shared by the pages; loaded at its first paint.
    static QSvgRenderer *Renderer(const QString &svg)
    {
        static QHash<QString, QSvgRenderer *> loaded;
        auto it = loaded.find(svg);
        if (it == loaded.end())
            it = loaded.insert(svg, new QSvgRenderer(QStringLiteral(":/images/%1.svg").arg(svg), qApp));
        return *it;
    }

    QString svg_;
};
} // namespace

QLabel *Picture(QWidget *parent, const char *name, const char *svg, const QRect &r)
{
    auto *l = Place(new VectorPicture(parent, svg), name, r);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

QPushButton *Key(QWidget *parent, const char *name, const QString &caption, const QRect &r, int tag)
{
    auto *b = Place(new QPushButton(caption, parent), name, r);
    b->setProperty("Tag", tag);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QToolButton *PictureKey(QWidget *parent, const char *name, const QString &caption, const char *svg, const QRect &r,
                        int tag)
{
    auto *b = Place(new QToolButton(parent), name, r);
    b->setText(caption);
    b->setIcon(QIcon(Resource(svg)));
    const int side = caption.isEmpty() ? qMin(r.width(), r.height()) - 14 : qMin(r.width() - 20, r.height() - 48);
    b->setIconSize(QSize(side, side));
    b->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    b->setProperty("Tag", tag);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QToolButton *WideKey(QWidget *parent, const char *name, const QString &caption, const char *svg, const QRect &r,
                     int tag)
{
    auto *b = PictureKey(parent, name, caption, svg, r, tag);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIconSize(QSize(r.height() - 30, r.height() - 30));
    return b;
}

QToolButton *IconKey(QWidget *parent, const char *name, const char *svg, const QRect &r)
{
    // A finger needs more than the drawn icon: the key reaches out around it.
    const int grow = qMax(0, (kMinHitSide - qMin(r.width(), r.height()) + 1) / 2);
    auto *b = Place(new QToolButton(parent), name, r.adjusted(-grow, -grow, grow, grow));
    b->setIcon(QIcon(Resource(svg)));
    b->setIconSize(r.size());
    b->setProperty("hitGrow", grow);
    b->setAutoRaise(true);
    b->setProperty("role", QStringLiteral("icon"));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLineEdit *KeypadField(QWidget *parent, const char *name, int tag, const QString &text, const QRect &r)
{
    auto *e = Place(new QLineEdit(text, parent), name, r);
    e->setProperty("Tag", tag);
    e->setProperty("role", QStringLiteral("keypad"));
    // The panel has no keyboard: the field is filled through the keypad only.
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

QRect TextRoom(const QLineEdit *field)
{
    // As the line edit lays out its own text.
    QStyleOptionFrame opt;
    opt.initFrom(field);
    opt.rect = field->rect();
    opt.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (field->isReadOnly())
        opt.state |= QStyle::State_ReadOnly;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &opt, field);
    return contents.marginsRemoved(field->textMargins()).adjusted(2, 0, -2, 0);
}

QString EndShownEdit::ShownText() const
{
    // Measured in the font the style gives it, also before it is first shown.
    ensurePolished();
    // One pixel is the cursor's, as in the line edit's own layout.
    return fontMetrics().elidedText(text(), Qt::ElideLeft, TextRoom(this).width() - 1);
}

void EndShownEdit::paintEvent(QPaintEvent *event)
{
    const QString shown = ShownText();
    if (hasFocus() || shown == text() || echoMode() != QLineEdit::Normal) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &painter, this);
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    painter.drawText(TextRoom(this), int(alignment() & Qt::AlignVertical_Mask) | Qt::AlignLeft | Qt::TextSingleLine,
                     shown);
}

QLineEdit *Display(QWidget *parent, const char *name, const QString &text, const QRect &r, bool showEnd)
{
    auto *e = Place(showEnd ? new EndShownEdit(text, parent) : new QLineEdit(text, parent), name, r);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setProperty("role", QStringLiteral("display"));
    return e;
}

QLineEdit *Edit(QWidget *parent, const char *name, const QString &text, const QRect &r, bool showEnd)
{
    auto *e = Place(showEnd ? new EndShownEdit(text, parent) : new QLineEdit(text, parent), name, r);
    e->setProperty("role", QStringLiteral("edit"));
    return e;
}

QCheckBox *Check(QWidget *parent, const char *name, const QString &text, const QRect &r)
{
    auto *c = Place(new QCheckBox(text, parent), name, r);
    c->setFocusPolicy(Qt::NoFocus);
    return c;
}

QListWidget *List(QWidget *parent, const char *name, const QRect &r)
{
    auto *l = Place(new QListWidget(parent), name, r);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

QGroupBox *Group(QWidget *parent, const char *name, const QString &title, const QRect &r)
{
    return Place(new QGroupBox(title, parent), name, r);
}

QLCDNumber *Odometer(QWidget *parent, const char *name, const QRect &r)
{
    auto *d = Place(new QLCDNumber(6, parent), name, r);
    d->setSegmentStyle(QLCDNumber::Flat);
    d->setProperty("role", QStringLiteral("odometer"));
    d->display(0);
    return d;
}

void ShowOdometer(QLCDNumber *display, double seconds) { display->display(QString::number(seconds, 'f', 2)); }

void FillList(QListWidget *list, const QStringList &texts)
{
    list->clear();
    list->addItems(texts);
    list->setCurrentRow(-1);
}

int SelectedRow(const QListWidget *list)
{
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? list->row(item) : -1;
}

QString SelectedText(const QListWidget *list)
{
    const int row = SelectedRow(list);
    return row < 0 ? QString() : list->item(row)->text();
}

void SetHighlight(QListWidget *list, int row) { list->setCurrentRow(row); }

QLCDNumber *Segments(QWidget *parent, const char *name, int digits, const QRect &r)
{
    auto *d = Place(new QLCDNumber(digits, parent), name, r);
    d->setSegmentStyle(QLCDNumber::Flat);
    d->setFrameShape(QFrame::NoFrame);
    d->setProperty("role", QStringLiteral("segments"));
    return d;
}

QFrame *Bevel(QWidget *parent, const char *name, const QRect &r)
{
    auto *f = Place(new QFrame(parent), name, r);
    f->setFrameShape(QFrame::HLine);
    f->setProperty("role", QStringLiteral("bevel"));
    return f;
}

QRect At(int screenType, const QRect &r, int up, int dw, int dh)
{
    return screenType == 2 ? r.translated(0, -up).adjusted(0, 0, dw, dh) : r;
}

void WorkingFrame(QWidget *page, int screenType, const QString &title, const char *backKey, bool bottomBar)
{
    const QByteArray base = page->objectName().toLatin1();
    const int height = screenType == 2 ? 600 : 768;
    Picture(page, (base + "_BG").constData(), "background", QRect(0, 0, 1024, height))->lower();
    Picture(page, (base + "_TitleBar").constData(), "titlebar", QRect(4, 0, 1016, 99));
    Label(page, (base + "_Title").constData(), title, QRect(405, 25, 220, 48), "title");
    HeaderKey(page, backKey, "back", 25);
    if (bottomBar)
        Picture(page, (base + "_BottomBar").constData(), "bottombar", QRect(0, height - 18, 1024, 18));
}

void ModeKey::nextCheckState()
{
    // A press asks for the mode; whether it comes (the password) is not the key's to say.
}

QToolButton *HeaderKey(QWidget *page, const char *name, const char *svg, int x)
{
    auto *b = PictureKey(page, name, QString(), svg, QRect(x, 15, 86, 66));
    b->setProperty("role", QStringLiteral("header"));
    return b;
}

void MainFrame(QWidget *page, const MainFrameNames &n)
{
    kit::Picture(page, n.bg, "background_main", QRect(0, 0, 1024, 768));
    for (auto [name, caption, svg, x, tag] :
         {std::tuple{n.auto_, "自动", "auto_small", 20, 1}, std::tuple{n.manual, "手动", "manual_small", 155, 2}}) {
        auto *b = Place(new ModeKey(page), name, QRect(x, 15, 126, 71));
        b->setText(QString::fromUtf8(caption));
        b->setIcon(QIcon(Resource(svg)));
        b->setIconSize(QSize(40, 40));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setProperty("Tag", tag);
        b->setProperty("role", QStringLiteral("mode"));
        b->setFocusPolicy(Qt::NoFocus);
        // Shows the mode in force; only the window's word changes that.
        b->setCheckable(true);
    }
    // yyyy-mm-dd hh:mm:ss as seven-segment displays, the dashes as segments
    // too, side by side.
    kit::Segments(page, n.year, 4, QRect(646, 25, 70, 28));
    kit::Segments(page, n.dash1, 1, QRect(716, 25, 13, 28))->display(QStringLiteral("-"));
    kit::Segments(page, n.month, 2, QRect(729, 25, 37, 28));
    kit::Segments(page, n.dash2, 1, QRect(766, 25, 13, 28))->display(QStringLiteral("-"));
    kit::Segments(page, n.day, 2, QRect(779, 25, 38, 28));
    kit::Segments(page, n.clock, 8, QRect(826, 25, 116, 28));
    kit::IconKey(page, n.minimise, "minimise", QRect(966, 24, 32, 32));
    // The row under the clock is free from the mode keys to the margin: one line.
    StatusLabelAt(page, n.status, QRect(505, 70, 500, 38));
    kit::Picture(page, n.logo, "logo", QRect(194, 659, 200, 34));
    kit::Label(page, n.caption, QString::fromUtf8(CompanyCaption()), QRect(399, 657, 480, 38), "footer");
    kit::IconKey(page, n.info, "info", QRect(906, 674, 32, 32));
    kit::IconKey(page, n.quit, "quit", QRect(961, 674, 32, 32));
}

} // namespace kit
