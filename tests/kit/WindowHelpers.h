#pragma once
// What the window tests share: the password keypad answered through the
// modal seam, and the bounded wait that keeps the event loop running.
#include "Keypad.h"
#include "ModalSeam.h"
#include "WaitFor.h"

#include <QAbstractButton>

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
