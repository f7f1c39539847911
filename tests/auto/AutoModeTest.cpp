// The automatic-mode callback and its UI tasks, against a catalogue built in
// a temporary program folder and a view that records what it is told.
#include "AutoMode.h"
#include "ActuatorLib.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "MoistureCalc.h"
#include "ProgramFolder.h"
#include "StoreFiles.h"
#include "TextForms.h"
#include "log4me.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Texts keep their latest value, while the codes are appended per call, so a test can check how
// often a status or reason was looked up as well as for which code.
struct RecordingView final : AutoModeView {
    QString info, ret, err, linkErr, last;
    QList<int> statusCodes, reasonCodes;
    void SetAutoInfo(const QString &t) override { info = t; }
    void SetAutoLast(const QString &t) override { last = t; }
    void SetAutoRet(const QString &t) override { ret = t; }
    void SetAutoRetError(const QString &t) override { err = t; }
    void SetAutoLinkError(const QString &t) override { linkErr = t; }
    QString FaultStatusText(int code) override
    {
        statusCodes << code;
        return QStringLiteral("S%1").arg(code);
    }
    QString FaultReasonText(int code) override
    {
        reasonCodes << code;
        // Code 0 gets the text for an unknown fault; other codes give a text such as R16 that
        // shows which code was passed in.
        return code == 0 ? QStringLiteral("未知故障") : QStringLiteral("R%1").arg(code);
    }
};

using Record = std::array<uint16_t, 10>;

class AutoModeTest : public ::testing::Test {
protected:
    // The settings file is closed before the log starts, and the store paths are set before the
    // stores are created. Automatic mode comes last, when the log and the catalogue are ready. A
    // failed ASSERT here makes gtest skip the test body but still run TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QLatin1Char('/');
        QDir(root).mkpath(QStringLiteral("config"));
        QDir(root).mkpath(QStringLiteral("logs"));
        QFile ini(root + QStringLiteral("config/log4me.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[log4me]\r\npath=logs\r\nlevel=info\r\n");
        ini.close();
        LogStart(root);
        InitStorePaths(root);
        EnsureFolders();
        CreateMissingStores();
        InitAutoMode(&lib, &view);
    }
    void TearDown() override
    {
        // Automatic mode was given the addresses of lib and view, so it is shut down while both
        // members still exist, and before the log it writes to.
        ShutdownAutoMode();
        LogStop();
    }

    // The wheat category (code 4) with the given calibration.
    static void SetWheat(std::array<const char *, 5> coef, const char *intercept)
    {
        // Coefficients and intercept are passed as text, which lets a test store something that is
        // no number. They are saved by two separate calls, and a measurement is expected to use
        // both.
        TGrainRec g;
        g.cod = 4;
        g.nam = QStringLiteral("小麦");
        for (int i = 0; i < 5; ++i)
            g.coef[i] = QString::fromLatin1(coef[i]);
        UpdateCategoryCoefficients(g);
        UpdateGrainIntercept(QString::fromLatin1(intercept), g.nam, g.cod);
    }

    // Calls the callback as the library would and lets the UI tasks run.
    Record Fire(uint16_t code, uint16_t grain = 0, uint16_t raw = 0, uint16_t fault = 0)
    {
        // Word 0 is the event code, word 1 the grain code and word 9 the fault. Word 3 carries the
        // raw reading in and the moisture in hundredths out. The callback changes the record in
        // place, so the returned copy shows what it wrote back.
        Record r{};
        r[0] = code;
        r[1] = grain;
        r[3] = raw;
        r[9] = fault;
        SlaveEventCallback(r.data(), 0);
        // Label changes are queued for the UI thread. Delivering them here means the view is up to
        // date when Fire returns, and a test can check it straight away.
        QCoreApplication::sendPostedEvents();
        return r;
    }

    QStringList LogLines() const { return DayLogLines(root); }
    // Lines with either tag; the tag itself is checked where it matters.
    int CountLog(const QString &line) const
    {
        int n = 0;
        // Both tags, "[info ]" and "[error]", are seven characters long, so mid(7) leaves the bare
        // message, which must then match in full.
        for (const QString &l : LogLines())
            n += l.mid(7) == line;
        return n;
    }

    // Declared first and so destroyed last: the folder is removed after the other members are
    // gone.
    QTemporaryDir dir;
    QString root;
    ActuatorLib lib; // not loaded: every call fails as without an instrument
    RecordingView view;
};

