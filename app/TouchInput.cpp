#include "TouchInput.h"

#include "InputDialog.h"
#include "Keypad.h"
#include "ModalSeam.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <algorithm>

QPoint KeypadPosition(int tag, QWidget *mainWindow, QWidget *field, QWidget *edtMois1, QWidget *edtWeight3)
{
    const QPoint origin = mainWindow ? mainWindow->pos() : QPoint();
    if (tag < 1 || tag > 27 || !field)
        return origin;
    const int L = origin.x();
    const int T = origin.y();
    const QRect f = field->geometry();
    // Tags 18 and 19 sit in a group box; the keypad goes by edtWeight3 on the page.
    const QRect e = edtWeight3 ? edtWeight3->geometry() : f;
    const int W = edtMois1 ? edtMois1->width() : f.width();
    switch (tag) {
    case 1:
    case 2:
        return {L + f.left() + W + 5, T + f.top() - 100};
    case 3:
        return {L + f.left() + W - 8, T + f.top() - 100};
    case 4:
    case 5:
        return {L + f.left() - 473, T + f.top() - 100};
    case 6:
    case 7:
        return {L + f.left() + W + 5, T + f.top() - 250};
    case 8:
        return {L + f.left() + W - 8, T + f.top() - 250};
    case 9:
    case 10:
        return {L + f.left() - 473, T + f.top() - 250};
    case 11:
        return {L + f.left() + f.width() + 35, T + f.top() + f.height() + 70};
    case 12:
        return {L + f.left() + f.width() + 30, T + f.top() + f.height() + 70};
    case 13:
    case 14:
        return {L + f.left() + f.width() + 35, T + f.top() + f.height() + 190};
    case 15:
    case 16:
        return {L + f.left() + f.width() + 5, T + f.top() + f.height() - 50};
    case 17:
        return {L + f.left() - 475, T + f.top() + f.height() - 50};
    case 18:
        return {L + e.left() - 220, T + e.top() + e.height() - 120};
    case 19:
        return {L + e.left() - 220, T + e.top() + e.height() - 60};
    case 20:
    case 21:
        return {L + f.left() + f.width() + 5, T + f.top() + f.height() - 45};
    case 22:
        return {L + f.left() + f.width() + 35, T + f.top() + f.height() + 140};
    case 23:
        return {L + f.left() + 35, T + f.top() + 210};
    case 24:
        return {L + f.left() + W + 5, T + f.top() - 120};
    case 25:
        return {L + f.left() + W + 5, T + f.top() - 180};
    default:
        return {L + f.left() + 40, T + f.top() + 120}; // 26, 27
    }
}

QPoint FitKeypad(QPoint preferred, QSize size, const QRect &field, const QRect &bounds)
{
    auto inside = [&](QPoint p) {
        return QPoint(qBound(bounds.left(), p.x(), bounds.right() + 1 - size.width()),
                      qBound(bounds.top(), p.y(), bounds.bottom() + 1 - size.height()));
    };
    const QPoint first = inside(preferred);
    if (!QRect(first, size).intersects(field))
        return first;
    // Below, above, right of or left of the field, a little apart from it.
    const int gap = 8;
    const QPoint tries[] = {{first.x(), field.bottom() + 1 + gap},
                            {first.x(), field.top() - gap - size.height()},
                            {field.right() + 1 + gap, first.y()},
                            {field.left() - gap - size.width(), first.y()}};
    std::optional<QPoint> best;
    for (const QPoint &t : tries) {
        const QPoint p = inside(t);
        if (QRect(p, size).intersects(field))
            continue;
        if (!best || (p - preferred).manhattanLength() < (*best - preferred).manhattanLength())
            best = p;
    }
    return best.value_or(first);
}

namespace {
// A caption as a title: the spaces that spread a caption over its label's
// width go ("皮  重" is 皮重); a space between Latin and Chinese stays.
QString TitleText(const QString &caption)
{
    const QStringList words = caption.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    for (const QString &w : words) {
        if (!out.isEmpty() && out.back().unicode() < 0x80 && w.front().unicode() < 0x80)
            out += QLatin1Char(' ');
        else if (!out.isEmpty() && (out.back().unicode() < 0x80) != (w.front().unicode() < 0x80) &&
                 out.back().isLetterOrNumber() && w.front().isLetterOrNumber())
            out += QLatin1Char(' ');
        out += w;
    }
    return out;
}

// Pixels two ranges share.
int Shared(int a0, int a1, int b0, int b1) { return qMin(a1, b1) - qMax(a0, b0); }
} // namespace

QString KeypadTitle(const QLineEdit *field)
{
    if (!field)
        return QString();
    if (const QVariant own = field->property("keypadTitle"); own.isValid())
        return own.toString();
    // Two fields share one caption row: the second has its own name.
    static const QHash<QString, QString> named = {
        {QStringLiteral("edtTime2"), QStringLiteral("检测时间(s)")},
        {QStringLiteral("edtHeartPort"), QStringLiteral("心跳端口")},
    };
    if (const auto it = named.constFind(field->objectName()); it != named.cend())
        return *it;
    const QWidget *parent = field->parentWidget();
    if (!parent)
        return QString();
    const QRect f = field->geometry();
    const QLabel *row = nullptr, *point = nullptr, *above = nullptr;
    for (const QLabel *l : parent->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect g = l->geometry();
        const QString role = l->property("role").toString();
        if (l->isHidden() || l->text().isEmpty())
            continue;
        const bool sameRow = Shared(g.top(), g.bottom(), f.top(), f.bottom()) >= f.height() / 2;
        const bool sameColumn = Shared(g.left(), g.right(), f.left(), f.right()) >= f.width() / 2;
        if (role == QLatin1String("caption") && sameRow && g.right() < f.left()) {
            if (!row || g.right() > row->geometry().right())
                row = l;
        } else if (sameColumn && g.bottom() < f.top()) {
            const QLabel *&slot = role == QLatin1String("point") ? point : above;
            if ((role == QLatin1String("point") || role == QLatin1String("caption")) &&
                (!slot || g.bottom() > slot->geometry().bottom()))
                slot = l;
        }
    }
    // The point above names a column only in a table: a row of such fields.
    const auto siblings = parent->findChildren<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    const bool table = std::ranges::any_of(siblings, [&](const QLineEdit *e) {
        return e != field && Shared(e->y(), e->geometry().bottom(), f.top(), f.bottom()) >= f.height() / 2;
    });
    if (row && point && table)
        return TitleText(row->text()) + QStringLiteral(" · ") + TitleText(point->text());
    if (row)
        return TitleText(row->text());
    return above ? TitleText(above->text()) : QString();
}

