// The system page's backup and restore against a recording view and owner and
// the store's functions replaced: what is asked, what runs and what is said.
#include "StoreBackup.h"
#include "AppError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The answers to the dialogs are set beforehand, and an empty optional stands for a dialog that
// was cancelled. What the workflow says or asks through the recording calls goes into one list, so
// that the order can be checked across different kinds of call.
struct FakeView final : StoreBackupView {
    std::optional<QString> folder = QStringLiteral("/media/stick");
    std::optional<QString> file = QStringLiteral("/media/stick/p.tar");
    bool yes = false, confirm = true;
    QStringList events; // in order: "ask:", "confirm:", "progress:", "busy:", "info:", "warning:"
    std::optional<QString> ChooseBackupFolder() override { return folder; }
    bool AskYesNo(const QString &q) override
    {
        events << QStringLiteral("ask:") + q;
        return yes;
    }
    std::optional<QString> ChooseBackupFile() override { return file; }
    bool ConfirmRestore(const QStringList &lines) override
    {
        events << QStringLiteral("confirm:") + lines.join(u'|');
        return confirm;
    }
    void ShowBackupProgress(const QString &text) override { events << QStringLiteral("progress:") + text; }
    void SetBackupBusy(bool busy) override { events << QStringLiteral("busy:%1").arg(busy); }
    void InformationBox(const QString &text) override { events << QStringLiteral("info:") + text; }
    void WarningBox(const QString &text) override { events << QStringLiteral("warning:") + text; }
    QString Box() const
    {
        // Searches from the end for the latest message box, passing over other events such as
        // busy:0. The index is signed, so an empty list ends the loop at once and gives an empty
        // string.
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].startsWith(QLatin1String("info:")) || events[i].startsWith(QLatin1String("warning:")))
                return events[i];
        return {};
    }
};

struct FakeOwner final : StoreOwner {
    // autoMode is the answer of StopWriters, and the tests expect it back in StartWriters; restart
    // is the answer of ReloadStores, which decides whether the closing text asks for a restart.
    bool autoMode = false, restart = false, operation = false;
    // Must point to a list before the workflow calls the owner, as the calls write through it
    // unchecked; SetUp sees to that.
    QStringList *calls = nullptr; // shared with the store's fakes: the order of it all
    QString PanelName() const override { return QStringLiteral("dryer1"); }
    bool OperationRunning() const override { return operation; }
    bool StopWriters() override
    {
        *calls << QStringLiteral("stop");
        return autoMode;
    }
    bool ReloadStores() override
    {
        *calls << QStringLiteral("reload");
        return restart;
    }
    void StartWriters(bool on) override { *calls << QStringLiteral("start:%1").arg(on); }
};

class StoreBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.calls = &calls;
        // Runs on the worker's thread, so the test reads request and writeThread only once Idle()
        // has seen the run end.
        functions.write = [this](const BackupRequest &r, const QDateTime &, const BackupProgress &progress) {
            request = r;
            writeThread = QThread::currentThread();
            progress(40);
            progress(100);
            // Thrown after the progress calls, so the failing case also shows its 40% before the
            // warning.
            if (!writeError.isEmpty())
                throw AppError(writeError);
            return BackupOutcome{QStringLiteral("/media/stick/dryer1-备份-1.tar"), 10, {}};
        };
        functions.prepare = [this](const QString &file) {
            // Noted before the throw, so a refused file still leaves its prepare entry in the
            // list.
            calls << QStringLiteral("prepare:") + file;
            if (!prepareError.isEmpty())
                throw AppError(prepareError);
            RestorePlan plan;
            plan.file = file;
            plan.panel = QStringLiteral("dryer2");
            return plan;
        };
        // Two lines, which the view joins to "confirm:dryer2|小麦".
        functions.preview = [](const RestorePlan &plan) { return QStringList{plan.panel, QStringLiteral("小麦")}; };
        functions.discard = [this](const RestorePlan &) { calls << QStringLiteral("discard"); };
        functions.commit = [this](const RestorePlan &, const QDateTime &) {
            // Noted before the throw as well: a failed swap shows as a commit that was tried.
            calls << QStringLiteral("commit");
            if (!commitError.isEmpty())
                throw AppError(commitError);
        };
    }

    // Serves the hand-overs until the workflow is idle again.
    static bool Idle(const StoreBackup &backup)
    {
        QDeadlineTimer t(5000);
        // The end of a run arrives through this thread's event loop, so sleeping here would never
        // see it. The limit of 5 seconds turns a hang into a failed check.
        while (backup.Busy() && !t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // One more pass for what is still queued when the busy mark clears.
        QCoreApplication::processEvents();
        return !backup.Busy();
    }

    FakeView view;
    FakeOwner owner;
    QStringList calls;
    BackupFunctions functions;
    BackupRequest request;
    QThread *writeThread = nullptr;
    // Empty means that the step succeeds; otherwise this is the text of the AppError it throws.
    QString writeError, prepareError, commitError;
};

