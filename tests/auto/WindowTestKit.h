#pragma once
// What the window tests share: the password keypad answered through the
// modal seam, and a bounded wait that keeps the event loop running.
#include "Keypad.h"
#include "ModalSeam.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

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

// Serves events until cond holds; false after ms.
inline bool WaitFor(const std::function<bool()> &cond, int ms)
{
    QDeadlineTimer t(ms);
    while (!cond()) {
        if (t.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
