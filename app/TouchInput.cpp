#include "TouchInput.h"

#include "InputDialog.h"
#include "Keypad.h"
#include "ModalSeam.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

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

namespace {
// Created for one opening and gone when it closes; the guard covers a parent
// destroyed while the keypad was open.
// The confirmed text; none when the keypad was closed.
std::optional<QString> runKeypad(QWidget *parent, int target, QLineEdit *field, const QString &initial, QPoint pos,
                                 bool masked)
{
    QPointer<TfrmCalc> calc = new TfrmCalc(parent);
    calc->setInitialText(initial);
    calc->setMasked(masked);
    calc->setTarget(target, field);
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
    return runKeypad(field->window(), tag, field, field->text(), pos, masked || tag == 23).has_value();
}

bool ShowKeypadNear(QLineEdit *field, QPoint pos)
{
    if (!field)
        return false;
    return runKeypad(field->window(), kUntaggedField, field, field->text(), pos, false).has_value();
}

std::optional<QString> ShowKeypadPrompt(QWidget *mainWindow, int dx, int dy)
{
    const QPoint origin = mainWindow ? mainWindow->pos() : QPoint();
    return runKeypad(mainWindow, 0, nullptr, QString(), origin + QPoint(dx, dy), true);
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
