// `humitro --set-password` run as the administrator runs it: the real
// program on a pseudo-terminal of the test, answering its prompts.
#include "Global.h"
#include "Settings.h"
#include "StoreFiles.h"
#include "TerminalRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Used as user id and as group id for the accounts that are not root.
constexpr gid_t kNobody = 65534;
// A group no account of the machine uses: the program's group in the test.
constexpr gid_t kProgramGroup = 4242;

// The prompts as the program prints them. Each is paired with the answer typed to it.
const QString kFirst = QStringLiteral("新口令：");
const QString kAgain = QStringLiteral("再次输入新口令：");

// Gives each test its own temporary program folder with a copy of the real program and no password
// file. The child process works on the files, while the test reads them back through the settings
// code linked into itself.
class PasswordCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path() + u'/';
        program_ = root_ + QStringLiteral("humitro");
        ASSERT_TRUE(QFile::copy(QStringLiteral(HUMITRO_PROGRAM), program_));
        // A folder that has run before and lost its password file.
        InitStorePaths(root_);
        // The paths must be set first, since the folders and stores are created under them.
        // Removing the password file is asserted, which also proves that the stores had been
        // created where the test looks for them.
        EnsureFolders();
        CreateMissingStores();
        ASSERT_TRUE(QFile::remove(Manager()));
    }
    // The settings records belong to the whole test process and would otherwise carry over into
    // the next test, which has another folder.
    void TearDown() override { ResetSettingsRecords(); }

    QString Manager() const { return root_ + QStringLiteral("config/manager.db"); }
    // Drops the records in memory and loads them from disk, so the answer depends on what the
    // child process wrote. The loaded records stay in place, and a CheckPassword call after it
    // tests against the same file.
    bool Opens(const QString &password)
    {
        ResetSettingsRecords();
        InitStorePaths(root_);
        LoadAllSettings();
        return PasswordAvailable() && CheckPassword(password);
    }

    QTemporaryDir dir_;
    QString root_, program_;
};

TEST_F(PasswordCommand, TypedTwiceUnseenItOpensManualMode)
{
    const TerminalRun run = RunOnTerminal(program_, {"--set-password"}, {{kFirst, "2468-1.0"}, {kAgain, "2468-1.0"}});
    EXPECT_EQ(run.rc, 0) << run.output.toStdString();
    // Searches for the first digits only, so a partly echoed password is found as well.
    EXPECT_FALSE(run.output.contains(QStringLiteral("2468"))) << "echoed: " << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("口令已设置"))) << run.output.toStdString();
    EXPECT_TRUE(Opens(QStringLiteral("2468-1.0")));
    // Relies on the records that Opens has just loaded: the initial password must not work beside
    // the new one.
    EXPECT_FALSE(CheckPassword(QStringLiteral(HUMITRO_INITIAL_PASSWORD)));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Manager()).constData(), &st), 0);
    // The mask 07777 includes the set-id and sticky bits, so the mode must be exactly read and
    // write for owner and group and nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(PasswordCommand, RefusedAnswersChangeNothing)
{
    struct Case {
        const char *label;
        std::string first, second;
        const char *says;
    };
    // The cases share one folder. This works because none of them may leave a password file
    // behind, which is checked after each run.
    const Case cases[] = {
        {"mismatch", "2468", "2469", "两次输入的口令不一致"},
        {"not_keypad", "abc1", "abc1", "口令只能由面板键盘上的数字"},
        {"empty", "", "", "口令只能由面板键盘上的数字"},
        {"too_long", std::string(300, '1'), std::string(300, '1'), "口令太长"},
    };
    for (const Case &c : cases) {
        const TerminalRun run = RunOnTerminal(program_, {"--set-password"}, {{kFirst, c.first}, {kAgain, c.second}});
        EXPECT_EQ(run.rc, 1) << c.label;
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(c.says))) << c.label << ": " << run.output.toStdString();
        EXPECT_FALSE(QFile::exists(Manager())) << c.label;
    }
}

TEST_F(PasswordCommand, CtrlCGivesTheTerminalItsEchoBack)
{
    // The terminal turns the typed Ctrl+C into SIGINT while echo is off.
    const TerminalRun run = RunOnTerminal(program_, {"--set-password"}, {{kFirst, "12\x03"}});
    EXPECT_TRUE(run.interrupted) << run.output.toStdString();
    // The program switched echo off for typing. If it ended on the signal without restoring it,
    // the administrator's shell would go on without showing what is typed.
    EXPECT_TRUE(run.echoes);
    EXPECT_FALSE(QFile::exists(Manager()));
}