namespace {
struct Opening {
    int target = 0;
    QLineEdit *field = nullptr;
    QString initial;
    QPoint pos;
    bool masked = false;
    QString title;
    TfrmCalc::Check check;
    QString message;
};

// Created for one opening and gone when it closes; the guard covers a parent
// destroyed while the keypad was open.
// The confirmed text; none when the keypad was closed.
std::optional<QString> runKeypad(QWidget *parent, const Opening &o)
{
    QPointer<TfrmCalc> calc = new TfrmCalc(parent);
    calc->setInitialText(o.initial);
    calc->setMasked(o.masked);
    calc->setTarget(o.target, o.field);
    calc->setTitle(o.title);
    calc->setMessage(o.message);
    calc->setCheck(o.check);
    QPoint pos = o.pos;
    // The field stays in sight, and the keypad on the panel (the window fills it).
    if (o.field)
        pos = FitKeypad(pos, calc->size(), QRect(o.field->mapToGlobal(QPoint(0, 0)), o.field->size()),
                        o.field->window()->frameGeometry());
    calc->move(pos);
    const int result = ModalSeam::Exec(calc);
    std::optional<QString> confirmed;
    if (result == QDialog::Accepted)
        confirmed = calc ? calc->confirmedText() : QString();
    delete calc.data();
    return confirmed;
}
} // namespace

bool ShowKeypadFor(QLineEdit *field, int tag, QPoint pos, bool masked)
{
    if (!field || tag < 1 || tag > 27)
        return false;
    Opening o;
    o.target = tag;
    o.field = field;
    o.initial = field->text();
    o.pos = pos;
    o.masked = masked || tag == 23;
    o.title = KeypadTitle(field);
    return runKeypad(field->window(), o).has_value();
}

bool ShowKeypadNear(QLineEdit *field, QPoint pos)
{
    if (!field)
        return false;
    Opening o;
    o.target = kUntaggedField;
    o.field = field;
    o.initial = field->text();
    o.pos = pos;
    o.title = KeypadTitle(field);
    return runKeypad(field->window(), o).has_value();
}

std::optional<QString> ShowKeypadPrompt(QWidget *mainWindow, int dx, int dy, TfrmCalc::Check check,
                                        const QString &message)
{
    Opening o;
    o.pos = (mainWindow ? mainWindow->pos() : QPoint()) + QPoint(dx, dy);
    o.masked = true;
    o.title = QStringLiteral("请输入口令");
    o.check = std::move(check);
    o.message = message;
    return runKeypad(mainWindow, o);
}

std::optional<InputDialogResult> ShowInputDialog(QWidget *mainWindow, const QString &title, const QString &initialText,
                                                 bool withCategory, int screenType, int maxLength)
{
    QPointer<TfrmInput> dialog = new TfrmInput(mainWindow);
    dialog->setTitle(title);
    dialog->setWithCategory(withCategory);
    dialog->setInitialText(initialText);
    const QPoint origin = mainWindow ? mainWindow->pos() : QPoint();
    dialog->move(origin + QPoint(300, screenType == 2 ? 150 : 50));
    try {
        // Filled before showing so a catalogue error reaches the caller's handler.
        dialog->FormShow();
    } catch (...) {
        delete dialog.data();
        throw;
    }
    dialog->edtInput->setMaxLength(maxLength);
    const int result = ModalSeam::Exec(dialog);
    std::optional<InputDialogResult> confirmed;
    if (result == QDialog::Accepted)
        confirmed = dialog ? dialog->confirmed() : InputDialogResult{};
    delete dialog.data();
    return confirmed;
}

namespace {
// onboard's own interface.
const QString kKeyboardService = QStringLiteral("org.onboard.Onboard");
const QString kKeyboardPath = QStringLiteral("/org/onboard/Onboard/Keyboard");
const QString kKeyboardInterface = QStringLiteral("org.onboard.Onboard.Keyboard");

void callKeyboard(const QString &method)
{
    // With no session bus at all, libdbus would try to launch one through
    // the display: there is simply no keyboard to ask then.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo::exists(runtimeBus)))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kKeyboardService, kKeyboardPath, kKeyboardInterface, method);
    // Only a keyboard that already runs: the bus starts none for us.
    call.setAutoStartService(false);
    // Asked without waiting for the answer: the dialog never waits on the
    // keyboard. (onboard ignores a call sent as needing no answer.)
    bus.asyncCall(call);
}
} // namespace

void ShowTouchKeyboard() { callKeyboard(QStringLiteral("Show")); }

void HideTouchKeyboard() { callKeyboard(QStringLiteral("Hide")); }
