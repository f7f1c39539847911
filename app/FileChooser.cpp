#include "FileChooser.h"

#include "ModalSeam.h"

#include <QDir>
#include <QFileDialog>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QPointer>

namespace {

// Says "no input method here" for the fields it watches.
class LettersOnly final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::InputMethodQuery) {
            auto *query = static_cast<QInputMethodQueryEvent *>(event);
            if (query->queries() & Qt::ImEnabled) {
                query->setValue(Qt::ImEnabled, false);
                query->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QString RemovableMediaFolder()
{
    return QDir(QStringLiteral("/media")).exists() ? QStringLiteral("/media") : QString();
}

std::optional<QString> ChooseFileOrFolder(QWidget *parent, const FileChoice &choice)
{
    // Heap + guard: the window may go away while the dialog is open.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, choice.title, choice.start);
    dialog->setObjectName(choice.objectName);
    if (choice.folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setOptions(QFileDialog::DontUseNativeDialog);
        if (!choice.filter.isEmpty())
            dialog->setNameFilter(choice.filter);
    }
    // The dialog turns the input method back on as it follows the typed
    // path: its fields answer every ask that they take none.
    auto *latin = new LettersOnly(dialog);
    for (QLineEdit *field : dialog->findChildren<QLineEdit *>()) {
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
        field->installEventFilter(latin);
    }
    // Large type and rows for a finger, inside the panel.
    QFont font = dialog->font();
    font.setPointSize(qMax(font.pointSize(), 14));
    dialog->setFont(font);
    dialog->setStyleSheet(QStringLiteral("QAbstractItemView::item { min-height: 40px; }"
                                         "QPushButton { min-height: 48px; min-width: 110px; }"));
    if (parent) {
        const QSize room = parent->window()->size();
        dialog->resize(qMin(900, room.width() - 40), qMin(560, room.height() - 40));
    }
    const int result = ModalSeam::Exec(dialog);
    std::optional<QString> chosen;
    if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    delete dialog.data();
    return chosen;
}