TEST_F(PasswordCommand, NotFromAPipeNorTheCommandLine)
{
    QProcess p;
    // Offers the password both as an argument and through a pipe. Neither may be taken, and
    // closing the write channel makes sure the program can't wait for more input.
    p.start(program_, {QStringLiteral("--set-password"), QStringLiteral("2468")});
    ASSERT_TRUE(p.waitForStarted());
    p.write("2468\n2468\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("标准输入不是终端")));
    EXPECT_FALSE(QFile::exists(Manager()));
}

TEST_F(PasswordCommand, ADamagedFileIsMovedAsideNotLost)
{
    {
        // The inner block closes the file, so all 4096 bytes are on disk before the program
        // starts.
        QFile f(Manager());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const TerminalRun run = RunOnTerminal(program_, {"--set-password"}, {{kFirst, "13579"}, {kAgain, "13579"}});
    EXPECT_EQ(run.rc, 0) << run.output.toStdString();
    const QStringList aside =
        QDir(root_ + QStringLiteral("config")).entryList({QStringLiteral("manager.db.damaged-*")}, QDir::Files);
    // Exactly one file set aside, and below it must hold the same bytes as the damaged one.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(root_ + QStringLiteral("config/") + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(4096, 'x'));
    EXPECT_TRUE(Opens(QStringLiteral("13579")));
}

// Who may run it: root, or a member of the folder's group, whose file the
// group can then use; no one else.
class PasswordCommandAccounts : public PasswordCommand {
protected:
    void SetUp() override
    {
        // Changing owners and switching accounts need root. The skip comes before the base SetUp,
        // so no folder is prepared in vain.
        if (getuid() != 0)
            GTEST_SKIP() << "needs root to act as other accounts";
        PasswordCommand::SetUp();
        // The installed folder: reachable by all, the config folder the
        // group's own, set-group-id.
        ASSERT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
        const QByteArray config = QFile::encodeName(root_ + QStringLiteral("config"));
        ASSERT_EQ(chown(config.constData(), 0, kProgramGroup), 0);
        // The set-group-id bit gives files created in the folder its group 4242 instead of the
        // group of the process that creates them.
        ASSERT_EQ(chmod(config.constData(), 02770), 0);
    }
};

TEST_F(PasswordCommandAccounts, AMemberSetsItForTheGroup)
{
    const TerminalRun run = RunOnTerminal(program_, {"--set-password"}, {{kFirst, "8080"}, {kAgain, "8080"}}, [] {
        const gid_t groups[] = {kProgramGroup};
        // The order matters: after setuid the process is no longer root and could not change its
        // groups. Group 4242 is only a supplementary group here. Status 126 differs from the
        // program's own results, so a failed switch is not taken for one.
        if (setgroups(1, groups) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(126);
    });
    EXPECT_EQ(run.rc, 0) << run.output.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Manager()).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    // The process runs with primary group 65534, so the group 4242 on the file shows that it
    // follows the folder.
    EXPECT_EQ(st.st_gid, kProgramGroup);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_TRUE(Opens(QStringLiteral("8080")));
}

TEST_F(PasswordCommandAccounts, RootLeavesTheFileToTheGroup)
{
    // No account switch here: the program runs as root and must still leave a file that the group
    // can read and write.
    const TerminalRun run = RunOnTerminal(program_, {"--set-password"}, {{kFirst, "9090"}, {kAgain, "9090"}});
    EXPECT_EQ(run.rc, 0) << run.output.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(Manager()).constData(), &st), 0);
    EXPECT_EQ(st.st_gid, kProgramGroup);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(PasswordCommandAccounts, AnOutsiderIsRefused)
{
    const TerminalRun run = RunOnTerminal(program_, {"--set-password"}, {{kFirst, "8080"}, {kAgain, "8080"}}, [] {
        // Replaces the supplementary groups inherited from root, so that no membership in group
        // 4242 is left.
        const gid_t groups[] = {kNobody};
        if (setgroups(1, groups) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(126);
    });
    EXPECT_EQ(run.rc, 3) << run.output.toStdString();
    // The message gives the group as a number, since 4242 has no name on the machine.
    EXPECT_TRUE(run.output.contains(QStringLiteral("只有 root 或组[4242]的成员可以设置口令")))
        << run.output.toStdString();
    EXPECT_FALSE(QFile::exists(Manager()));
}

} // namespace
