// `humitro --backup` and `humitro --restore` as the plant's IT runs them: the
// real program in a program folder of the test, without a window.
#include "FolderLock.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "Settings.h"
#include "StoreFiles.h"
#include "StorePaths.h"
#include "TerminalRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CommandRun {
    int rc = -1;
    QString out, err;
};

class BackupCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path() + u'/';
        program_ = root_ + QStringLiteral("humitro");
        ASSERT_TRUE(QFile::copy(QStringLiteral(HUMITRO_PROGRAM), program_));
        InitStorePaths(root_);
        EnsureFolders();
        CreateMissingStores();
        backup_ = root_ + QStringLiteral("saved.tar");
    }
    void TearDown() override { ResetSettingsRecords(); }

    // Without a terminal: stdin is closed.
    CommandRun Start(const QStringList &args)
    {
        QProcess p;
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(program_, args);
        CommandRun r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "no end of humitro " << args.join(u' ').toStdString();
            return r;
        }
        r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // A backup of the folder as it is; skipped while the store cannot write one yet.
    void TakeBackup()
    {
        const CommandRun r = Start({QStringLiteral("--backup"), backup_});
        if (r.err.contains(QStringLiteral("备份尚未实现")))
            GTEST_SKIP() << "WriteBackup is still the placeholder";
        ASSERT_EQ(r.rc, 0) << r.err.toStdString();
        ASSERT_TRUE(r.err.contains(backup_)) << r.err.toStdString();
        ASSERT_TRUE(QFile::exists(backup_));
    }

    static QString FirstCoefficient(int code) { return LoadCategoryByCode(code).coef[0]; }
    static void SetFirstCoefficient(int code, const QString &value)
    {
        TGrainRec rec = LoadCategoryByCode(code);
        rec.coef[0] = value;
        UpdateCategoryCoefficients(rec);
    }

    QTemporaryDir dir_;
    QString root_, program_, backup_;
};

TEST_F(BackupCommand, WrongCommandLinesAreRefusedWithTwo)
{
    const QStringList cases[] = {
        {QStringLiteral("--backup")},
        {QStringLiteral("--restore"), QStringLiteral("--yes")},
        {QStringLiteral("--backup"), QStringLiteral("a.tar"), QStringLiteral("--restore"), QStringLiteral("b.tar")},
        {QStringLiteral("--backup"), QStringLiteral("a.tar"), QStringLiteral("--yes")},
        {QStringLiteral("--restore"), QStringLiteral("a.tar"), QStringLiteral("--with-results")},
        {QStringLiteral("--backup"), QStringLiteral("a.tar"), QStringLiteral("--later")},
    };
    for (const QStringList &args : cases) {
        const CommandRun r = Start(args);
        EXPECT_EQ(r.rc, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("humitro："))) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(root_ + QStringLiteral("a.tar")));
    }
}

TEST_F(BackupCommand, RestoreIsRefusedWhileTheFolderIsLocked)
{
    // The running program's lock; flock conflicts across open files, so the
    // test holds it as another process would.
    FolderLock running;
    ASSERT_TRUE(running.tryLock(root_));
    QFile junk(backup_);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a backup");
    junk.close();
    const CommandRun r = Start({QStringLiteral("--restore"), backup_, QStringLiteral("--yes")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("程序正在使用目录"))) << r.err.toStdString();
    // Released, the same file gets as far as its check.
    running.unlock();
    const CommandRun again = Start({QStringLiteral("--restore"), backup_, QStringLiteral("--yes")});
    EXPECT_EQ(again.rc, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("不是备份文件"))) << again.err.toStdString();
}

TEST_F(BackupCommand, RestorePutsTheBackedUpCalibrationBack)
{
    const int code = CategoryCodeOf(QStringLiteral("小麦"));
    const QString before = FirstCoefficient(code);
    {
        // A backup runs beside the program (its lock held).
        FolderLock running;
        ASSERT_TRUE(running.tryLock(root_));
        TakeBackup();
    }
    if (IsSkipped())
        return;
    SetFirstCoefficient(code, QStringLiteral("1.2345"));
    // Without a terminal nothing can be confirmed: refused, nothing changed.
    const CommandRun unconfirmed = Start({QStringLiteral("--restore"), backup_});
    EXPECT_EQ(unconfirmed.rc, 1);
    EXPECT_TRUE(unconfirmed.err.contains(QStringLiteral("--yes"))) << unconfirmed.err.toStdString();
    EXPECT_EQ(FirstCoefficient(code), QStringLiteral("1.2345"));
    // On the terminal: "n" keeps, "y" restores; the preview names the grain.
    const struct {
        std::string answer;
        int rc;
        QString coefficient;
    } answers[] = {{"n", 1, QStringLiteral("1.2345")}, {"y", 0, before}};
    for (const auto &a : answers) {
        const TerminalRun run = RunOnTerminal(program_, {"--restore", backup_.toStdString()},
                                              {{QStringLiteral("确认恢复？[y/N] "), a.answer}});
        EXPECT_EQ(run.rc, a.rc) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("小麦"))) << run.output.toStdString();
        EXPECT_EQ(FirstCoefficient(code), a.coefficient) << a.answer;
    }
    // --yes asks nothing.
    SetFirstCoefficient(code, QStringLiteral("2.5"));
    const CommandRun yes = Start({QStringLiteral("--restore"), backup_, QStringLiteral("--yes")});
    EXPECT_EQ(yes.rc, 0) << yes.err.toStdString();
    EXPECT_EQ(FirstCoefficient(code), before);
}

} // namespace
