/*
 * Runs backup and restore for a page without blocking its thread. A click takes its answers from
 * the view, sets the busy flag and hands the slow store work to a worker thread; the result comes
 * back as a queued call on context_, which reports it. For a restore, only the check of the file
 * runs on the worker, while preview, confirmation and swap follow in the queued call. Worker
 * exceptions travel back as text, with an empty string read as success.
 */
#include "StoreBackup.h"

#include "AppError.h"
#include "BackgroundPriority.h"
#include "log4me.h"

#include <QMetaObject>
#include <utility>

StoreBackup::StoreBackup(StoreBackupView &view, StoreOwner &owner, BackupFunctions functions)
    : view_(view),
      owner_(owner),
      functions_(std::move(functions))
{}

StoreBackup::~StoreBackup()
{
    // The worker uses functions_ and context_ through this, so it must end before the members go.
    // A call still queued for context_ is dropped when context_ is destroyed.
    if (thread_)
        thread_->wait();
}

void StoreBackup::OffThread(std::function<void()> work, std::function<void()> done)
{
    if (thread_)
        thread_->wait(); // the last one has handed back already
    thread_.reset(QThread::create([this, work = std::move(work), done = std::move(done)] {
        work();
        // Posted after work() returns, so done sees its finished results and any progress queued
        // earlier has been handled first.
        QMetaObject::invokeMethod(&context_, done, Qt::QueuedConnection);
    }));
    thread_->setObjectName(QStringLiteral("TStoreBackup"));
    thread_->start();
}

void StoreBackup::Progress(int percent)
{
    // Called on the backup's thread: only a changed share crosses to the page.
    QMetaObject::invokeMethod(
        &context_,
        [this, percent] {
            // The filter runs in the queued call, so busy_ and shownPercent_ are not touched by
            // the worker. Reports of 12, 12 and 13 update the page twice; the -1 set between runs
            // lets a first 0 through.
            if (!busy_ || percent == shownPercent_)
                return;
            shownPercent_ = percent;
            view_.ShowBackupProgress(QStringLiteral("正在备份…%1%").arg(percent));
        },
        Qt::QueuedConnection);
}

void StoreBackup::Finish()
{
    busy_ = false;
    shownPercent_ = -1;
    view_.ShowBackupProgress(QString());
    view_.SetBackupBusy(false);
}

void StoreBackup::BackupClick()
{
    if (busy_)
        return;
    const std::optional<QString> folder = view_.ChooseBackupFolder();
    if (!folder || folder->isEmpty())
        return;
    BackupRequest request;
    request.folder = *folder;
    request.panel = owner_.PanelName();
    request.withResults = view_.AskYesNo(QStringLiteral("是否同时备份检测结果？（文件可能较大）"));
    busy_ = true;
    view_.SetBackupBusy(true);
    view_.ShowBackupProgress(QStringLiteral("正在备份…0%"));
    // Shared by both lambdas, since they outlive this function. No lock is needed: the worker
    // writes before done is queued, and done reads afterwards.
    auto outcome = std::make_shared<BackupOutcome>();
    auto error = std::make_shared<QString>();
    const QDateTime now = QDateTime::currentDateTime();
    OffThread(
        [this, request, now, outcome, error] {
            // The thread is the backup's own: automatic mode keeps the processor.
            LowerThisThreadPriority();
            // An exception leaving the thread's function would end the program, so it is carried
            // over as text.
            try {
                *outcome = functions_.write(request, now, [this](int percent) { Progress(percent); });
            } catch (const std::exception &e) {
                *error = ErrorText(e);
            }
        },
        [this, outcome, error] {
            // The keys come back on before a message box opens, whichever way the backup ended.
            Finish();
            if (!error->isEmpty()) {
                LogError(QStringLiteral("系统：备份失败--[%1].").arg(*error));
                view_.WarningBox(*error);
                return;
            }
            LogInfo(QStringLiteral("系统：已备份到[%1], %2字节.").arg(outcome->path).arg(outcome->bytes));
            view_.InformationBox(QStringLiteral("备份完成：%1").arg(outcome->path));
        });
}

