#pragma once
// The plant look: dark, high contrast, large type, a CJK font.
#include <QColor>
#include <QFont>
#include <QString>

QFont ThemeFont();
// base with the theme's family: every widget, chart and dialog then draws
// with the one CJK face the pages use, instead of loading a second one.
QFont ThemeApplicationFont(const QFont &base);
QString ThemeStyleSheet();
// The night-blue ground behind the pages, the message boxes and our dialogs.
QColor ThemeGround();
// A message box, or the panel (QFrame, role "dialog") that holds a dialog's
// controls, looks like the pages: the pages' look on their ground, framed,
// a message box's keys finger-sized (at least 64 px tall).
QString ThemeDialogStyleSheet();
