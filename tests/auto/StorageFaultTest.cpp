// Storage faults under the manual test, through the real window, library and
// simulator: a sample database locked by another process, a sample folder
// missing or read-only, the log folder removed while running, a full disk.
// Each is logged with its reason, the program goes on, and every row that
// could be written is there: rows are counted against the tests done.
#include "Global.h"
#include "ManualModeWindow.h"
#include "Operations.h"
#include "Program.h"
#include "TextForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QStandardPaths>

#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString kStoreError = QStringLiteral("[error]存储：手动检测异常--[");

class StorageFaults : public ManualModeWindow {
protected:
    void SetUp() override
    {
        StartInManualMode({"--scale", "0.01", "--raw", "1234"}, [this] {
            Time2 = 1;
            samples = root + QStringLiteral("samples/");
            QDir().mkpath(samples);
            SampleRec.SampleDir = samples;
            SampleRec.SamplePrefix = QStringLiteral("m");
        });
        w->btnTestClick(3);
        Ctl<QCheckBox>(QStringLiteral("cbTestAutoSave"))->setChecked(true);
    }
    void TearDown() override
    {
        ManualModeWindow::TearDown();
        for (const QString &m : mounts)
            umount2(m.toLocal8Bit().constData(), MNT_DETACH);
    }

