/*
 * Tests an event log that appends GBK lines with CRLF ends to one file per day, takes folder and
 * level from an ini file, and reports to a fallback file when the daily file cannot be opened. A
 * fixture supplies a temporary program folder and a clock that moves only when told to, which
 * makes timestamps, day changes and rereading of settings exact. A typical test writes the ini,
 * starts the log, writes lines and compares the files. The log is driven through free functions
 * and its state outlives a test, so the fixture stops it and removes the clock each time.
 */
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The log's clock holds a pointer to this object while a test runs, so the clock must be reset
// before the object goes away.
class EventLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.path() + u'/';
        // The ini goes into config, daily files into logs by default and the fallback file into
        // log. They are made here because the log does not create a missing folder.
        QDir(program_).mkpath(QStringLiteral("config"));
        QDir(program_).mkpath(QStringLiteral("log"));
        QDir(program_).mkpath(QStringLiteral("logs"));
        // Unless a test moves the clock, the daily file is therefore 20240305.log.
        now_ = QDateTime(QDate(2024, 3, 5), QTime(8, 15, 2), Qt::LocalTime);
        // The function reads now_ at each call, so a change to now_ counts from the next line
        // logged.
        LogSetClock([this] { return now_; });
    }
    void TearDown() override
    {
        // Stopping comes first because it can write a closing line, which needs the clock. Tests
        // that stopped the log themselves reach this as a second stop, which has to be harmless.
        LogStop();
        LogSetClock({});
    }
    void WriteIni(const QByteArray &text)
    {
        QFile f(program_ + QStringLiteral("config/log4me.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Gives empty bytes for a missing file as well as an empty one; tests that care about the
    // difference ask QFile::exists.
    QByteArray Read(const QString &relative) const
    {
        QFile f(program_ + relative);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList Lines(const QString &relative) const
    {
        const QString text = FromGbk(Read(relative));
        // Splits at CRLF only, so a lone LF would stay inside its line and spoil a comparison.
        // "a\r\nb\r\n" gives "a", "b" and an empty end piece, which is dropped to leave two. A
        // missing file gives an empty list in the same way.
        QStringList lines = text.split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    void Advance(int ms) { now_ = now_.addMSecs(ms); }

    QTemporaryDir dir_;
    QString program_;
    QDateTime now_;
};

TEST_F(EventLog, LineLayoutInGbkWithCrLf)
{
    WriteIni("[log4me]\r\npath=logs\r\nlevel=info\r\n");
    LogStart(program_);
    LogError(QStringLiteral("自动：扦捡系统连接失败, 返回值=[-1]."));
    // The start line is spelled out as raw GBK bytes, so that a mistake in ToGbk cannot cancel
    // itself out on both sides. The level is padded to five characters and the text follows the
    // bracket without a space.
    QByteArray expected = "2024-03-05 08:15:02 [info ]log4me: \xC8\xD5\xD6\xBE\xCF\xB5\xCD\xB3\xC6\xF4\xB6\xAF.\r\n";
    expected += ToGbk(QStringLiteral("2024-03-05 08:15:02 [error]自动：扦捡系统连接失败, 返回值=[-1].")) + "\r\n";
    // Read while the log is still running: a line must reach the file without waiting for LogStop.
    EXPECT_EQ(Read(QStringLiteral("logs/20240305.log")), expected);
}

// Whether there is an ini is decided at LogStart. One that appears later is ignored even after
// five seconds, far beyond the usual reread interval, and errors are dropped too.
TEST_F(EventLog, NoSettingsFileMeansNothingForTheWholeRun)
{
    LogStart(program_);
    LogInfo(QStringLiteral("a"));
    WriteIni("[log4me]\nlevel=info\n");
    Advance(5000);
    LogInfo(QStringLiteral("b"));
    LogError(QStringLiteral("c"));
    LogStop();
    EXPECT_TRUE(QDir(program_ + QStringLiteral("logs")).isEmpty());
    EXPECT_FALSE(QFile::exists(program_ + QStringLiteral("log/log4me_err.log")));
}

// A missing level, or one in another section, lets both kinds through, while an unknown word such
// as "warn" turns both off. Section, key and value ignore case, and quotes around the value are
// removed.
TEST_F(EventLog, LevelTable)
{
    const struct {
        const char *ini;
        bool info, error;
    } cases[] = {
        {"[log4me]\nlevel=ERROR\n", false, true},
        {"[log4me]\nlevel=warn\n", false, false},
        {"[log4me]\nlevel=debug\n", true, true},
        {"[log4me]\nlevel=Info\n", true, true},
        {"[log4me]\npath=logs\n", true, true},
        {"[other]\nlevel=error\n", true, true},
        {"[LOG4ME]\n; level=error\nLEVEL = \"error\"\n", false, true},
    };
    int day = 1;
    for (const auto &c : cases) {
        // The log appends, so each row gets a day and thus a file of its own: the first row writes
        // 20240401.log, the second 20240402.log.
        now_ = QDateTime(QDate(2024, 4, day++), QTime(9, 0, 0), Qt::LocalTime);
        WriteIni(c.ini);
        LogStart(program_);
        LogInfo(QStringLiteral("info line"));
        LogError(QStringLiteral("error line"));
        LogStop();
        const QString text =
            FromGbk(Read(QStringLiteral("logs/") + now_.toString(QStringLiteral("yyyyMMdd")) + ".log"));
        EXPECT_EQ(text.contains(QStringLiteral("[info ]info line")), c.info) << c.ini;
        EXPECT_EQ(text.contains(QStringLiteral("[error]error line")), c.error) << c.ini;
    }
}

// An absent path means logs, but an empty one means the program folder itself. Backslashes count
// as separators and a leading one does not make the path absolute, so "\logs\day\" ends up as
// logs/day.
TEST_F(EventLog, PathIsTakenRelativeToTheProgramFolder)
{
    const struct {
        const char *ini;
        const char *file;
    } cases[] = {
        {"[log4me]\nlevel=info\n", "logs/20240305.log"},
        {"[log4me]\npath=\nlevel=info\n", "20240305.log"},
        {"[log4me]\npath=log\n", "log/20240305.log"},
        {"[log4me]\npath=\\logs\\day\\\n", "logs/day/20240305.log"},
        {"[log4me]\npath=\xC8\xD5\xD6\xBE\n", "日志/20240305.log"}, // GBK ini
    };
    // The folders have to exist beforehand, or the lines would go to the fallback file.
    QDir(program_).mkpath(QStringLiteral("logs/day"));
    QDir(program_).mkpath(QStringLiteral("日志"));
    int n = 0;
    for (const auto &c : cases) {
        const QString marker = QStringLiteral("case %1").arg(++n);
        WriteIni(c.ini);
        LogStart(program_);
        LogInfo(marker);
        LogStop();
        EXPECT_TRUE(FromGbk(Read(QString::fromUtf8(c.file))).contains(marker)) << c.file;
    }
}

// Whoever may edit the ini must not have the log written over a file outside
// the program folder.
TEST_F(EventLog, APathLeavingTheProgramFolderIsRefusedForLogs)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(QFile::link(outside.path(), program_ + QStringLiteral("lnk")));
    // Both temporary folders have the same parent, so with the program in /tmp/a and the other in
    // /tmp/b this is "../b", a climb that really arrives there.
    const QString up = QStringLiteral("../") + QFileInfo(outside.path()).fileName();
    const QString cases[] = {
        outside.path(),
        up,
        QStringLiteral("logs/../") + up,
        QStringLiteral("..\\") + QFileInfo(outside.path()).fileName(),
        QStringLiteral("lnk"),
        QStringLiteral("lnk/sub"),
        QStringLiteral("C:\\logs"),
    };
    // Makes "lnk/sub" an existing folder, so that its refusal comes from where it leads and not
    // from its absence.
    QDir(outside.path()).mkpath(QStringLiteral("sub"));
    int day = 1;
    for (const QString &path : cases) {
        now_ = QDateTime(QDate(2024, 4, day++), QTime(9, 0, 0), Qt::LocalTime);
        WriteIni("[log4me]\npath=" + path.toUtf8() + "\nlevel=info\n");
        LogStart(program_);
        LogInfo(QStringLiteral("kept inside"));
        Advance(1500); // read again: the same refusal is not reported again
        LogInfo(QStringLiteral("again"));
        LogStop();
        const QStringList lines = Lines(QStringLiteral("logs/") + now_.toString(QStringLiteral("yyyyMMdd")) + ".log");
        // The message shows the path with forward slashes: "C:\logs" is reported as "C:/logs".
        const QString refusal = QStringLiteral("[error]log4me: 日志目录 path=%1 不在程序目录内, 已拒绝, 使用 logs.")
                                    .arg(QString(path).replace(u'\\', u'/'));
        // One refusal although the settings are read twice, and both lines still arrive in the
        // default logs folder.
        EXPECT_EQ(lines.filter(refusal).size(), 1) << path.toStdString() << "\n" << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("kept inside")).size(), 1) << path.toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("again")).size(), 1) << path.toStdString();
    }
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(outside.path() + QStringLiteral("/sub")).entryList(QDir::Files).isEmpty());
    // Inside the folder, a climb that stays is fine.
    WriteIni("[log4me]\npath=log/../logs/day\nlevel=info\n");
    QDir(program_).mkpath(QStringLiteral("logs/day"));
    LogStart(program_);
    LogStop();
    // The start and stop lines alone; a refusal would make a third. now_ still stands on the last
    // row's day.
    EXPECT_EQ(Lines(QStringLiteral("logs/day/") + now_.toString(QStringLiteral("yyyyMMdd")) + ".log").size(), 2);
}

