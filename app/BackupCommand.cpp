/*
 * Runs a backup or a restore of the program's stores from the command line and turns the outcome
 * into the process's exit code. BackupCommand parses the arguments, sets the store paths from the
 * executable's folder, and then hands over to Backup or Restore. A restore passes through lock,
 * settling of an interrupted restore, preparation, preview, confirmation and commit, and it ends
 * at the first of these that fails. Messages go to stderr through Say; the restore preview goes to
 * stdout.
 */
#include "BackupCommand.h"

#include "AppError.h"
#include "BackgroundPriority.h"
#include "Backup.h"
#include "CommandLine.h"
#include "FolderLock.h"
#include "MqttSettings.h"
#include "StorePaths.h"
#include "log4me.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// file is kept as typed; Backup and Restore make it absolute. withResults can be set only with a
// backup and yes only with a restore, because ParseRequest refuses the other pairings.
struct Request {
    bool restore = false;
    QString file;
    bool withResults = false;
    bool yes = false;
};

// The command's options; none when they do not make one command (said why).
std::optional<Request> ParseRequest(int argc, char *argv[])
{
    Request r;
    int commands = 0;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--backup") == 0 || std::strcmp(a, "--restore") == 0) {
            // Counted rather than flagged: "--backup a --restore b" and "--backup a --backup b"
            // both reach 2 and are refused by the same check that refuses 0.
            ++commands;
            r.restore = std::strcmp(a, "--restore") == 0;
            // A word starting with '-' is taken for the next option, so "--backup --with-results"
            // is refused instead of writing a file of that name. A file really named like that can
            // be given as ./-name.
            if (i + 1 >= argc || argv[i + 1][0] == '-') {
                Say(QStringLiteral("humitro：%1 后面要给出备份文件名。").arg(QString::fromLocal8Bit(a)));
                return std::nullopt;
            }
            // ++i steps over the file name, so the loop does not see it again as an unknown
            // option.
            r.file = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(a, "--with-results") == 0) {
            r.withResults = true;
        } else if (std::strcmp(a, "--yes") == 0) {
            r.yes = true;
        } else {
            Say(QStringLiteral("humitro：不认识的选项[%1]。").arg(QString::fromLocal8Bit(a)));
            return std::nullopt;
        }
    }
    if (commands != 1) {
        Say(QStringLiteral("humitro：--backup 和 --restore 只能给出一个。"));
        return std::nullopt;
    }
    // Checked after the loop because options may come before the command, as in "--yes --restore
    // f".
    if ((r.restore && r.withResults) || (!r.restore && r.yes)) {
        Say(QStringLiteral("humitro：--with-results 只用于 --backup，--yes 只用于 --restore。"));
        return std::nullopt;
    }
    return r;
}

QString PanelName()
{
    // A broker file that cannot be read still names the panel by its host.
    QString panel;
    try {
        panel = LoadMqttConfig().panel;
    } catch (const AppError &) {
    }
    // An empty name in the settings gets the same default as settings that could not be read.
    return panel.isEmpty() ? DefaultMqttConfig().panel : panel;
}

int Backup(const Request &r)
{
    BackupRequest request;
    request.file = QFileInfo(r.file).absoluteFilePath();
    request.panel = PanelName();
    request.withResults = r.withResults;
    try {
        // A cron job's backup beside the running program: the program keeps the processor.
        LowerThisThreadPriority();
        const BackupOutcome done = WriteBackup(request, QDateTime::currentDateTime());
        Say(QStringLiteral("humitro：备份完成：%1（%2字节）").arg(done.path).arg(done.bytes));
        return 0;
    } catch (const std::exception &e) {
        // The store's own texts already say "备份失败：…".
        const QString text = ErrorText(e);
        // The prefix is added only where the text lacks it, so it is not printed twice.
        Say(QStringLiteral("humitro：") +
            (text.startsWith(QStringLiteral("备份失败")) ? text : QStringLiteral("备份失败：") + text));
        return 1;
    }
}

