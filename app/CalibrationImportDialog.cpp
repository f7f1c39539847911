#include "CalibrationImportDialog.h"

#include "CurveChart.h"
#include "ModalSeam.h"
#include "Theme.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Own names: the app is compiled a few files together.
namespace calibration_import {
namespace {

class CalibrationImportDialog final : public QDialog {
public:
    CalibrationImportDialog(QWidget *parent, const QString &panel, const QStringList &lines, bool importable)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("frmCalibrationImport"));
        setWindowTitle(QStringLiteral("导入校准"));
        QPalette ground = palette();
        ground.setColor(QPalette::Window, ThemeGround());
        setPalette(ground);
        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("pnlCalibrationImport"));
        frame->setProperty("role", QStringLiteral("dialog"));
        frame->setStyleSheet(ThemeDialogStyleSheet() + QStringLiteral(R"(
QLabel { color: #f2f5f8; font-size: 19px; }
QLabel#lblImportTitle { font-size: 26px; font-weight: bold; }
QLabel#lblImportNote { color: #ffe14d; }
QListWidget { font-size: 19px; color: #f2f5f8; background: rgba(0, 0, 0, 60); border: 1px solid #4a6a8a; }
QListWidget::item { padding: 6px 4px; border-bottom: 1px solid #2a4058; }
QPushButton { font-size: 22px; font-weight: bold; min-width: 150px; min-height: 64px; }
)"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(frame);

        const QString from = panel.trimmed().isEmpty() ? QStringLiteral("未命名") : panel;
        auto *title = new QLabel(QStringLiteral("导入校准 - 来自[%1]").arg(from), frame);
        title->setObjectName(QStringLiteral("lblImportTitle"));
        auto *list = new QListWidget(frame);
        list->setObjectName(QStringLiteral("lstImportLines"));
        list->setWordWrap(true);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFocusPolicy(Qt::NoFocus);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->addItems(lines);
        auto *note = new QLabel(importable ? QStringLiteral("按“导  入”写入以上改动，每个粮种记入校准记录。")
                                           : QStringLiteral("文件中没有可以导入的改动。"),
                                frame);
        note->setObjectName(QStringLiteral("lblImportNote"));
        note->setWordWrap(true);

        auto *apply = new QPushButton(QStringLiteral("导  入"), frame);
        apply->setObjectName(QStringLiteral("btnImportApply"));
        apply->setEnabled(importable);
        auto *cancel = new QPushButton(QStringLiteral("取  消"), frame);
        cancel->setObjectName(QStringLiteral("btnImportCancel"));
        for (QPushButton *b : {apply, cancel}) {
            b->setAutoDefault(false);
            b->setFocusPolicy(Qt::NoFocus);
        }
        connect(apply, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

        auto *bottom = new QHBoxLayout;
        bottom->addWidget(note, 1);
        bottom->addWidget(apply, 0, Qt::AlignBottom);
        bottom->addWidget(cancel, 0, Qt::AlignBottom);
        auto *all = new QVBoxLayout(frame);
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
} // namespace calibration_import

bool ReviewCalibrationImport(QWidget *parent, const QString &panel, const QStringList &lines, bool importable)
{
    calibration_import::CalibrationImportDialog dialog(parent, panel, lines, importable);
    return ModalSeam::Exec(&dialog) == QDialog::Accepted && importable;
}