// The log folder may be written by the group: a link named like the day's
// file must not take the lines onto another file.
TEST_F(EventLog, ALinkInPlaceOfTheDailyFileIsRefusedAndItsTargetUntouched)
{
    WriteIni("[log4me]\nlevel=info\n");
    const QString decoy = program_ + QStringLiteral("decoy");
    {
        QFile f(decoy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("untouched\n");
    }
    ASSERT_TRUE(QFile::link(decoy, program_ + QStringLiteral("logs/20240305.log")));
    LogStart(program_);
    LogInfo(QStringLiteral("秘密消息"));
    EXPECT_EQ(Read(QStringLiteral("decoy")), QByteArray("untouched\n"));
    const QStringList fallback = Lines(QStringLiteral("log/log4me_err.log"));
    // One report for the start line and one for the message, each naming the daily file that was
    // not opened.
    ASSERT_EQ(fallback.size(), 2);
    EXPECT_TRUE(
        fallback[0].contains(program_ + QStringLiteral("logs/20240305.log: 不是普通文件（链接或其他），拒绝打开")))
        << fallback[0].toStdString();
    // The fallback file is held to the same rule.
    ASSERT_TRUE(QFile::remove(program_ + QStringLiteral("log/log4me_err.log")));
    ASSERT_TRUE(QFile::link(decoy, program_ + QStringLiteral("log/log4me_err.log")));
    // With both files refused the line is dropped; losing it is preferred to writing through a
    // link.
    LogInfo(QStringLiteral("秘密消息"));
    EXPECT_EQ(Read(QStringLiteral("decoy")), QByteArray("untouched\n"));
}

// A grain name or a stored setting must not be able to write a line of its own.
TEST_F(EventLog, ControlCharactersInTheTextAreWrittenEscaped)
{
    WriteIni("[log4me]\nlevel=info\n");
    LogStart(program_);
    const struct {
        QString text, shown;
    } cases[] = {
        {QStringLiteral("粮种名称: 稻谷\r\n2024-03-05 08:15:02 [info ]手动：伪造"),
         QStringLiteral("粮种名称: 稻谷\\r\\n2024-03-05 08:15:02 [info ]手动：伪造")},
        {QStringLiteral("a\tb\x01\x1f\x7f"), QStringLiteral("a\\tb\\x01\\x1f\\x7f")},
        {QString(QChar(0)) + QChar(0x85) + QChar(0x2028) + QChar(0x2029), QStringLiteral("\\x00\\x85\\u2028\\u2029")},
        {QStringLiteral("D:\\样本\\ 不变"), QStringLiteral("D:\\样本\\ 不变")},
    };
    for (const auto &c : cases)
        LogError(c.text);
    const QStringList lines = Lines(QStringLiteral("logs/20240305.log"));
    // The extra line is the start line at index 0. A line break that got through unescaped would
    // raise the count.
    ASSERT_EQ(lines.size(), 1 + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[1 + i], QStringLiteral("2024-03-05 08:15:02 [error]") + cases[i].shown);
}

// The level is tested before the settings are looked at. A call that is switched off therefore
// returns without rereading, and a call that does reread is still written under the level it was
// tested with.
TEST_F(EventLog, SettingsAreReadAgainOnlyAfterMoreThanASecond)
{
    WriteIni("[log4me]\nlevel=info\n");
    LogStart(program_); // reading at 08:15:02.000
    WriteIni("[log4me]\nlevel=error\n");
    Advance(1000);
    LogInfo(QStringLiteral("one")); // exactly one second: no reading
    // Now 1001 ms after the reading at start, the first moment at which more than a second has
    // passed.
    Advance(1);
    LogInfo(QStringLiteral("two")); // reads "error", still writes this line
    Advance(5000);
    LogInfo(QStringLiteral("three")); // info is off: nothing happens, no reading
    WriteIni("[log4me]\nlevel=info\n");
    Advance(5000);
    LogInfo(QStringLiteral("four"));  // still off: the change is not seen
    LogError(QStringLiteral("five")); // reads "info"
    LogInfo(QStringLiteral("six"));
    const QStringList lines = Lines(QStringLiteral("logs/20240305.log"));
    // Start, "one", "two", "five" and "six". The clock runs from 03.001 by twice five seconds to
    // 13.001, which gives the last two their stamp.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], QStringLiteral("2024-03-05 08:15:03 [info ]one"));
    EXPECT_EQ(lines[2], QStringLiteral("2024-03-05 08:15:03 [info ]two"));
    EXPECT_EQ(lines[3], QStringLiteral("2024-03-05 08:15:13 [error]five"));
    EXPECT_EQ(lines[4], QStringLiteral("2024-03-05 08:15:13 [info ]six"));
}

TEST_F(EventLog, DayChangeSwitchesTheFile)
{
    WriteIni("[log4me]\nlevel=info\n");
    // Set before LogStart so that the start line belongs to the old day; two seconds later it is
    // 00:00:01 on 1 January.
    now_ = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::LocalTime);
    LogStart(program_);
    Advance(2000);
    LogInfo(QStringLiteral("new year"));
    EXPECT_EQ(Lines(QStringLiteral("logs/20241231.log")),
              QStringList{QStringLiteral("2024-12-31 23:59:59 [info ]log4me: 日志系统启动.")});
    // The new file begins with the message itself: a day change within a run writes no second
    // start line.
    EXPECT_EQ(Lines(QStringLiteral("logs/20250101.log")),
              QStringList{QStringLiteral("2025-01-01 00:00:01 [info ]new year")});
}

