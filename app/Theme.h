#pragma once
// The plant look: dark, high contrast, large type, a CJK font.
#include <QFont>
#include <QString>

QFont ThemeFont();
QString ThemeStyleSheet();