void StoreBackup::RestoreClick()
{
    if (busy_)
        return;
    const std::optional<QString> file = view_.ChooseBackupFile();
    if (!file || file->isEmpty())
        return;
    busy_ = true;
    view_.SetBackupBusy(true);
    view_.ShowBackupProgress(QStringLiteral("正在检查备份文件…"));
    auto plan = std::make_shared<RestorePlan>();
    auto error = std::make_shared<QString>();
    const QString path = *file;
    // A large file's checksums take a while: the screen stays live meanwhile.
    OffThread(
        [this, path, plan, error] {
            try {
                *plan = functions_.prepare(path);
            } catch (const std::exception &e) {
                *error = ErrorText(e);
            }
        },
        [this, plan, error] {
            // Clears only the progress text. busy_ stays set through preview, confirmation and
            // swap, so no second backup or restore can start until Finish.
            view_.ShowBackupProgress(QString());
            if (!error->isEmpty()) {
                Finish();
                LogError(QStringLiteral("系统：备份文件无法恢复--[%1].").arg(*error));
                view_.WarningBox(*error);
                return;
            }
            const std::optional<Box> box = Restore(*plan);
            Finish();
            if (box && box->warning)
                view_.WarningBox(box->text);
            else if (box)
                view_.InformationBox(box->text);
        });
}

std::optional<StoreBackup::Box> StoreBackup::Restore(const RestorePlan &plan)
{
    QStringList lines;
    const QString previewError = ErrorOf([&] { lines = functions_.preview(plan); });
    // A failed preview skips the question. Both a failure and a refusal discard the staged copy; a
    // refusal returns no box, and a failed discard is only logged.
    if (!previewError.isEmpty() || !view_.ConfirmRestore(lines)) {
        const QString dropError = ErrorOf([&] { functions_.discard(plan); });
        if (!dropError.isEmpty())
            LogError(QStringLiteral("系统：暂存的备份无法删除--[%1].").arg(dropError));
        if (!previewError.isEmpty())
            return Box{true, previewError};
        return std::nullopt;
    }
    // Asked after the confirmation, because an operation may have begun while the dialog was open,
    // and before StopWriters, so this return leaves the writers as they were.
    if (owner_.OperationRunning()) {
        const QString dropError = ErrorOf([&] { functions_.discard(plan); });
        if (!dropError.isEmpty())
            LogError(QStringLiteral("系统：暂存的备份无法删除--[%1].").arg(dropError));
        return Box{true, QStringLiteral("仪器正在工作，请等待当前操作结束后再恢复！")};
    }
    // From here the order matters: writers stop before the stores are swapped and start again only
    // after the reload. Errors are kept as text so that a failed commit or reload still reaches
    // StartWriters.
    const bool autoMode = owner_.StopWriters();
    const QString error = ErrorOf([&] { functions_.commit(plan, QDateTime::currentDateTime()); });
    // Whatever the commit did, the program goes on with what the stores hold now.
    bool restart = false;
    const QString reloadError = ErrorOf([&] { restart = owner_.ReloadStores(); });
    owner_.StartWriters(autoMode);
    // A commit error decides the box even when the reload went well.
    if (!error.isEmpty()) {
        LogError(QStringLiteral("系统：恢复失败--[%1].").arg(error));
        return Box{true, error};
    }
    LogInfo(QStringLiteral("系统：已从备份[%1]恢复数据(面板%2).").arg(plan.file, plan.panel));
    // The swap itself succeeded here, so the box says the restore is done but asks for a program
    // restart.
    if (!reloadError.isEmpty()) {
        LogError(QStringLiteral("系统：恢复后重新读取设置失败--[%1].").arg(reloadError));
        return Box{true, QStringLiteral("恢复完成，但设置无法重新读取，请重启程序：%1").arg(reloadError)};
    }
    return Box{false, restart ? QStringLiteral("恢复完成！部分设置需重启程序后生效") : QStringLiteral("恢复完成！")};
}
