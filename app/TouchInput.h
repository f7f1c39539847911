#pragma once
// Touch input of the main window: the numeric keypad placed beside the touched
// field, the password prompt, the text input dialog and the system touch
// keyboard. UI thread only.
#include <QPoint>
#include <QString>

class QLineEdit;
class QWidget;

// Result of a prompt (keypadTarget 0); emptied whenever the keypad opens.
extern QString keypadText;
// 0: keypadText; 1..27: the field with that Tag; kUntaggedField: a field
// outside the 27 (ShowKeypadNear). Keeps its last value.
extern int keypadTarget;
inline constexpr int kUntaggedField = -1;
// Result text of the input dialog; the caller empties it after use.
extern QString inputText;

// Start-up: keypadText empty, keypadTarget 0.
void ResetTouchInputState();

// Top-left corner of the keypad for a field Tag, from the live positions:
// the main window's frame origin, the field's geometry in its parent, the
// width of edtMois1 and, for Tags 18 and 19, edtWeight3's geometry.
// Unused widgets may be nullptr. A Tag outside 1..27 gives the window origin.
QPoint KeypadPosition(int tag, QWidget *mainWindow, QWidget *field, QWidget *edtMois1, QWidget *edtWeight3);

// keypadTarget := tag; opens the keypad with the field's text at pos (masked
// when asked or for Tag 23) and, on Return, writes the text into the field.
// True when confirmed.
bool ShowKeypadFor(QLineEdit *field, int tag, QPoint pos, bool masked);

// For a numeric field without a Tag (the analysis page's): keypadTarget :=
// kUntaggedField; opens the keypad unmasked with the field's text at pos and,
// on Return, writes the text into the field. True when confirmed.
bool ShowKeypadNear(QLineEdit *field, QPoint pos);

// The password prompt: keypadTarget 0, empty and masked, at the main window's
// origin + (dx, dy). Returns keypadText: the confirmed text or empty.
QString ShowKeypadPrompt(QWidget *mainWindow, int dx, int dy);

// Opens the text input dialog at the main window's origin + (300, 150) on
// screen type 2, + (300, 50) otherwise. On confirm sets inputText (and
// inputCategory in grain mode). True when confirmed. Throws AppError when the
// catalogue cannot be read for the category list. maxLength: the characters
// the text may have (those of the field it is for).
bool ShowInputDialog(QWidget *mainWindow, const QString &initialText, bool withCategory, int screenType,
                     int maxLength = 32767);

// Start "OpenTabTip" / "OpenTabTip.exe close" when found on the PATH; without
// it nothing happens and nothing is reported.
void ShowTouchKeyboard();
void HideTouchKeyboard();
