#pragma once
// Every modal message box and dialog of the program opens through here, so a
// test can see what would have been asked and answer it without an event loop.
#include <QMessageBox>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace ModalSeam {

// Dialog: a dialog of our own (keypad, text input) opened with Exec.
enum class Kind { Warning, Error, Information, Question, Dialog };

struct ModalRecord {
    Kind kind = Kind::Dialog;
    QString title;      // window title ("警告对话框", "输入对话框", ...)
    QString text;       // message text; empty for a dialog
    QString objectName; // the dialog's objectName ("frmCalc", "frmInput", ...)
};

// Shows a modal message box; returns the pressed QMessageBox::StandardButton.
// defaultButton: the key Return presses (none given: Qt's choice).
int Message(QWidget *parent, Kind kind, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Runs the dialog modally and returns its result (QDialog::Accepted/Rejected,
// or whatever the handler returns).
int Exec(QDialog *dialog);

// With a handler set, Message and Exec do not block: the dialog (for Message
// the prepared QMessageBox) is shown without modality, the handler may act on
// it (click keys, type) and its return value is the result; the dialog is
// hidden afterwards if the handler left it open. Without a handler: exec().
using Handler = std::function<int(const ModalRecord &, QDialog *)>;
void SetHandler(Handler handler);
void ClearHandler();
bool HasHandler();

} // namespace ModalSeam
