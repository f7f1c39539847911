/*
 * Builds the look of the program as plain values: fonts, a ground colour and style sheets. Nothing
 * is stored or applied here, so a caller has to install what it gets. The page sheet picks widgets
 * by class and by their dynamic property "role", and the dialog sheet is the page sheet with
 * further rules appended, so a change to the pages reaches the dialogs too.
 */
#include "Theme.h"

QFont ThemeFont()
{
    // The QWidget rule in ThemeStyleSheet() spells out the same family and the same 20 px; change
    // them together, or styled and unstyled text will differ.
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setStyleHint(QFont::SansSerif);
    // Pixels, not points: the size then does not vary with the screen's reported DPI, just as the
    // px sizes in the style sheet do not.
    f.setPixelSize(20);
    return f;
}

QFont ThemeApplicationFont(const QFont &base)
{
    // Works on a copy in which only the family and the style hint change, so the size and weight
    // of base survive; ThemeFont() would force 20 px instead.
    QFont f = base;
    f.setFamily(ThemeFont().family());
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// A rule with a role outranks the plain class rule: a QLabel with role "big" gets 38 px, one
// without a role the 20 px of QWidget. Qt matches the property when it polishes the widget, so a
// role changed later takes effect only after the style is applied again.
QString ThemeStyleSheet()
{
    // Colours: night-blue ground, white type, cyan accents; the status and
    // failure lines keep the colours operators know (green, red, yellow).
    return QStringLiteral(R"(
QWidget { color: #f2f5f8; font-family: "Noto Sans CJK SC"; font-size: 20px; }
QLabel { background: transparent; }
QLabel[role="title"] { font-size: 34px; font-weight: bold; color: #ffffff; }
QLabel[role="big"] { font-size: 38px; font-weight: bold; color: #ffffff; }
QLabel[role="result"] { font-size: 28px; color: #ffffff; }
QLabel[role="error"] { font-size: 26px; color: #ffe14d; }
QLabel[role="status"] { font-size: 22px; font-weight: bold; color: #c0c0c0; }
QLabel[role="version"] { font-size: 20px; color: #c0c0c0; }
QLabel[role="line"] { font-size: 22px; color: #7fe3ff; }
QLabel[role="last"] { font-size: 22px; color: #7fe3ff; background: rgba(16, 40, 64, 160); border-left: 4px solid #58a6e8; padding-left: 8px; }
QLabel[role="caption"] { font-size: 22px; color: #dfe7ef; }
QLabel[role="point"] { font-size: 19px; color: #9fd8ff; }
QLabel[role="unit"] { font-size: 24px; color: #dfe7ef; }
QLabel[role="footer"] { font-size: 22px; color: #ffffff; }
QLabel[role="panel"] { font-size: 22px; font-weight: bold; color: #ffffff; background: #1f6fd1; border-radius: 4px; }
QLabel[role="legend"] { font-size: 16px; color: #ffffff; background: #2a3644; border: 1px solid #6c7a89; }

QPushButton, QToolButton {
  color: #ffffff; font-size: 22px; font-weight: bold;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2b5d8c, stop:1 #173a5c);
  border: 2px solid #58a6e8; border-radius: 10px; padding: 4px;
}
QPushButton:pressed, QToolButton:pressed { background: #0f2a44; border-color: #9fd8ff; }
QPushButton:disabled, QToolButton:disabled { color: #7d8894; border-color: #3b4a58; background: #1a2430; }
QToolButton[role="menu"] { font-size: 30px; border-radius: 16px; }
QToolButton[role="mode"] { font-size: 26px; }
QToolButton[role="mode"]:checked {
  color: #1a1a1a; border: 3px solid #ffe14d;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffe98a, stop:1 #f0b52a);
}
QToolButton[role="header"] { background: rgba(16, 40, 64, 180); border: 2px solid #58a6e8; }
QToolButton[role="icon"] { background: transparent; border: none; padding: 0; }
QToolButton[role="icon"]:pressed { background: rgba(255, 255, 255, 60); }

QLineEdit { font-size: 24px; border-radius: 6px; padding: 2px 8px; border: 2px solid #6c7a89; }
QLineEdit[role="keypad"] { background: #fff6d5; color: #111111; border-color: #d8b94a; lineedit-password-character: 35; }
QLineEdit[role="display"] { background: #0e6f73; color: #ffffff; border-color: #28a9ae; }
QLineEdit[role="bigdisplay"] { background: #0e6f73; color: #ffffff; border-color: #28a9ae; font-size: 44px; font-weight: bold; }
QLineEdit[role="edit"] { background: #f4f7fa; color: #111111; }
QComboBox { background: #f4f7fa; color: #111111; font-size: 22px; border-radius: 6px; padding: 2px 8px; }
QComboBox QAbstractItemView { background: #f4f7fa; color: #111111; selection-background-color: #2b5d8c; }

QListWidget { background: #122232; color: #ffffff; font-size: 24px; border: 2px solid #58a6e8; border-radius: 6px; }
QListWidget::item { min-height: 44px; padding-left: 8px; }
QListWidget::item:selected { background: #2f8fdb; color: #ffffff; }
QListWidget:disabled { color: #7d8894; border-color: #3b4a58; background: #101c28; }
QListWidget::item:selected:disabled { background: #35516d; color: #c0c8d0; }
QScrollBar:vertical { width: 30px; background: #0f1a26; }
QScrollBar::handle:vertical { background: #4b6d8e; min-height: 40px; border-radius: 6px; }

QCheckBox { font-size: 22px; spacing: 10px; }
QCheckBox::indicator { width: 30px; height: 30px; border: 2px solid #9fd8ff; border-radius: 4px; background: #122232; }
QCheckBox::indicator:checked { background: #2fd36b; }

QGroupBox { font-size: 20px; color: #9fd8ff; border: 2px solid #35516d; border-radius: 8px; margin-top: 12px; }
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; }

QLCDNumber { color: #33ff99; background: transparent; border: none; }
QLCDNumber[role="odometer"] { color: #ffffff; background: #101010; border: 2px solid #6c7a89; border-radius: 4px; }
QFrame[role="bevel"] { color: #35516d; background: #35516d; border: none; }
QChartView { background: transparent; border: none; }
)");
}

// Also feeds the dialog sheet through name(), which writes these three values as #0b1420.
QColor ThemeGround() { return QColor(11, 20, 32); }

// The arg() call binds to the appended literal alone, before the + joins the two texts, so a
// percent sign in the page sheet would not be taken for a placeholder. The appended rules come
// last and therefore win over page rules of equal weight.
QString ThemeDialogStyleSheet()
{
    // The box's own frame stands out from the page under it; the keys keep
    // the pages' look, sized for a finger and for the widest Chinese caption.
    return ThemeStyleSheet() + QStringLiteral(R"(
QMessageBox, QFrame[role="dialog"] { background: %1; border: 2px solid #58a6e8; }
QMessageBox QLabel { font-size: 24px; color: #ffffff; }
QMessageBox QPushButton { font-size: 24px; min-width: 150px; min-height: 64px; }
)")
                                   .arg(ThemeGround().name());
}
