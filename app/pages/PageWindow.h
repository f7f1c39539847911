#pragma once
// What a working page needs of the window it stands in: the program's
// workflows for its keys, the error box around a key's work, and the window
// itself (the keypad and the dialogs open relative to it).
#include <QAbstractButton>
#include <QObject>
#include <functional>
#include <utility>

enum class OpRequest;
class Program;
class QLabel;
class QLineEdit;
class QString;
class QWidget;

class PageWindow {
public:
    virtual ~PageWindow() = default;
    virtual Program &program() const = 0;
    // Runs step, showing an AppError (or any exception) in the error box;
    // false then.
    virtual bool Guarded(const std::function<void()> &step) = 0;
    // The main window: the origin of the keypad and the parent of dialogs.
    virtual QWidget *mainWindow() = 0;
    // A page's device-status label, just made: it shows the device state
    // from now on, the current one at once.
    virtual void StatusLabelMade(QLabel *label) = 0;
    // False while start-up could not load the settings: their page shows
    // nothing rather than defaults that were never stored.
    virtual bool settingsLoaded() const = 0;
    // The run's screen type: the pages lay their controls out for it.
    virtual int screenType() const = 0;
};

// key runs step when pressed, any error shown in the window's error box.
template <typename Step>
void OnKey(PageWindow &window, QAbstractButton *key, Step step)
{
    QObject::connect(key, &QAbstractButton::clicked, key, [&window, step = std::move(step)] { window.Guarded(step); });
}

// Free text for field through the input dialog titled title (the field's
// caption); typing stops at limit characters, or at the length of a longer
// stored text, which is never cut.
void TypeFreeText(PageWindow &window, QLineEdit *field, int limit, const QString &title);

// widget (a key, a grain list) looks disabled for as long as the busy table
// would refuse request; whatever still reaches the workflow is refused there.
void FollowBusy(PageWindow &window, QWidget *widget, OpRequest request);
