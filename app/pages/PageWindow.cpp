/*
 * Two helpers let a page edit a line field through the input dialog and tie a widget's enabled
 * state to the operations host's busy table. Both work through the PageWindow they are given, so a
 * page needs no knowledge of the main window's class.
 */
#include "pages/PageWindow.h"

#include "Operations.h"
#include "Program.h"
#include "TouchInput.h"

#include <QLineEdit>
#include <algorithm>

void TypeFreeText(PageWindow &window, QLineEdit *field, int limit, const QString &title)
{
    std::optional<InputDialogResult> typed;
    // With a limit of 20 and a stored text of 30 characters this gives 30.
    const int maxLength = std::max<int>(limit, field->text().size());
    window.Guarded([&] {
        typed = ShowInputDialog(window.mainWindow(), title, field->text(), false, window.screenType(), maxLength);
    });
    // A dialog closed without confirming keeps the field: it must not lose the name.
    if (typed)
        field->setText(typed->inputText);
}

void FollowBusy(PageWindow &window, QWidget *widget, OpRequest request)
{
    OperationsHost &host = window.program().operations();
    auto follow = [&host, widget, request] { widget->setEnabled(!host.Check(request)); };
    host.OnBusyChanged(widget, follow);
    // Sets the state at once, so a request already refused now shows without waiting for the next
    // change.
    follow();
}
