#include "Backup.h"

#include "AppError.h"

// Placeholder until the restore lands.
RestorePlan PrepareRestore(const QString &) { throw AppError(QStringLiteral("不是备份文件")); }
QStringList RestorePreviewLines(const RestorePlan &) { return {}; }
void DiscardRestore(const RestorePlan &) {}
void CommitRestore(const RestorePlan &, const QDateTime &) { throw AppError(QStringLiteral("恢复尚未实现")); }
InterruptedRestore FinishInterruptedRestore(const QDateTime &) { return InterruptedRestore::None; }
void SetRestoreStepHookForTest(std::function<void(int)>) {}
