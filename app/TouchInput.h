#pragma once
// Touch input of the main window: the numeric keypad placed beside the touched
// field, the password prompt, the text input dialog and the system touch
// keyboard. UI thread only.
#include "InputDialog.h"
#include "Keypad.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QLineEdit;
class QWidget;

// The keypad's target for a field outside the 27 Tags (ShowKeypadNear).
inline constexpr int kUntaggedField = -1;

// Top-left corner of the keypad for a field Tag, from the live positions:
// the main window's frame origin, the field's geometry in its parent, the
// width of edtMois1 and, for Tags 18 and 19, edtWeight3's geometry.
// Unused widgets may be nullptr. A Tag outside 1..27 gives the window origin.
QPoint KeypadPosition(int tag, QWidget *mainWindow, QWidget *field, QWidget *edtMois1, QWidget *edtWeight3);

// Where a keypad of size goes that would stand at preferred (screen
// positions): moved the least so that it lies inside bounds (the window on
// the panel) and leaves field free, so the operator sees what is typed
// into. preferred, kept inside bounds, when no place does both.
QPoint FitKeypad(QPoint preferred, QSize size, const QRect &field, const QRect &bounds);

// What the keypad says it asks for: the field's caption on its page (the
// caption left of the field, with the point it is for above it in a table;
// else the caption above it), or the field's "keypadTitle" property.
QString KeypadTitle(const QLineEdit *field);

// Opens the keypad for the field with that Tag (its target) with the field's
// text at pos, fitted to leave the field in sight (masked when asked or for
// Tag 23) and, on Return, writes the text into the field. True when confirmed.
bool ShowKeypadFor(QLineEdit *field, int tag, QPoint pos, bool masked);

// For a numeric field without a Tag (the analysis page's; target
// kUntaggedField): opens the keypad unmasked with the field's text at pos,
// fitted as above, and, on Return, writes the text into the field. True when
// confirmed.
bool ShowKeypadNear(QLineEdit *field, QPoint pos);

// The password prompt (target 0), titled "请输入口令": empty and masked, at
// the main window's origin + (dx, dy). check (if any) refuses entries with a
// text the keypad says, staying open; message: said from the opening on. The
// text confirmed with Return (empty when the display was); none when the
// keypad was closed.
std::optional<QString> ShowKeypadPrompt(QWidget *mainWindow, int dx, int dy, TfrmCalc::Check check = {},
                                        const QString &message = QString());

// Opens the text input dialog titled title (what it asks for) at the main
// window's origin + (300, 150) on screen type 2, + (300, 50) otherwise. What
// was confirmed (the category in grain mode only); none when the dialog was
// cancelled or closed. Throws AppError when the catalogue cannot be read for
// the category list. maxLength: the characters the text may have (those of
// the field it is for).
std::optional<InputDialogResult> ShowInputDialog(QWidget *mainWindow, const QString &title, const QString &initialText,
                                                 bool withCategory, int screenType, int maxLength = 32767);

// The on-screen keyboard (onboard) shown or hidden over its D-Bus interface
// on the session bus. Never waits for an answer; without a session bus or
// without onboard on it nothing happens and nothing is reported.
void ShowTouchKeyboard();
void HideTouchKeyboard();
