#include "pages/PageWindow.h"

#include "TouchInput.h"
#include "uMain.h" // screenType

#include <QLineEdit>
#include <algorithm>

void TypeFreeText(PageWindow &window, QLineEdit *field, int limit)
{
    ShowTouchKeyboard();
    bool confirmed = false;
    const int maxLength = std::max<int>(limit, field->text().size());
    window.Guarded(
        [&] { confirmed = ShowInputDialog(window.mainWindow(), field->text(), false, screenType, maxLength); });
    // A dialog closed without confirming keeps the field: it must neither lose
    // the name nor take a text another dialog left behind.
    if (confirmed)
        field->setText(inputText);
    inputText.clear();
}
