#pragma once
// "备份" and "恢复" of the system page. A backup asks for a folder and whether
// the results go too, then writes the file on a thread of its own (it only
// reads the stores, through its own connections) while the page shows its
// progress. A restore asks for a file, checks and stages it off the UI
// thread, shows what it holds and, when confirmed, stops whatever writes the
// stores, swaps them and has the program read them anew.
#include "Backup.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class StoreBackupView {
public:
    virtual ~StoreBackupView() = default;
    // The folder the backup goes to; none when the operator cancels.
    virtual std::optional<QString> ChooseBackupFolder() = 0;
    // A yes/no question whose default is no; true for yes.
    virtual bool AskYesNo(const QString &question) = 0;
    // The backup file to restore; none when the operator cancels.
    virtual std::optional<QString> ChooseBackupFile() = 0;
    // The preview of a restore; true when the operator confirms it.
    virtual bool ConfirmRestore(const QStringList &lines) = 0;
    // The line under the keys: what runs and how far (empty: nothing).
    virtual void ShowBackupProgress(const QString &text) = 0;
    // While a backup or a restore runs, the keys that must not start meanwhile are off.
    virtual void SetBackupBusy(bool busy) = 0;
    virtual void InformationBox(const QString &text) = 0;
    virtual void WarningBox(const QString &text) = 0;
};

// The program around the stores, as a restore needs it.
class StoreOwner {
public:
    virtual ~StoreOwner() = default;
    // The panel's name for the file and its manifest.
    virtual QString PanelName() const = 0;
    // An instrument operation runs: its end would write into the stores a
    // restore is about to set aside.
    virtual bool OperationRunning() const = 0;
    // Stops automatic mode (when on) and every writer of the stores; true
    // when automatic mode was on.
    virtual bool StopWriters() = 0;
    // Reads the stores anew (settings, catalogue, weight line, command
    // hosts, broker settings) and refreshes the pages; true when a setting
    // changed that takes effect only at the next start.
    virtual bool ReloadStores() = 0;
    // Starts the writers again, and automatic mode when it was on.
    virtual void StartWriters(bool autoMode) = 0;
};

// The store's functions; tests put in their own.
struct BackupFunctions {
    std::function<BackupOutcome(const BackupRequest &, const QDateTime &, const BackupProgress &)> write =
        [](const BackupRequest &r, const QDateTime &now, const BackupProgress &p) { return WriteBackup(r, now, p); };
    std::function<RestorePlan(const QString &)> prepare = PrepareRestore;
    std::function<QStringList(const RestorePlan &)> preview = RestorePreviewLines;
    std::function<void(const RestorePlan &)> discard = DiscardRestore;
    std::function<void(const RestorePlan &, const QDateTime &)> commit = CommitRestore;
};

class StoreBackup final {
public:
    StoreBackup(StoreBackupView &view, StoreOwner &owner, BackupFunctions functions = {});
    // Waits for a backup or a check still running; what it reports then is dropped.
    ~StoreBackup();
    StoreBackup(const StoreBackup &) = delete;
    StoreBackup &operator=(const StoreBackup &) = delete;

    void BackupClick();
    void RestoreClick();
    // A backup or a restore is under way (its keys are off).
    bool Busy() const { return busy_; }
    // Tests of the window put in their own store functions (not while busy).
    void SetFunctions(BackupFunctions functions) { functions_ = std::move(functions); }

private:
    // Runs work on a thread of its own, then done on the UI thread.
    void OffThread(std::function<void()> work, std::function<void()> done);
    void Progress(int percent);
    struct Box {
        bool warning = false;
        QString text;
    };
    // The preview, and when confirmed the swap; the box to show once the keys are on again.
    std::optional<Box> Restore(const RestorePlan &plan);
    void Finish();

    StoreBackupView &view_;
    StoreOwner &owner_;
    BackupFunctions functions_;
    QObject context_; // what the thread hands back runs here, on the UI thread
    std::unique_ptr<QThread> thread_;
    bool busy_ = false;
    int shownPercent_ = -1;
};
