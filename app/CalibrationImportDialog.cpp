/*
 * Fills a ReviewList with the texts and object names of the calibration import preview and returns
 * the operator's answer from ConfirmReviewList.
 */
#include "CalibrationImportDialog.h"

#include "ReviewListDialog.h"

bool ReviewCalibrationImport(QWidget *parent, const QString &panel, const QStringList &lines, bool importable)
{
    // A name of blanks only is shown as unnamed; any other name is shown untrimmed.
    const QString from = panel.trimmed().isEmpty() ? QStringLiteral("未命名") : panel;
    ReviewList r;
    r.dialogName = QStringLiteral("frmCalibrationImport");
    r.title = QStringLiteral("导入校准");
    r.heading = QStringLiteral("导入校准 - 来自[%1]").arg(from);
    r.headingName = QStringLiteral("lblImportTitle");
    r.lines = lines;
    r.listName = QStringLiteral("lstImportLines");
    r.note = importable ? QStringLiteral("按“导  入”写入以上改动，每个粮种记入校准记录。")
                        : QStringLiteral("文件中没有可以导入的改动。");
    r.noteName = QStringLiteral("lblImportNote");
    r.acceptText = QStringLiteral("导  入");
    r.acceptName = QStringLiteral("btnImportApply");
    r.cancelName = QStringLiteral("btnImportCancel");
    // The same flag picks the note above, so a disabled key comes with its explanation.
    r.acceptable = importable;
    return ConfirmReviewList(parent, r);
}
