#include "pages/PageWindow.h"

#include "TouchInput.h"

#include <QLineEdit>
#include <algorithm>

void TypeFreeText(PageWindow &window, QLineEdit *field, int limit, const QString &title)
{
    std::optional<InputDialogResult> typed;
    const int maxLength = std::max<int>(limit, field->text().size());
    window.Guarded([&] {
        typed = ShowInputDialog(window.mainWindow(), title, field->text(), false, window.screenType(), maxLength);
    });
    // A dialog closed without confirming keeps the field: it must not lose the name.
    if (typed)
        field->setText(typed->inputText);
}
