#include "RestoreDialog.h"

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

class RestoreDialog final : public QDialog {
public:
    RestoreDialog(QWidget *parent, const QStringList &lines)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("frmRestore"));
        setWindowTitle(QStringLiteral("恢复备份"));
        QPalette ground = palette();
        ground.setColor(QPalette::Window, ThemeGround());
        setPalette(ground);
        auto *panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("pnlRestore"));
        panel->setProperty("role", QStringLiteral("dialog"));
        panel->setStyleSheet(ThemeDialogStyleSheet() + QStringLiteral(R"(
QLabel { color: #f2f5f8; font-size: 19px; }
QLabel#lblRestoreTitle { font-size: 26px; font-weight: bold; }
QListWidget { font-size: 18px; color: #f2f5f8; background: #14202e; border: 1px solid #3a4a5c; }
QListWidget::item { min-height: 34px; }
QPushButton { font-size: 22px; font-weight: bold; min-width: 150px; min-height: 64px; }
)"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(panel);

        auto *title = new QLabel(QStringLiteral("恢复备份"), panel);
        title->setObjectName(QStringLiteral("lblRestoreTitle"));
        auto *list = new QListWidget(panel);
        list->setObjectName(QStringLiteral("lstRestore"));
        list->addItems(lines);
        list->setWordWrap(true);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFocusPolicy(Qt::NoFocus);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // A long list of grains scrolls under a finger.
        QScroller::grabGesture(list->viewport(), QScroller::LeftMouseButtonGesture);
        auto *note = new QLabel(QStringLiteral("恢复前的数据库将保留在原目录中；本机口令和待发送的结果不变。"), panel);
        note->setObjectName(QStringLiteral("lblRestoreNote"));
        note->setWordWrap(true);

        auto *restore = new QPushButton(QStringLiteral("恢  复"), panel);
        restore->setObjectName(QStringLiteral("btnRestoreOk"));
        auto *cancel = new QPushButton(QStringLiteral("取  消"), panel);
        cancel->setObjectName(QStringLiteral("btnRestoreCancel"));
        for (QPushButton *b : {restore, cancel}) {
            b->setAutoDefault(false);
            b->setFocusPolicy(Qt::NoFocus);
        }
        connect(restore, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

        auto *bottom = new QHBoxLayout;
        bottom->addWidget(note, 1);
        bottom->addWidget(restore, 0, Qt::AlignBottom);
        bottom->addWidget(cancel, 0, Qt::AlignBottom);
        auto *all = new QVBoxLayout(panel);
        all->setContentsMargins(14, 10, 14, 10);
        all->addWidget(title);
        all->addWidget(list, 1);
        all->addLayout(bottom);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        FitDialogToWindow(this);
        QDialog::showEvent(event);
    }
};

} // namespace

bool ConfirmRestoreDialog(QWidget *parent, const QStringList &lines)
{
    RestoreDialog dialog(parent, lines);
    return ModalSeam::Exec(&dialog) == QDialog::Accepted;
}