    // One manual test to its end; counts it.
    void ManTest()
    {
        ASSERT_TRUE(Press(w.get(), "btnManTest"));
        ASSERT_TRUE(WaitFor([&] { return !w->program().operations().Busy(OpKind::ManTest); }, 20000));
        EXPECT_EQ(Ctl<QLabel>(QStringLiteral("lblManTest"))->text(), QStringLiteral("含水率检测成功！"));
        ++tests;
    }
    int Rows() const
    {
        sqlite3 *db = nullptr;
        sqlite3_stmt *st = nullptr;
        int n = -1;
        if (sqlite3_open_v2((root + QStringLiteral("data/data.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT count(*) FROM data;", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close_v2(db);
        return n;
    }
    // The data lines of today's CSV file in folder.
    QStringList CsvLines(const QString &folder) const
    {
        QFile f(folder + QStringLiteral("m") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                QStringLiteral(".csv"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = FromGbk(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst();
        return lines;
    }
    QStringList StoreErrors() const { return DayLogLines(root).filter(kStoreError); }

    // A small file system mounted at folder (root and mount needed); the
    // reason when there is none.
    QString MountSmall(const QString &folder, const char *options, unsigned long flags = 0)
    {
        QDir().mkpath(folder);
        if (mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", flags, options) != 0)
            return QStringLiteral("no small file system: mount(tmpfs) failed (%1); it needs root and CAP_SYS_ADMIN")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        mounts << folder;
        return {};
    }

    QString samples;
    QStringList mounts;
    int tests = 0;
};

TEST_F(StorageFaults, SampleDatabaseLockedByAnotherProcess)
{
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (cli.isEmpty())
        GTEST_SKIP() << "the sqlite3 command-line program holds the lock; it is not installed";
    ManTest();

    QProcess locker;
    locker.start(cli, {root + QStringLiteral("data/data.db")});
    ASSERT_TRUE(locker.waitForStarted(5000));
    // It waits out this test's own probes below rather than fail on them.
    locker.write(".timeout 10000\nBEGIN EXCLUSIVE;\n");
    // Locked once this process's own writer is refused at once.
    const auto locked = [&] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2((root + QStringLiteral("data/data.db")).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr);
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        return rc == SQLITE_BUSY;
    };
    ASSERT_TRUE(WaitFor(locked, 15000));
    ManTest();
    const QStringList errors = StoreErrors();
    ASSERT_EQ(errors.size(), 1) << DayLogLines(root).join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("database is locked"))) << errors[0].toStdString();
    EXPECT_EQ(Ctl<QLineEdit>(QStringLiteral("edtMoisture"))->text(), QStringLiteral("12.34")); // values stay

    locker.write("ROLLBACK;\n.quit\n");
    locker.closeWriteChannel();
    ASSERT_TRUE(locker.waitForFinished(5000));
    ManTest();
    EXPECT_EQ(Rows(), tests - 1);
    // The sample the database refused is still in the day's CSV file.
    EXPECT_EQ(CsvLines(samples).size(), tests);
    EXPECT_EQ(StoreErrors().size(), 1);
}

TEST_F(StorageFaults, SampleFolderMissingOrReadOnly)
{
    const QString readOnly = root + QStringLiteral("readonly/");
    QDir().mkpath(readOnly);
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    QString skipped;
    if (QFile probe(readOnly + QStringLiteral("probe")); probe.open(QIODevice::WriteOnly)) {
        // root writes through permissions: a file system mounted read-only instead.
        probe.close();
        probe.remove();
        skipped = MountSmall(readOnly, "size=16k", MS_RDONLY);
    }
    struct Case {
        const char *name;
        QString folder;
    };
    std::vector<Case> cases{{"missing", root + QStringLiteral("gone/")}};
    if (skipped.isEmpty())
        cases.push_back({"read-only", readOnly});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto errorsBefore = StoreErrors().size();
        SampleRec.SampleDir = c.folder;
        ManTest();
        EXPECT_EQ(StoreErrors().size(), errorsBefore + 1) << DayLogLines(root).join(u'\n').toStdString();
        EXPECT_TRUE(CsvLines(c.folder).isEmpty());
        EXPECT_EQ(Rows(), tests); // the row was stored before the file failed
    }
    SampleRec.SampleDir = samples;
    ManTest();
    EXPECT_EQ(CsvLines(samples).size(), 1);
    EXPECT_EQ(Rows(), tests);
    if (!skipped.isEmpty())
        GTEST_SKIP() << "read-only folder not tried: " << skipped.toStdString();
}

TEST_F(StorageFaults, LogFolderRemovedWhileRunning)
{
    ManTest();
    const QString result = QStringLiteral("[info ]手动：检测结果-含水率[12.34]");
    const auto logged = [&] { return DayLogLines(root).filter(result).size(); };
    ASSERT_EQ(logged(), 1);
    ASSERT_TRUE(QDir(root + QStringLiteral("logs")).removeRecursively());
    ManTest();
    // Each lost line leaves its reason in the fallback file.
    QFile fallback(root + QStringLiteral("log/log4me_err.log"));
    ASSERT_TRUE(fallback.open(QIODevice::ReadOnly));
    EXPECT_TRUE(FromGbk(fallback.readAll()).contains(QStringLiteral("Cannot open")));
    QDir().mkpath(root + QStringLiteral("logs"));
    ManTest();
    EXPECT_EQ(logged(), 1); // the day's file is new: the first result went with the folder
    EXPECT_EQ(Rows(), tests);
    EXPECT_EQ(CsvLines(samples).size(), tests);
}

TEST_F(StorageFaults, FullDisk)
{
    // The sample database and the sample folder on a file system of 256 KiB.
    const QString data = root + QStringLiteral("data/");
    QFile db(data + QStringLiteral("data.db"));
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    const QByteArray bytes = db.readAll();
    db.close();
    if (const QString why = MountSmall(data, "size=256k"); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    ASSERT_EQ(db.write(bytes), bytes.size());
    db.close();
    samples = data + QStringLiteral("samples/");
    QDir().mkpath(samples);
    SampleRec.SampleDir = samples;
    ManTest();

    QFile filler(data + QStringLiteral("filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    filler.close();
    ManTest();
    const QStringList errors = StoreErrors();
    EXPECT_GE(errors.size(), 1) << DayLogLines(root).join(u'\n').toStdString();
    EXPECT_EQ(Ctl<QLineEdit>(QStringLiteral("edtMoisture"))->text(), QStringLiteral("12.34"));

    ASSERT_TRUE(filler.remove());
    ManTest();
    EXPECT_EQ(Rows(), tests - 1);
    const QStringList lines = CsvLines(samples);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QString::number(lines.size()) + u',')) << lines.join(u'\n').toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