int Restore(const Request &r, const QString &dataDir)
{
    // A local of the whole function, so it lives across preparation, the question and the commit,
    // until Restore returns.
    FolderLock lock;
    QString lockError;
    if (!lock.tryLock(dataDir, &lockError)) {
        // An empty lockError means that another holder has the folder; a text means that locking
        // itself failed.
        Say(lockError.isEmpty()
                ? QStringLiteral("humitro：程序正在使用目录[%1]，未恢复。请先退出程序再恢复。").arg(dataDir)
                : QStringLiteral("humitro：无法锁定目录[%1]，未恢复：%2").arg(dataDir, lockError));
        return 1;
    }
    try {
        // An earlier restore that was cut short is settled before a new one is prepared. If that
        // fails, nothing new is begun.
        switch (FinishInterruptedRestore(QDateTime::currentDateTime())) {
        case InterruptedRestore::Finished:
            Say(QStringLiteral("humitro：上次中断的恢复已完成。"));
            break;
        case InterruptedRestore::Dropped:
            Say(QStringLiteral("humitro：上次未完成的恢复已放弃。"));
            break;
        case InterruptedRestore::None:
            break;
        }
    } catch (const std::exception &e) {
        Say(QStringLiteral("humitro：上次中断的恢复无法完成，未恢复：%1").arg(ErrorText(e)));
        return 1;
    }
    RestorePlan plan;
    try {
        plan = PrepareRestore(QFileInfo(r.file).absoluteFilePath());
    } catch (const std::exception &e) {
        Say(QStringLiteral("humitro：未恢复：%1").arg(ErrorText(e)));
        return 1;
    }
    for (const QString &line : RestorePreviewLines(plan))
        std::fputs((line + u'\n').toLocal8Bit().constData(), stdout);
    // The question goes to stderr, so stdout is flushed first to put the preview ahead of it.
    std::fflush(stdout);
    bool confirmed = r.yes;
    if (!confirmed) {
        // Without a terminal nobody can answer, so only --yes lets a scheduled job get past this
        // point. The prepared plan is discarded, as it is on a refusal below.
        if (!isatty(STDIN_FILENO)) {
            DiscardRestore(plan);
            Say(QStringLiteral("humitro：标准输入不是终端，无法确认，未恢复。不经确认恢复请加 --yes。"));
            return 1;
        }
        const std::optional<std::string> answer = ReadTerminalLine(QStringLiteral("确认恢复？[y/N] "), false);
        // End of input, an empty line and any other word, "YES" included, count as no.
        confirmed = answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
    }
    if (!confirmed) {
        DiscardRestore(plan);
        Say(QStringLiteral("humitro：未恢复。"));
        return 1;
    }
    try {
        CommitRestore(plan, QDateTime::currentDateTime());
    } catch (const std::exception &e) {
        Say(QStringLiteral("humitro：恢复失败：%1").arg(ErrorText(e)));
        return 1;
    }
    // Run by root, the files put in place are left to the program's group.
    ShareStoresWithGroup(dataDir);
    Say(QStringLiteral("humitro：恢复完成，原来的数据库保留在原目录中（*.restored-日期-时间）。"));
    return 0;
}

} // namespace

int BackupCommand(int argc, char *argv[])
{
    // Must exist before CommandLayout, which asks it for the executable's folder.
    QCoreApplication app(argc, argv);
    const std::optional<Request> request = ParseRequest(argc, argv);
    if (!request)
        return 2;
    const InstallLayout layout = CommandLayout();
    // Joined without a separator, so dataDir has to end in one: "/x/" gives "/x/config".
    const QString configDir = layout.dataDir + QStringLiteral("config");
    if (!QFileInfo(configDir).isDir()) {
        Say(QStringLiteral("humitro：目录[%1]不存在。请先启动一次程序。").arg(configDir));
        return 1;
    }
    // Comes before both branches, since WriteBackup and PrepareRestore are handed no store folder.
    InitStorePaths(layout.dataDir);
    if (!request->restore)
        return Backup(*request);
    // What a restore did goes into the program's log too.
    LogStart(layout.dataDir);
    // The code is kept so that the log is stopped on success and failure alike.
    const int rc = Restore(*request, layout.dataDir);
    LogStop();
    return rc;
}
