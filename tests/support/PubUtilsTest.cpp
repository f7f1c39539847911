/*
 * Checks small support helpers: splitting text, naming booleans, clock readings in epoch
 * milliseconds, serial port lists, version strings and the desktop autostart entry. The PubUtils
 * tests call a function and compare its answer with a fixed value. The AutoRun tests write real
 * files, so their fixture first points the two configuration variables into a temporary folder.
 * Version strings are shared state: LoadVersionInfo has to run before VersionString can answer. An
 * index out of range and a failed write are both expected as AppError.
 */
#include "PubUtils.h"
#include "AppError.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PubUtils, SplitText)
{
    // A separator ends a piece, so one at the end opens no further piece: "A-" gives just "A", "-"
    // gives one empty piece and empty text gives none.
    const struct {
        const char *text;
        QStringList pieces;
    } cases[] = {
        {"A-B-C", {"A", "B", "C"}},      {"A-", {"A"}}, {"-A", {"", "A"}},
        {"A--B", {"A", "", "B"}},        {"", {}},      {"-", {""}},
        {"小麦-强筋", {"小麦", "强筋"}},
    };
    for (const auto &c : cases) {
        // Starts filled, to prove that SplitText replaces what the list held instead of adding to
        // it.
        QStringList list{QStringLiteral("left over")};
        SplitText(QString::fromUtf8(c.text), u'-', list);
        EXPECT_EQ(list, c.pieces) << c.text;
    }
}

TEST(PubUtils, TextPiece)
{
    EXPECT_EQ(TextPiece(QStringLiteral("A-B"), u'-', 1), QStringLiteral("B"));
    EXPECT_EQ(TextPiece(QStringLiteral("3,麦样,12.84"), u',', 0), QStringLiteral("3"));
    EXPECT_THROW(TextPiece(QStringLiteral("A-B"), u'-', 2), AppError);
    // Indexes count from 0. "A-" has one piece, so index 1 is out of range, and empty text has
    // none, so even index 0 throws.
    EXPECT_THROW(TextPiece(QStringLiteral("A-"), u'-', 1), AppError);
    EXPECT_THROW(TextPiece(QString(), u'-', 0), AppError);
}

TEST(PubUtils, BoolText)
{
    EXPECT_EQ(BoolToText(true), QStringLiteral("True"));
    EXPECT_EQ(BoolToText(false), QStringLiteral("False"));
    EXPECT_TRUE(IsNonZero(-1));
    EXPECT_FALSE(IsNonZero(0));
}

TEST(PubUtils, EpochMillisecondsOfTheLocalClockMinusEightHours)
{
    const QDateTime eight(QDate(1970, 1, 1), QTime(8, 0, 0), Qt::LocalTime);
    EXPECT_EQ(EpochMsAt(eight), 0);
    EXPECT_EQ(EpochMsAt(eight.addSecs(1)), 1000);
    // 10:00:00.250 less eight hours is 02:00:00.250, which read as UTC is 1709604000 seconds and
    // 250 milliseconds.
    EXPECT_EQ(EpochMsAt(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0, 250), Qt::LocalTime)), 1709604000250LL);
    // The two outer readings bracket NowEpochMs. Equality is allowed because all three may fall in
    // the same millisecond.
    const int64_t before = EpochMsAt(QDateTime::currentDateTime());
    const int64_t now = NowEpochMs();
    const int64_t after = EpochMsAt(QDateTime::currentDateTime());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(PubUtils, SerialPortsSortedCaseInsensitively)
{
    // The order is by character, not by number: COM10 comes before COM2 because 1 sorts below 2.
    EXPECT_EQ(SortedPortNames({"COM3", "COM10", "COM2", "COM1"}), QStringList({"COM1", "COM10", "COM2", "COM3"}));
    EXPECT_EQ(SortedPortNames({"ttyUSB0", "TTYACM0", "ttyS1"}), QStringList({"TTYACM0", "ttyS1", "ttyUSB0"}));

    // Whatever the machine has: unchanged when nothing is found, else bare
    // device names in order.
    const QStringList before{QStringLiteral("kept")};
    QStringList ports = before;
    ListSerialPorts(ports);
    if (ports != before) {
        // Sorting a list already in order changes nothing, so this proves the order without
        // knowing the ports.
        EXPECT_EQ(ports, SortedPortNames(ports));
        for (const QString &p : ports) {
            EXPECT_FALSE(p.isEmpty());
            EXPECT_FALSE(p.contains(u'/')) << p.toStdString();
        }
    }
}