// A renamed file must go on receiving lines, while the removed file in the next test must be made
// anew. Testing merely whether the daily name still exists could not tell the two apart.
TEST_F(EventLog, DailyFileStaysOpenBetweenWrites)
{
    WriteIni("[log4me]\nlevel=info\n");
    LogStart(program_);
    // The open file follows a rename; a file opened per write would not.
    ASSERT_TRUE(QFile::rename(program_ + QStringLiteral("logs/20240305.log"), program_ + QStringLiteral("logs/moved")));
    LogInfo(QStringLiteral("into the open file"));
    EXPECT_FALSE(QFile::exists(program_ + QStringLiteral("logs/20240305.log")));
    EXPECT_EQ(Lines(QStringLiteral("logs/moved")).size(), 2);
    EXPECT_FALSE(QFile::exists(program_ + QStringLiteral("log/log4me_err.log")));
}

// A folder removed while its file is open would swallow every later line.
TEST_F(EventLog, RemovedFolderGoesToTheFallbackFileUntilItIsBack)
{
    WriteIni("[log4me]\nlevel=info\n");
    LogStart(program_);
    ASSERT_TRUE(QDir(program_ + QStringLiteral("logs")).removeRecursively());
    LogInfo(QStringLiteral("lost"));
    LogError(QStringLiteral("lost"));
    const QStringList fallback = Lines(QStringLiteral("log/log4me_err.log"));
    // One report per lost line. The start line had been written before the folder was removed, so
    // it adds none.
    ASSERT_EQ(fallback.size(), 2);
    EXPECT_TRUE(fallback[0].contains(QStringLiteral("Cannot open"))) << fallback[0].toStdString();
    QDir(program_).mkpath(QStringLiteral("logs"));
    // The clock has not moved since the failure, so opening must be tried again at the next write
    // and not after a delay.
    LogInfo(QStringLiteral("back"));
    EXPECT_EQ(Lines(QStringLiteral("logs/20240305.log")),
              QStringList{QStringLiteral("2024-03-05 08:15:02 [info ]back")});
    // And a daily file removed alone is made anew.
    ASSERT_TRUE(QFile::remove(program_ + QStringLiteral("logs/20240305.log")));
    LogInfo(QStringLiteral("again"));
    EXPECT_EQ(Lines(QStringLiteral("logs/20240305.log")),
              QStringList{QStringLiteral("2024-03-05 08:15:02 [info ]again")});
}

