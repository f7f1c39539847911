#include "FileChooser.h"

#include "ModalSeam.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>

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
    // The completer's list takes the keys while it shows (after the first
    // '/'): it must not hand them to the input method either.
    for (QLineEdit *field : dialog->findChildren<QLineEdit *>()) {
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
        field->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
        if (QCompleter *completer = field->completer())
            completer->popup()->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
    for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
        view->setAttribute(Qt::WA_InputMethodEnabled, false);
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