TEST_F(StoreBackupTest, BackupRunsOffTheUiThreadAndEndsInItsBox)
{
    const struct {
        bool results;
        QString error, box;
    } cases[] = {
        {false, {}, QStringLiteral("info:备份完成：/media/stick/dryer1-备份-1.tar")},
        {true, QStringLiteral("备份失败：设备上没有空间"), QStringLiteral("warning:备份失败：设备上没有空间")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        // The view outlives the cases, and the indexOf checks below must find the events of this
        // one.
        view.events.clear();
        view.yes = c.results;
        writeError = c.error;
        StoreBackup backup(view, owner, functions);
        backup.BackupClick();
        ASSERT_TRUE(Idle(backup));
        EXPECT_EQ(request.folder, QStringLiteral("/media/stick"));
        EXPECT_EQ(request.panel, QStringLiteral("dryer1"));
        EXPECT_EQ(request.withResults, c.results);
        // The write has to leave the UI thread, or the page would stand still while the archive is
        // written.
        EXPECT_NE(writeThread, QThread::currentThread());
        EXPECT_EQ(view.events.first(), QStringLiteral("ask:是否同时备份检测结果？（文件可能较大）"));
        EXPECT_TRUE(view.events.contains(QStringLiteral("progress:正在备份…40%")));
        // Keys off while it runs, on again before the box.
        const qsizetype on = view.events.indexOf(QStringLiteral("busy:1"));
        const qsizetype off = view.events.indexOf(QStringLiteral("busy:0"));
        // indexOf gives -1 for a missing event. Then on >= 0 or off > on fails, and a missing box
        // fails too, as off cannot be below -1.
        EXPECT_TRUE(on >= 0 && off > on && off < view.events.indexOf(c.box));
        EXPECT_EQ(view.Box(), c.box);
    }
}

TEST_F(StoreBackupTest, NoFolderNoBackup)
{
    view.folder.reset();
    StoreBackup backup(view, owner, functions);
    backup.BackupClick();
    // Checked without waiting: with no folder the click returns with nothing started.
    EXPECT_FALSE(backup.Busy());
    // Not even the question about the results is asked, so the folder is chosen first.
    EXPECT_TRUE(view.events.isEmpty());
    // Still null from the fixture, so the write function was not called.
    EXPECT_EQ(writeThread, nullptr);
}

TEST_F(StoreBackupTest, RestoreAsConfirmedOrNot)
{
    const struct {
        const char *name;
        bool confirm, autoMode, restart;
        QString prepareError, commitError;
        // The exact order of store and owner calls. Writers stop before the commit and start again
        // only after the reload. A refused swap still reloads and restarts them, so the panel
        // returns to its former mode. A cancelled restore discards the prepared plan without
        // touching the writers; a refused file has no plan to discard.
        QStringList calls;
        QString box;
        // Last and with a default, so only the case that needs it has to give a value.
        bool operation = false;
    } cases[] = {
        {"cancelled", false, true, false, {}, {}, {"prepare:/media/stick/p.tar", "discard"}, {}},
        {"manual mode",
         true,
         false,
         false,
         {},
         {},
         {"prepare:/media/stick/p.tar", "stop", "commit", "reload", "start:0"},
         "info:恢复完成！"},
        {"automatic mode back on",
         true,
         true,
         true,
         {},
         {},
         {"prepare:/media/stick/p.tar", "stop", "commit", "reload", "start:1"},
         "info:恢复完成！部分设置需重启程序后生效"},
        {"refused file", true, true, false, "不是备份文件", {}, {"prepare:/media/stick/p.tar"}, "warning:不是备份文件"},
        {"refused swap",
         true,
         true,
         false,
         {},
         "磁盘已满",
         {"prepare:/media/stick/p.tar", "stop", "commit", "reload", "start:1"},
         "warning:磁盘已满"},
        // What a running test or calibration writes at its end must not go
        // into the stores being set aside.
        {"an instrument operation runs",
         true,
         true,
         false,
         {},
         {},
         {"prepare:/media/stick/p.tar", "discard"},
         "warning:仪器正在工作，请等待当前操作结束后再恢复！",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view.events.clear();
        calls.clear();
        view.confirm = c.confirm;
        owner.autoMode = c.autoMode;
        owner.restart = c.restart;
        owner.operation = c.operation;
        prepareError = c.prepareError;
        commitError = c.commitError;
        StoreBackup backup(view, owner, functions);
        backup.RestoreClick();
        ASSERT_TRUE(Idle(backup));
        EXPECT_EQ(calls, c.calls);
        // The confirmation is shown exactly when the file could be prepared, also in the case
        // where a running operation then refuses the restore.
        EXPECT_EQ(view.events.contains(QStringLiteral("confirm:dryer2|小麦")), c.prepareError.isEmpty());
        EXPECT_EQ(view.Box(), c.box);
        // The box comes after the keys are on again; with no box, turning them on is the last
        // thing that happens.
        EXPECT_EQ(view.events.last(), c.box.isEmpty() ? QStringLiteral("busy:0") : c.box);
    }
}

} // namespace