TEST_F(EventLog, AppendsToAnExistingDailyFile)
{
    WriteIni("[log4me]\nlevel=info\n");
    QFile old(program_ + QStringLiteral("logs/20240305.log"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier\r\n");
    // Closing flushes the text, so it is on disk before the log opens the same file.
    old.close();
    LogStart(program_);
    EXPECT_EQ(Lines(QStringLiteral("logs/20240305.log")).size(), 2);
    EXPECT_EQ(Lines(QStringLiteral("logs/20240305.log")).first(), QStringLiteral("earlier"));
}

TEST_F(EventLog, MissingFolderGoesToTheFallbackFile)
{
    WriteIni("[log4me]\npath=nowhere\nlevel=info\n");
    LogStart(program_);
    // Half a second stays below the reread interval and still gives the stamp 08:15:02, since
    // milliseconds are cut off and not rounded.
    Advance(500);
    LogInfo(QStringLiteral("秘密消息"));
    LogError(QStringLiteral("秘密消息"));
    EXPECT_FALSE(QDir(program_ + QStringLiteral("nowhere")).exists()); // never creates a folder
    const QStringList lines = Lines(QStringLiteral("log/log4me_err.log"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("2024-03-05 08:15:02 "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2024-03-05 08:15:02 ")));
    // A report names the file that could not be opened but must not carry the message text.
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("秘密消息")));
        EXPECT_TRUE(line.contains(program_ + QStringLiteral("nowhere/20240305.log"))) << line.toStdString();
    }
    // Once the folder is there the next write goes to the daily file.
    QDir(program_).mkpath(QStringLiteral("nowhere"));
    LogInfo(QStringLiteral("back"));
    EXPECT_EQ(Lines(QStringLiteral("nowhere/20240305.log")),
              QStringList{QStringLiteral("2024-03-05 08:15:02 [info ]back")});
    // Still the three earlier reports: a successful write leaves the fallback file alone.
    EXPECT_EQ(Lines(QStringLiteral("log/log4me_err.log")).size(), 3);
}

TEST_F(EventLog, NothingBeforeStartOrAfterStop)
{
    WriteIni("[log4me]\nlevel=info\n");
    LogInfo(QStringLiteral("before"));
    LogStart(program_);
    LogStop();
    LogInfo(QStringLiteral("after"));
    LogError(QStringLiteral("after"));
    // Calls outside a run are dropped, not kept for the next start, so the start and stop lines
    // are all there is.
    const QStringList lines = Lines(QStringLiteral("logs/20240305.log"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[info ]log4me: 日志系统启动.")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[info ]log4me: 日志系统停止.")));
}

TEST_F(EventLog, LinesOfThreadsNeverInterleave)
{
    LogSetClock({}); // the real clock, read from several threads
    WriteIni("[log4me]\nlevel=info\n");
    LogStart(program_);
    const QDate today = QDate::currentDate();
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                // The fixed run of 40 x at the end makes a cut or mixed line visible to the
                // pattern below.
                const QString text = QStringLiteral("线程%1-行%2-").arg(t).arg(i) + QString(40, u'x');
                if (i % 2)
                    LogInfo(text);
                else
                    LogError(text);
            }
        });
    }
    // Every thread has to finish before LogStop, because lines logged after it are dropped and the
    // count would fall short.
    for (auto &th : threads)
        th.join();
    LogStop();
    // Skip the (rare) run across midnight.
    if (QDate::currentDate() != today)
        GTEST_SKIP();
    const QStringList lines = Lines(QStringLiteral("logs/") + today.toString(QStringLiteral("yyyyMMdd")) + ".log");
    // 4 threads times 300 lines, plus start and stop: 1202.
    ASSERT_EQ(lines.size(), kThreads * kLines + 2);
    const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(info |error)\]线程\d-行\d+-x{40}$)"));
    // Indexes 1 to 1200 skip the start line at 0 and the stop line at 1201. The order among
    // threads is left open; just the shape of each line counts.
    for (int i = 1; i <= kThreads * kLines; ++i)
        EXPECT_TRUE(shape.match(lines[i]).hasMatch()) << lines[i].toStdString();
}

} // namespace
