#include "Backup.h"

#include "AppError.h"

// Placeholder until the archive writer lands.
QString BackupFileName(const QString &panel, const QDateTime &now)
{
    return panel + QStringLiteral("-备份-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".tar");
}
BackupOutcome WriteBackup(const BackupRequest &, const QDateTime &, const BackupProgress &)
{
    throw AppError(QStringLiteral("备份尚未实现"));
}
void SetBackupWriteForTest(BackupWriteFn) {}
