#pragma once
// What the window tests share: the password keypad answered through the
// modal seam, the bounded wait that keeps the event loop running, and keys,
// lists and fields touched as an operator would.
#include "Keypad.h"
#include "ModalSeam.h"
#include "WaitFor.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QWidget>

// Answers the password keypad by pressing the keys of text, then Return.
inline void AnswerKeypadWith(const QString &text)
{
    ModalSeam::SetHandler([text](const ModalSeam::ModalRecord &, QDialog *dialog) {
        auto *calc = qobject_cast<TfrmCalc *>(dialog);
        if (!calc)
            return int(QDialog::Rejected);
        for (QChar ch : text)
            calc->findChild<QAbstractButton *>(QStringLiteral("edt") + ch)->click();
        calc->findChild<QAbstractButton *>(QStringLiteral("edtReturn"))->click();
        return calc->result();
    });
}

// Presses the key named name under window as an operator would. False (with
// the reason on stderr) when there is no such key or it is disabled, so
// that the test fails instead of checking a page that nothing changed.
[[nodiscard]] inline bool Press(const QWidget *window, const char *name)
{
    auto *key = window->findChild<QAbstractButton *>(QLatin1String(name));
    if (!key || !key->isEnabled()) {
        qWarning("Press: key %s %s", name, !key ? "missing" : "disabled");
        return false;
    }
    key->click();
    return true;
}

// Touches the selected row of the grain list named name, as a finger on it.
[[nodiscard]] inline bool TouchSelectedRow(const QWidget *window, const char *name)
{
    auto *list = window->findChild<QListWidget *>(QLatin1String(name));
    if (!list || !list->currentItem() || !list->isEnabled()) {
        qWarning("TouchSelectedRow: list %s %s", name, !list ? "missing" : "without a selected row or disabled");
        return false;
    }
    emit list->itemClicked(list->currentItem());
    return true;
}

// A finger lifted from the middle of widget (a keypad field has no click of
// its own: it opens on the release).
inline void Touch(QWidget *widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
}