TEST(PubUtils, VersionStringsComeFromTheBuild)
{
    LoadVersionInfo(QStringLiteral("/no/such/program"));
    EXPECT_TRUE(VersionString(QStringLiteral("FileVersion")).isEmpty());
    // On Linux this path leads to the running test program itself, so the expected version is the
    // macro it was built with.
    LoadVersionInfo(QStringLiteral("/proc/self/exe"));
    EXPECT_EQ(VersionString(QStringLiteral("FileVersion")), QStringLiteral(HUMITRO_VERSION));
    EXPECT_EQ(VersionString(QStringLiteral("ProductName")), QStringLiteral("Humitro"));
    EXPECT_TRUE(VersionString(QStringLiteral("NoSuchKey")).isEmpty());
}

class AutoRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        savedXdg_ = qgetenv("XDG_CONFIG_HOME");
        savedHome_ = qgetenv("HOME");
        // Neither folder is created here, so SetAutoRun has to make the missing ones on the way to
        // its entry.
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("xdg")).toUtf8());
        qputenv("HOME", dir_.filePath(QStringLiteral("home")).toUtf8());
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", savedXdg_);
        qputenv("HOME", savedHome_);
    }
    QTemporaryDir dir_;
    QByteArray savedXdg_, savedHome_;
};

TEST_F(AutoRun, EntryHoldsTheQuotedProgramPathAndIsRemoved)
{
    const QString entry = dir_.filePath(QStringLiteral("xdg/autostart/Humitro.desktop"));
    EXPECT_EQ(AutoRunEntryPath(QStringLiteral("Humitro")), entry);
    SetAutoRun(true, QStringLiteral("Humitro"));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The line breaks on both sides make this match the whole Exec line, not a part of a longer
    // one.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + program + QStringLiteral("\"\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    file.close();

    SetAutoRun(false, QStringLiteral("Humitro"));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_NO_THROW(SetAutoRun(false, QStringLiteral("Humitro"))); // a missing entry is no error
}

TEST_F(AutoRun, HomeConfigWithoutXdgVariable)
{
    qunsetenv("XDG_CONFIG_HOME");
    SetAutoRun(true, QStringLiteral("Humitro"));
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath(QStringLiteral("home/.config/autostart/Humitro.desktop"))));
}

TEST_F(AutoRun, FailedWriteIsAnError)
{
    // The config folder is a plain file: nothing can be written below it.
    QFile blocker(dir_.filePath(QStringLiteral("xdg")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(SetAutoRun(true, QStringLiteral("Humitro")), AppError);
}

TEST(PubUtils, ExecValueEscapesSpecialCharacters)
{
    EXPECT_EQ(AutoRunExecValue(QStringLiteral("/opt/humitro/humitro")), QStringLiteral("\"/opt/humitro/humitro\""));
    // Two escapes stack up: quoting puts a backslash before a quote, dollar, backtick or
    // backslash, then each backslash is doubled for the entry file. So a quote gets two
    // backslashes in front, one backslash becomes four, and a percent sign is doubled.
    EXPECT_EQ(AutoRunExecValue(QStringLiteral("/opt/a b/\"x\"$y`z\\w%1")),
              QStringLiteral("\"/opt/a b/\\\\\"x\\\\\"\\\\$y\\\\`z\\\\\\\\w%%1\""));
}

} // namespace
