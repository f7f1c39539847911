#pragma once
// The plant look: dark, high contrast, large type, a CJK font.
#include <QFont>
#include <QString>

QFont ThemeFont();
// base with the theme's family: every widget, chart and dialog then draws
// with the one CJK face the pages use, instead of loading a second one.
QFont ThemeApplicationFont(const QFont &base);
QString ThemeStyleSheet();