// word is the moisture in hundredths, cut toward zero and reduced to 16 bits, while shown is the
// same moisture cut to two decimals but with its full range.
struct ArithmeticCase {
    const char *name;
    std::array<const char *, 5> coef;
    const char *intercept;
    uint16_t raw;
    uint16_t word;
    const char *shown; // the result line's moisture
};

// Each case runs as a test of its own with a new folder and new stores, so no calibration carries
// over from one case to the next.
class AutoArithmetic : public AutoModeTest, public ::testing::WithParamInterface<ArithmeticCase> {};

TEST_P(AutoArithmetic, WritesHundredthsAndShowsResult)
{
    const ArithmeticCase &c = GetParam();
    SetWheat(c.coef, c.intercept);
    // Event 3 computes and writes back the result, and event 4 shows it. The second call passes
    // zeros for grain and reading, so the text must come from what event 3 kept.
    const Record r = Fire(3, 4, c.raw);
    EXPECT_EQ(r[3], c.word);
    EXPECT_EQ(r[9], 0); // a computed result: the measurement succeeds
    EXPECT_EQ(view.info, QStringLiteral("水分仪正在检测，请稍候......"));
    Fire(4, 0, 0, 0);
    EXPECT_EQ(view.info, QStringLiteral("检测完成."));
    EXPECT_EQ(view.ret, QStringLiteral("粮种代码: 4, 粮种名称: 小麦, 含水率: ") + QString::fromLatin1(c.shown) +
                            QStringLiteral("%"));
    // The two events together look up the status text once, for fault word 0.
    EXPECT_EQ(view.statusCodes, QList<int>{0});
}

