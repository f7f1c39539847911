/*
 * Builds a modal preview from a ReviewList and reports whether the operator accepted it.
 * ConfirmReviewList makes the dialog on the stack and runs it through ModalSeam; the dialog's
 * constructor puts the texts and object names into its widgets and ties the two keys to accept and
 * reject. Nothing is written here: the caller acts on the bool.
 */
#include "ReviewListDialog.h"

#include "CurveChart.h"
#include "ModalSeam.h"
#include "Theme.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScroller>
#include <QVBoxLayout>

namespace {

class ReviewListDialog final : public WindowSizedDialog {
public:
    ReviewListDialog(QWidget *parent, const ReviewList &r)
        : WindowSizedDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    {
        setObjectName(r.dialogName);
        setWindowTitle(r.title);
        QPalette ground = palette();
        ground.setColor(QPalette::Window, ThemeGround());
        setPalette(ground);
        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("pnlReview"));
        // The style sheet picks labels by role, since their object names come from the caller and
        // can differ from one preview to the next.
        frame->setProperty("role", QStringLiteral("dialog"));
        frame->setStyleSheet(ThemeDialogStyleSheet() + QStringLiteral(R"(
QLabel { color: #f2f5f8; font-size: 19px; }
QLabel[role="heading"] { font-size: 26px; font-weight: bold; }
QLabel[role="note"] { color: #ffe14d; }
QListWidget { font-size: 19px; color: #f2f5f8; background: rgba(0, 0, 0, 60); border: 1px solid #4a6a8a; }
QListWidget::item { padding: 6px 4px; border-bottom: 1px solid #2a4058; }
QPushButton { font-size: 22px; font-weight: bold; min-width: 150px; min-height: 64px; }
)"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(frame);

        auto *heading = new QLabel(r.heading, frame);
        heading->setObjectName(r.headingName);
        heading->setProperty("role", QStringLiteral("heading"));
        auto *list = new QListWidget(frame);
        list->setObjectName(r.listName);
        list->setWordWrap(true);
        // The lines are only read: without selection or focus, a finger dragged over the list
        // scrolls it and marks no line.
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFocusPolicy(Qt::NoFocus);
        // Long lines wrap, so no sideways scrolling is needed; moving by pixel lets the list
        // follow the finger instead of jumping a whole line.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // A long list scrolls under a finger.
        QScroller::grabGesture(list->viewport(), QScroller::LeftMouseButtonGesture);
        list->addItems(r.lines);
        auto *note = new QLabel(r.note, frame);
        note->setObjectName(r.noteName);
        note->setProperty("role", QStringLiteral("note"));
        note->setWordWrap(true);

        auto *accept = new QPushButton(r.acceptText, frame);
        accept->setObjectName(r.acceptName);
        accept->setEnabled(r.acceptable);
        auto *cancel = new QPushButton(QStringLiteral("取  消"), frame);
        cancel->setObjectName(r.cancelName);
        for (QPushButton *b : {accept, cancel}) {
            // Without default or focus, Enter on a keyboard does not press accept; it takes a tap
            // or click on the key.
            b->setAutoDefault(false);
            b->setFocusPolicy(Qt::NoFocus);
        }
        connect(accept, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

        auto *bottom = new QHBoxLayout;
        bottom->addWidget(note, 1);
        bottom->addWidget(accept, 0, Qt::AlignBottom);
        bottom->addWidget(cancel, 0, Qt::AlignBottom);
        auto *all = new QVBoxLayout(frame);
        all->setContentsMargins(14, 10, 14, 10);
        all->addWidget(heading);
        all->addWidget(list, 1);
        all->addLayout(bottom);
    }
};

} // namespace

bool ConfirmReviewList(QWidget *parent, const ReviewList &review)
{
    ReviewListDialog dialog(parent, review);
    // The disabled key already blocks an accept; checking acceptable again keeps the answer false
    // even if Exec returns Accepted some other way.
    return ModalSeam::Exec(&dialog) == QDialog::Accepted && review.acceptable;
}
