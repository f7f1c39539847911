/*
 * Fills a ReviewList with the caption, note, key text and object names of the restore preview and
 * lets ConfirmReviewList show it; acceptable keeps its default, so the accept key is enabled.
 */
#include "RestoreDialog.h"

#include "ReviewListDialog.h"

bool ConfirmRestoreDialog(QWidget *parent, const QStringList &lines)
{
    ReviewList r;
    r.dialogName = QStringLiteral("frmRestore");
    r.title = r.heading = QStringLiteral("恢复备份");
    r.headingName = QStringLiteral("lblRestoreTitle");
    r.lines = lines;
    r.listName = QStringLiteral("lstRestore");
    r.note = QStringLiteral("恢复前的数据库将保留在原目录中；本机口令和待发送的结果不变。");
    r.noteName = QStringLiteral("lblRestoreNote");
    r.acceptText = QStringLiteral("恢  复");
    r.acceptName = QStringLiteral("btnRestoreOk");
    r.cancelName = QStringLiteral("btnRestoreCancel");
    return ConfirmReviewList(parent, r);
}