// linear: 1 + 0.01 x 1000 + 0.5 = 11.50, so 1150. negative: -123 is stored as the unsigned word
// 65413. exactHundredths: 0.29 x 100 is slightly below 29 in a double, and must still give 29.
// low16bits: 65537 keeps 1 in the word, while the text shows 655.37. quartic: 65535 to the fourth
// x 1e-18 is about 18.4456, cut to 18.44 where rounding would give 18.45.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoArithmetic,
    ::testing::Values(ArithmeticCase{"linear", {"1", "0.01", "0", "0", "0"}, "0.5", 1000, 1150, "11.50"},
                      ArithmeticCase{"cut", {"12.349", "0", "0", "0", "0"}, "0", 1, 1234, "12.34"},
                      ArithmeticCase{"negative", {"-1.239", "0", "0", "0", "0"}, "0", 1, uint16_t(-123), "-1.23"},
                      ArithmeticCase{"exactHundredths", {"0.29", "0", "0", "0", "0"}, "0", 1, 29, "0.29"},
                      ArithmeticCase{"low16bits", {"655.37", "0", "0", "0", "0"}, "0", 1, 1, "655.37"},
                      ArithmeticCase{"quartic", {"0", "0", "0", "0", "1e-18"}, "0", 65535, 1844, "18.44"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AutoModeTest, EverySaveOfTheCalibrationCountsFromTheNextMeasurement)
{
    // The callback keeps the catalogue open between events; a save in
    // between must never be answered with the calibration of before.
    const struct {
        std::array<const char *, 5> coef;
        const char *intercept;
        uint16_t word;
    } saves[] = {
        {{"1", "0.01", "0", "0", "0"}, "0", 1100},   {{"1", "0.01", "0", "0", "0"}, "0.5", 1150},
        {{"2", "0.01", "0", "0", "0"}, "0.5", 1250}, {{"2", "0.01", "0", "0", "0"}, "0.5", 1250},
        {{"x", "0.01", "0", "0", "0"}, "0.5", 0},    {{"1", "0.02", "0", "0", "0"}, "0", 2100},
    };
    // The first event must pick up the save and the second must still agree with it. With reading
    // 1000 the words follow from 1 + 10 = 11.00, then 11.50, then 12.50 twice, as saving the same
    // values again changes nothing. The coefficient "x" gives 0, and the next valid save must
    // recover with 1 + 20 = 21.00.
    for (const auto &save : saves) {
        SetWheat(save.coef, save.intercept);
        EXPECT_EQ(Fire(3, 4, 1000)[3], save.word);
        EXPECT_EQ(Fire(3, 4, 1000)[3], save.word);
    }
}

TEST_F(AutoModeTest, ReadingLineIsLoggedEachTimeAndResultOnce)
{
    SetWheat({"1", "0.01", "0", "0", "0"}, "0.5");
    const QString reading = QStringLiteral("自动：从水分仪Data结构中读取数据-[1000].");
    const QString result = QStringLiteral("自动：检测结果-含水率[11.50], 截距[0.5], 粮种代码[4], 粮种名称[小麦].");
    Fire(3, 4, 1000);
    Fire(4);
    Fire(3, 4, 1000);
    Fire(4);
    // Both measurements give 11.50, and a result line equal to the last one logged is left out.
    // The reading line has no such filter.
    EXPECT_EQ(CountLog(reading), 2);
    EXPECT_EQ(CountLog(result), 1);

    // A fault in between lets the same result be logged again.
    Fire(255, 0, 0, 16);
    EXPECT_EQ(view.err, QStringLiteral("水分仪出现 [16]-故障码, 原因: R16！"));
    EXPECT_EQ(view.info, QStringLiteral("水分仪故障！"));
    EXPECT_EQ(view.reasonCodes, QList<int>{16});
    Fire(3, 4, 1000);
    Fire(4);
    // The fault line came in between, so the result no longer repeats the last logged line and is
    // written a second time.
    EXPECT_EQ(CountLog(result), 2);
    EXPECT_EQ(CountLog(QStringLiteral("自动：水分仪出现 [16]-故障码, 原因: R16！")), 1);
}

TEST_F(AutoModeTest, ReEnteringForgetsTheLastLoggedLine)
{
    SetWheat({"1", "0.01", "0", "0", "0"}, "0.5");
    const QString result = QStringLiteral("自动：检测结果-含水率[11.50], 截距[0.5], 粮种代码[4], 粮种名称[小麦].");
    Fire(3, 4, 1000);
    Fire(4);
    SetAutoMode(true); // the library is absent: the server start fails and is shown
    // The server start runs on a worker, so the loop keeps handling events until it has finished.
    // After five seconds it gives up, and the check on workerRunning then fails instead of the
    // test hanging.
    QDeadlineTimer t(5000);
    while (AutoModeSnapshot().workerRunning && !t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(AutoModeSnapshot().workerRunning);
    EXPECT_EQ(view.linkErr, QStringLiteral("扦捡系统连接失败！"));
    EXPECT_EQ(CountLog(QStringLiteral("自动：扦捡系统连接失败, 返回值=[-1].")), 1);
    // The 11.50 from before has been cleared by entering automatic mode again.
    EXPECT_EQ(AutoModeSnapshot().autoMoisture, 0.0);
    Fire(3, 4, 1000);
    Fire(4);
    // The same result as before is logged again, because re-entering dropped the line it would
    // have been compared with.
    EXPECT_EQ(CountLog(result), 2);
}

TEST_F(AutoModeTest, ZeroReadingWritesNothingButReplacesCurrentGrain)
{
    SetWheat({"1", "0.01", "0", "0", "0"}, "0.5");
    Fire(3, 4, 1000);
    // Cleared by hand, so that the name found below can only come from the event with reading 0.
    currentGrain = TGrainRec{};
    // Grain 1 is looked up although the reading is 0, but nothing is computed: word 3 stays 0, no
    // reading line is logged and the earlier 11.50 is kept.
    const Record r = Fire(3, 1, 0);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(currentGrain.nam, QStringLiteral("稻谷"));
    EXPECT_EQ(CountLog(QStringLiteral("自动：从水分仪Data结构中读取数据-[0].")), 0);
    Fire(4);
    // The previous moisture stays and is shown with the new grain.
    EXPECT_EQ(view.ret, QStringLiteral("粮种代码: 1, 粮种名称: 稻谷, 含水率: 11.50%"));
}

// Results that could not be computed: 0 is written back and the record says
// so (65533 in word 9), so the library fails the measurement for the PLC.
TEST_F(AutoModeTest, UnknownGrainCodeComputesWithClearedRecord)
{
    // The created catalogue has no grain 9. The reading isn't 0, so a conversion is attempted and
    // has to be reported as failed.
    const Record r = Fire(3, 9, 1234);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(r[9], 65533);
    EXPECT_EQ(currentGrain, TGrainRec{});
    EXPECT_EQ(view.err, QStringLiteral("粮种代码[9]没有对应的粮种, 含水率按0写回！"));
    EXPECT_EQ(CountLog(QStringLiteral("自动：粮种代码[9]没有对应的粮种, 含水率按0写回.")), 1);
    Fire(4);
    // Event 4 carried grain 0 and the current grain is the cleared record, so the 9 was kept from
    // event 3 while the name stays empty.
    EXPECT_EQ(view.ret, QStringLiteral("粮种代码: 9, 粮种名称: , 含水率: 0.00%"));
    // A reading of 0 converts nothing, so it fails nothing either.
    EXPECT_EQ(Fire(3, 9, 0)[9], 0);
}

TEST_F(AutoModeTest, CoefficientThatIsNoNumberWritesZeroAndSaysSo)
{
    // The grain itself is found here, but its second coefficient can't be read as a number. The
    // name therefore still appears in the result, unlike with an unknown code.
    SetWheat({"1", "abc", "0", "0", "0"}, "0");
    const Record r = Fire(3, 4, 1000);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(r[9], 65533);
    EXPECT_FALSE(view.err.isEmpty());
    Fire(4);
    EXPECT_EQ(view.ret, QStringLiteral("粮种代码: 4, 粮种名称: 小麦, 含水率: 0.00%"));
    EXPECT_FALSE(view.err.isEmpty()); // still visible after the result
    EXPECT_EQ(CountLog(QStringLiteral("自动：粮种代码[4]的校准系数或截距不是数值, 含水率按0写回.")), 1);
}

TEST_F(AutoModeTest, MissingCatalogueFileWritesZeroAndIsLogged)
{
    SetWheat({"1", "0.01", "0", "0", "0"}, "0");
    // The catalogue is replaced by a file that exists but isn't a database, so reading it fails
    // with an error rather than finding no grain. No event has fired yet in this test, so the
    // callback meets the bad file on its first lookup.
    QFile::remove(StorePath(QStringLiteral("grain")));
    QFile f(StorePath(QStringLiteral("grain")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a database");
    f.close();
    const Record r = Fire(3, 4, 1000);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(r[9], 65533);
    EXPECT_FALSE(view.err.isEmpty());
    // Only the start of the line is compared, because the text after "--[" is the reason for the
    // failure and isn't fixed by this test. The tag is part of the match: this has to be logged as
    // an error.
    bool logged = false;
    for (const QString &l : LogLines())
        logged |= l.startsWith(QStringLiteral("[error]自动：读取粮种代码[4]失败--["));
    EXPECT_TRUE(logged);
}

class AutoOtherEvents : public AutoModeTest, public ::testing::WithParamInterface<int> {};

TEST_P(AutoOtherEvents, OnlyStatusLabelsChange)
{
    // Known texts are put in first, so that an event that cleared or replaced them would be
    // noticed.
    view.info = QStringLiteral("before");
    view.ret = QStringLiteral("ret");
    Fire(static_cast<uint16_t>(GetParam()), 0, 0, 16);
    EXPECT_EQ(view.info, QStringLiteral("before"));
    EXPECT_EQ(view.ret, QStringLiteral("ret"));
    // Fault word 16 reaches the status lookup even though the event code has no text of its own.
    EXPECT_EQ(view.statusCodes, QList<int>{16});
}
INSTANTIATE_TEST_SUITE_P(Codes, AutoOtherEvents, ::testing::Values(0, 100, 7));

// Event 5: the page says a measurement runs, the last result goes, the
// status labels keep what they show.
TEST_F(AutoModeTest, MeasurementStartedShowsTheMeasuringText)
{
    SetWheat({"0", "0.01", "0", "0", "0"}, "0");
    Fire(3, 4, 1000);
    Fire(4);
    ASSERT_FALSE(view.ret.isEmpty());
    // Nothing so far has produced an error, so one is planted to prove that event 5 clears it.
    view.err = QStringLiteral("old");
    const QList<int> statusBefore = view.statusCodes;
    // The record carries fault 16 on purpose: had event 5 refreshed the status labels, 16 would
    // have been added to statusCodes.
    Fire(5, 4, 0, 16);
    EXPECT_EQ(view.info, QStringLiteral("水分仪正在检测，请稍候......"));
    EXPECT_TRUE(view.ret.isEmpty());
    EXPECT_TRUE(view.err.isEmpty());
    EXPECT_EQ(view.statusCodes, statusBefore);
}

TEST_F(AutoModeTest, FaultZeroShowsUnknownReason)
{
    // A fault event counts as a fault even when its fault word is 0, and the reason text for code
    // 0 is used.
    Fire(255, 0, 0, 0);
    EXPECT_EQ(view.err, QStringLiteral("水分仪出现 [0]-故障码, 原因: 未知故障！"));
    EXPECT_EQ(view.ret, QString());
}

TEST_F(AutoModeTest, GrainChangeAndResetTexts)
{
    // Both lines start out filled, since checking that they are empty would otherwise prove
    // nothing.
    view.ret = view.err = QStringLiteral("x");
    Fire(1, 2);
    EXPECT_EQ(view.info, QStringLiteral("收到修改粮种指令."));
    EXPECT_TRUE(view.ret.isEmpty() && view.err.isEmpty());
    Fire(2, 2);
    EXPECT_EQ(view.info, QStringLiteral("修改粮种完成."));
    Fire(254);
    Fire(254);
    EXPECT_EQ(view.info, QStringLiteral("收到复位指令."));
    // Two resets in a row give two equal lines, so the filter on repeated results doesn't apply to
    // them.
    EXPECT_EQ(CountLog(QStringLiteral("自动：收到复位指令.")), 2);
}

// The last result keeps a line of its own, with the time it came, through
// every event that empties the result line, until the next result.
TEST_F(AutoModeTest, LastResultStaysWithItsTimeUntilTheNextResult)
{
    SetWheat({"0", "0.01", "0", "0", "0"}, "0");
    Fire(3, 4, 1000);
    EXPECT_TRUE(view.last.isEmpty()); // a measurement is no result yet
    Fire(4);
    // The first three groups are the time, and the fourth is the rest of the line, which must
    // equal the result line exactly.
    const QRegularExpression form(QStringLiteral("^最近结果 (\\d\\d):(\\d\\d):(\\d\\d)  (.*)$"));
    const QRegularExpressionMatch first = form.match(view.last);
    ASSERT_TRUE(first.hasMatch()) << view.last.toStdString();
    EXPECT_EQ(first.captured(4), view.ret);
    const QTime at(first.captured(1).toInt(), first.captured(2).toInt(), first.captured(3).toInt());
    // secsTo compares times within one day. A result at 23:59:59 checked at 00:00:01 gives -86398,
    // so off is 86398 and 86400 - off is the true distance of 2 seconds.
    const int off = std::abs(at.secsTo(QTime::currentTime()));
    EXPECT_LE(std::min(off, 86400 - off), 2); // the time of day it came, also around midnight
    const QString kept = view.last;
    // Event 3 comes last because it also prepares the next result: reading 2000 x 0.01 = 20.00,
    // which event 4 shows after the loop. Until then the kept line must not change, although a new
    // moisture has already been computed.
    for (uint16_t code : {1, 2, 5, 254, 255, 3}) {
        Fire(code, 4, code == 3 ? 2000 : 0);
        EXPECT_EQ(view.last, kept) << code;
    }
    EXPECT_TRUE(view.ret.isEmpty());
    Fire(4);
    EXPECT_TRUE(view.last.endsWith(QStringLiteral("  粮种代码: 4, 粮种名称: 小麦, 含水率: 20.00%")))
        << view.last.toStdString();
}

TEST_F(AutoModeTest, EventsFromAnotherThreadArriveInOrder)
{
    SetWheat({"0", "0.01", "0", "0", "0"}, "0");
    constexpr int kEvents = 500;
    // Each result is checked inside the thread, because the callback writes word 3 before it
    // returns. This thread is blocked in wait() meanwhile, so the callback must not depend on the
    // UI thread to finish, or both would hang.
    QThread *t = QThread::create([] {
        for (int i = 1; i <= kEvents; ++i) {
            Record r{};
            r[0] = 3;
            r[1] = 4;
            r[3] = static_cast<uint16_t>(i);
            SlaveEventCallback(r.data(), 0);
            EXPECT_EQ(r[3], static_cast<uint16_t>(i)); // 0.01 * i percent = i hundredths
        }
    });
    t->start();
    t->wait();
    delete t;
    // No queued task could run on this thread during wait(), so whatever the 500 events left
    // behind is delivered here in one go, in the order it was posted.
    QCoreApplication::sendPostedEvents();
    QStringList readings;
    for (const QString &l : LogLines())
        if (l.contains(QStringLiteral("读取数据")))
            readings << l;
    ASSERT_EQ(readings.size(), kEvents);
    // Entry 0 belongs to reading 1, hence i + 1. Comparing by position catches a swapped pair,
    // which a count alone would miss.
    for (int i = 0; i < kEvents; ++i)
        EXPECT_EQ(readings[i], QStringLiteral("[info ]自动：从水分仪Data结构中读取数据-[%1].").arg(i + 1));
}

// The last two checks bound the allowance for binary fractions: 0.29 x 100 comes out just under 29
// and must count as 29, but 0.289999 x 100 = 28.9999 is really smaller and must stay 28.
TEST(MoistureCalc, HundredthsTowardZero)
{
    EXPECT_EQ(HundredthsTowardZero(12.349), 1234);
    EXPECT_EQ(HundredthsTowardZero(-1.239), -123);
    EXPECT_EQ(HundredthsTowardZero(0.29), 29);
    EXPECT_EQ(HundredthsTowardZero(0.289999), 28);
}

} // namespace
