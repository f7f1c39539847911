#include "ModalSeam.h"

#include "Theme.h"

#include <QAbstractButton>
#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>

namespace ModalSeam {
namespace {
Handler &currentHandler()
{
    static Handler handler;
    return handler;
}

int runHandled(const ModalRecord &record, QDialog *dialog)
{
    // Copy: the handler may replace itself while it runs.
    Handler handler = currentHandler();
    QPointer<QDialog> guard(dialog);
    // Shown without modality so the dialog's show handling runs as it would.
    dialog->show();
    const int result = handler(record, dialog);
    if (guard && guard->isVisible())
        guard->hide();
    return result;
}
} // namespace

int Message(QWidget *parent, Kind kind, const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case Kind::Warning:
        icon = QMessageBox::Warning;
        break;
    case Kind::Error:
        icon = QMessageBox::Critical;
        break;
    case Kind::Question:
        icon = QMessageBox::Question;
        break;
    case Kind::Information:
    case Kind::Dialog:
        icon = QMessageBox::Information;
        break;
    }
    // Heap + guard: the parent may go away while the box is open.
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
    box->setObjectName(QStringLiteral("MessageBox"));
    // Read and answered on a touch panel: the pages' look, large text,
    // finger-sized keys.
    box->setStyleSheet(ThemeDialogStyleSheet());
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    // The panel speaks Chinese; Qt's own key texts would be English. The
    // pages' keys carry their caption alone.
    for (QAbstractButton *b : box->buttons()) {
        b->setIcon(QIcon());
        switch (box->standardButton(b)) {
        case QMessageBox::Ok:
            b->setText(QStringLiteral("确定"));
            break;
        case QMessageBox::Cancel:
            b->setText(QStringLiteral("取消"));
            break;
        case QMessageBox::Yes:
            b->setText(QStringLiteral("是"));
            break;
        case QMessageBox::No:
            b->setText(QStringLiteral("否"));
            break;
        default:
            break;
        }
    }
    int result;
    if (currentHandler()) {
        const ModalRecord record{kind, title, text, box->objectName()};
        result = runHandled(record, box);
    } else {
        box->exec();
        result = box ? int(box->standardButton(box->clickedButton())) : int(QMessageBox::NoButton);
        // Escape or the close box on a single-button box counts as that button.
        if (box && result == QMessageBox::NoButton && box->buttons().size() == 1)
            result = int(box->standardButton(box->buttons().constFirst()));
    }
    delete box;
    return result;
}

int Exec(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    if (currentHandler()) {
        const ModalRecord record{Kind::Dialog, dialog->windowTitle(), QString(), dialog->objectName()};
        return runHandled(record, dialog);
    }
    return dialog->exec();
}

void SetHandler(Handler handler) { currentHandler() = std::move(handler); }
void ClearHandler() { currentHandler() = nullptr; }
bool HasHandler() { return bool(currentHandler()); }

} // namespace ModalSeam
