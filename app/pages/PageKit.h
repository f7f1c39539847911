#pragma once
// Small factories for the controls of the pages: every control gets its
// objectName, its design geometry and, for keys and fields, its "Tag". The
// look comes from the window's style sheet through the "role" property.
#include "InsightLine.h"

#include <QLineEdit>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QToolButton>

struct QMetaObject;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLCDNumber;
class QListWidget;
class QPushButton;
class QWidget;

namespace kit {

// The control of that name and kind below parent; stops the program (in every
// build type) when there is none, as a misspelt name is a build fault.
QWidget *Require(const QWidget *parent, const char *name, const QMetaObject &kind);
template <typename T>
T *Require(const QWidget *parent, const char *name)
{
    return static_cast<T *>(Require(parent, name, T::staticMetaObject));
}

// role: "" plain, "title", "big", "line" (status line), "caption", "unit"
QLabel *Label(QWidget *parent, const char *name, const QString &text, const QRect &r, const char *role = "");
// The device-status label of a working page: right-aligned, large, silver
// "设备状态-[正常]", on the header row right of the title; a fault text too
// long for one line takes two.
QLabel *StatusLabel(QWidget *parent, const char *name);
// A picture drawn from an SVG of the resources.
QLabel *Picture(QWidget *parent, const char *name, const char *svg, const QRect &r);
// A key with a caption only.
QPushButton *Key(QWidget *parent, const char *name, const QString &caption, const QRect &r, int tag = 0);
// A key with a picture above its caption (or a picture only when caption is empty).
QToolButton *PictureKey(QWidget *parent, const char *name, const QString &caption, const char *svg, const QRect &r,
                        int tag = 0);
// A wide key with its picture beside the caption.
QToolButton *WideKey(QWidget *parent, const char *name, const QString &caption, const char *svg, const QRect &r,
                     int tag = 0);
// The least width and height of a key a finger must hit.
inline constexpr int kMinHitSide = 44;
// A flat icon that acts as a key: drawn at r, its key reaching out evenly
// around it to kMinHitSide a side when r is smaller ("hitGrow" says by how much).
QToolButton *IconKey(QWidget *parent, const char *name, const char *svg, const QRect &r);
// An edit field that opens the numeric keypad (cream).
QLineEdit *KeypadField(QWidget *parent, const char *name, int tag, const QString &text, const QRect &r);
// The room a line edit gives its text: its contents less frame, padding,
// text margins and the 2 px a side the line edit keeps for itself.
QRect TextRoom(const QLineEdit *field);

// A field whose value can outgrow any width (a folder, a file, a list of
// hosts). Its end says most (the last folder, the file's name, the host just
// added): while it is not being typed in, it shows the end of the value,
// elided at the start ("…/一号线/"). text() stays the whole value.
class EndShownEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // What the field shows of its text while it has no focus.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A field only the program writes (teal; ignores typing). showEnd: an
// EndShownEdit.
QLineEdit *Display(QWidget *parent, const char *name, const QString &text, const QRect &r, bool showEnd = false);
// A plain edit field that accepts typing. showEnd: an EndShownEdit.
QLineEdit *Edit(QWidget *parent, const char *name, const QString &text, const QRect &r, bool showEnd = false);
QCheckBox *Check(QWidget *parent, const char *name, const QString &text, const QRect &r);
QListWidget *List(QWidget *parent, const char *name, const QRect &r);
QGroupBox *Group(QWidget *parent, const char *name, const QString &title, const QRect &r);
// An odometer-style elapsed-seconds display.
QLCDNumber *Odometer(QWidget *parent, const char *name, const QRect &r);
// Elapsed seconds on an odometer display: whole seconds and two decimals.
void ShowOdometer(QLCDNumber *display, double seconds);
// A grain list as the workflows see it: filled with nothing selected, the
// selected row (-1 none) and its text, the highlight put back.
void FillList(QListWidget *list, const QStringList &texts);
int SelectedRow(const QListWidget *list);
QString SelectedText(const QListWidget *list);
void SetHighlight(QListWidget *list, int row);
// A hint line beside a status line: calm when it informs, yellow when it warns.
void ShowInsight(QLabel *label, const InsightLine &line);
// A seven-segment number or clock.
QLCDNumber *Segments(QWidget *parent, const char *name, int digits, const QRect &r);
// A sunken separator line.
QFrame *Bevel(QWidget *parent, const char *name, const QRect &r);

// Where a control stands: at its design place r on the 1024 x 768 panel; on
// the 1024 x 600 one (screen type 2) moved up by up and grown by dw x dh. A
// key whose picture is sized by its height is made at r and then placed.
QRect At(int screenType, const QRect &r, int up, int dw = 0, int dh = 0);

// The frame of a working page: background, title bar with the title, back
// key at (25, 15), bottom bar unless bottomBar is false; background and
// bottom bar fit the panel's height.
void WorkingFrame(QWidget *page, int screenType, const QString &title, const char *backKey, bool bottomBar);
// A header key of a working page (86 x 66, picture, no caption) at x.
QToolButton *HeaderKey(QWidget *page, const char *name, const char *svg, int x);

// The frame of the two main pages: mode keys, date and clock, minimise,
// device status, logo, company caption, system and quit icons.
struct MainFrameNames {
    const char *bg, *auto_, *manual, *year, *month, *day, *dash1, *dash2, *clock, *minimise, *status, *logo, *caption,
        *info, *quit;
};
void MainFrame(QWidget *page, const MainFrameNames &names);

// The mode keys 自动 and 手动: checked while their mode is in force. A press
// does not check one: the window does when the mode has changed.
class ModeKey final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void nextCheckState() override;
};

} // namespace kit
