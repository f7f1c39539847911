// The maintenance page: the eight actuator keys, the version line, the reset
// with its elapsed line, the keys while an operation runs and a live screen
// during a slow command.
#include "WorkflowFixture.h"

#include "Maintenance.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Writes into the shell's record, so keys and lines are seen in one order.
struct TraceMaintainView final : MaintainView {
    // Has to be set before the first key press, as EnableMaintainKeys writes through it without a
    // check; the fixture does so in SetUp.
    QStringList *trace = nullptr;
    bool enabled = true;
    void EnableMaintainKeys(bool on) override
    {
        enabled = on;
        *trace << (on ? QStringLiteral("keys:on") : QStringLiteral("keys:off"));
    }
};

// Builds the entry the shell records for a text on the maintenance line, so expected lists can be
// compared with shown directly.
QString MaintainLine(const QString &text) { return Line(StatusLine::Maintain, text); }

class MaintenanceTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        view.trace = &shell.shown;
    }
    // Serves the hand-overs until shown holds n entries or ms have passed.
    bool WaitShown(int n, int ms = 3000)
    {
        // Gives up after ms, so an entry that never comes fails the test instead of hanging it.
        QDeadlineTimer t(ms);
        // Lines appear only when the UI thread handles its events, so the wait has to run them.
        // Each pass is limited to 5 ms to keep close to the deadline.
        while (shell.shown.size() < n && !t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Looks at the list once more, so an entry that came in during the last pass still counts.
        return shell.shown.size() >= n;
    }

    TraceMaintainView view;
    // Declared after view because it is built with it; members are destroyed in reverse, so it
    // also goes first.
    Maintenance maintenance{host, shell, view};
};

TEST_F(MaintenanceTest, EachActuatorKeySendsItsCommandAndShowsItsLine)
{
    // One row per key. The command is the tag plus 6, from 7 for tag 1 to 14 for tag 8, with open
    // and close next to each other.
    struct Case {
        int tag;
        const char *name, *caption;
        int command;
    } cases[] = {
        {1, "sBitBtn19", "上阀门开", 7},  {2, "sBitBtn26", "上阀门关", 8},  {3, "sBitBtn20", "下阀门开", 9},
        {4, "sBitBtn25", "下阀门关", 10}, {5, "sBitBtn21", "双阀门开", 11}, {6, "sBitBtn24", "双阀门关", 12},
        {7, "sBitBtn22", "振动开", 13},   {8, "sBitBtn23", "振动关", 14},
    };
    for (const Case &c : cases) {
        // Clears the calls and scripted values of the previous key, so the fault has to be set
        // again after it.
        fake.reset();
        fake.set("Fault", 16);
        shell.shown.clear();
        ASSERT_NE(ActuatorKeyOf(c.tag), nullptr);
        EXPECT_STREQ(ActuatorKeyOf(c.tag)->name, c.name);
        // One handler serves all eight keys; the tag alone picks the command and the caption.
        maintenance.sBitBtn19Click(c.tag);
        ASSERT_TRUE(WaitIdle(OpKind::Actuator));
        EXPECT_EQ(fake.calls(), QStringLiteral("SendCommands(7,%1,0,15,0);ReadFaultCode();").arg(c.command));
        // The order counts: the keys go off before the command, the result line comes before the
        // fault status, and the keys return last.
        EXPECT_EQ(
            shell.shown,
            (QStringList{
                QStringLiteral("keys:off"),
                MaintainLine(QStringLiteral("提示：执行水分仪 [%1] 操作成功！").arg(QString::fromUtf8(c.caption))),
                QStringLiteral("fault:16"), QStringLiteral("keys:on")}))
            << c.tag;
    }
}

TEST_F(MaintenanceTest, RefusedActuatorCommandShowsTheFailureAndStillTheFault)
{
    // Scripts a result for command 14 alone, the one that tag 8 sends. The failure must not keep
    // the fault from being read and shown.
    fake.set("SendCommands14", 3);
    fake.set("Fault", 2);
    maintenance.sBitBtn19Click(8);
    ASSERT_TRUE(WaitIdle(OpKind::Actuator));
    EXPECT_EQ(fake.calls(), QStringLiteral("SendCommands(7,14,0,15,0);ReadFaultCode();"));
    EXPECT_EQ(shell.shown, (QStringList{QStringLiteral("keys:off"),
                                        MaintainLine(QStringLiteral("提示：执行水分仪 [振动关] 操作失败！")),
                                        QStringLiteral("fault:2"), QStringLiteral("keys:on")}));
    // A Tag of no key sends and shows nothing.
    fake.reset();
    shell.shown.clear();
    // 0 and 9 are the tags just outside the valid range of 1 to 8.
    for (int tag : {0, 9})
        maintenance.sBitBtn19Click(tag);
    // Checked before the calls: with no operation pending, the empty call list is final and not
    // merely read too early.
    EXPECT_FALSE(host.Busy(OpKind::Actuator));
    EXPECT_EQ(fake.calls(), QString());
    EXPECT_TRUE(shell.shown.isEmpty());
}

TEST_F(MaintenanceTest, VersionLineAfterTheFaultRead)
{
    const QString failed = MaintainLine(QStringLiteral("提示：读取水分仪固件版本号失败！"));
    auto version = [](int hw, int sw) {
        return MaintainLine(QStringLiteral("提示：水分仪硬件版本 [%1], 软件版本 [%2].").arg(hw).arg(sw));
    };
    // The script overrides what the fake returns. An empty one shows its defaults, hardware 1 and
    // software 2; a ReadVersion above 0 is a success, while 0 and negative results are failures.
    // 65535 read as a signed 16-bit number would show as -1.
    struct Case {
        std::vector<std::pair<const char *, int>> script;
        QString line;
    } cases[] = {
        {{}, version(1, 2)},
        {{{"Version0", 2}, {"Version1", 15}}, version(2, 15)},
        {{{"Version0", 65535}}, version(65535, 2)}, // unsigned
        {{{"ReadVersion", 1}}, version(1, 2)},
        {{{"ReadVersion", 0}}, failed},
        {{{"ReadVersion", -2}}, failed},
    };
    for (const Case &c : cases) {
        fake.reset();
        fake.set("Fault", 4);
        for (const auto &[name, value] : c.script)
            fake.set(name, value);
        shell.shown.clear();
        maintenance.sBitBtn17Click();
        ASSERT_TRUE(WaitCalls());
        // The fault is read first and shown in every case, also when the version read then fails.
        EXPECT_EQ(fake.calls(), QStringLiteral("ReadFaultCode();ReadVersion();"));
        // The keys wait from the press until the line is shown.
        EXPECT_EQ(shell.shown, (QStringList{QStringLiteral("keys:off"), QStringLiteral("fault:4"), c.line,
                                            QStringLiteral("keys:on")}));
    }
}

TEST_F(MaintenanceTest, ResetLineCountsUpThenTheResultReplacesIt)
{
    // Long enough for several counting lines to appear before the reset returns.
    fake.set("ResetCommandDelayMs", 450);
    fake.set("Fault", 1);
    QElapsedTimer t;
    t.start();
    maintenance.sBitBtn18Click();
    // No event has been processed yet, so this shows that the click itself turns the keys off.
    EXPECT_FALSE(view.enabled);
    ASSERT_TRUE(WaitIdle(OpKind::Reset));
    const qint64 took = t.elapsed();
    EXPECT_EQ(fake.calls(), QStringLiteral("ResetCommand(7);ReadFaultCode();"));

    const QStringList &s = shell.shown;
    // Four entries are fixed, the first and the last three; the counting lines lie between them.
    ASSERT_GE(s.size(), 6);
    EXPECT_EQ(s.first(), QStringLiteral("keys:off"));
    // The keys come back before the result line, the fault status after it.
    EXPECT_EQ(s.mid(s.size() - 3), (QStringList{QStringLiteral("keys:on"),
                                                MaintainLine(QStringLiteral("提示：下发水分仪 [复位] 操作成功！")),
                                                QStringLiteral("fault:1")}));
    // The prefix is the one MaintainLine gives, and the seconds must have exactly three decimals.
    const QRegularExpression elapsed(
        QStringLiteral("^line:3:提示：水分仪 \\[复位\\] 中，请等待 (\\d+\\.\\d{3}) 秒\\.$"));
    QList<double> seconds;
    // Takes everything between the fixed entries: of 10 entries those at index 1 to 6. Each must
    // be a counting line, so nothing else may slip in while the reset runs.
    for (const QString &line : s.mid(1, s.size() - 4)) {
        const auto m = elapsed.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        seconds << m.captured(1).toDouble();
    }
    ASSERT_GE(seconds.size(), 3);
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
    EXPECT_GT(seconds.first(), 0);
    // The last count is within a tick or two of the reset's length.
    EXPECT_GT(seconds.last(), 0.25);
    // The clock was started before the press and read after the end, so no count may exceed it.
    EXPECT_LE(seconds.last(), took / 1000.0);
}

TEST_F(MaintenanceTest, RefusedResetShowsTheFailureWithTheKeysBack)
{
    // Without a delay the reset is over before a counting line is due, so the list goes straight
    // from the keys to the failure. The fault status still follows.
    fake.set("ResetCommand", 5);
    maintenance.sBitBtn18Click();
    ASSERT_TRUE(WaitIdle(OpKind::Reset));
    EXPECT_TRUE(view.enabled);
    EXPECT_EQ(shell.shown, (QStringList{QStringLiteral("keys:off"), QStringLiteral("keys:on"),
                                        MaintainLine(QStringLiteral("提示：下发水分仪 [复位] 操作失败！")),
                                        QStringLiteral("fault:0")}));
}

TEST_F(MaintenanceTest, APressThatGetsThroughWhileAnOperationRunsIsRefused)
{
    const QString resetPending = MaintainLine(QStringLiteral("仪器复位尚未结束，请稍后再试！"));
    const QString actuatorPending = MaintainLine(QStringLiteral("水分仪操作尚未结束，请稍后再试！"));
    // All four pairings of reset and actuator key. The refusal names the operation that is
    // running, not the one just pressed.
    struct Case {
        bool resetFirst, resetSecond;
        QString refusal;
        const char *calls;
    } cases[] = {
        {true, true, resetPending, "ResetCommand(7);ReadFaultCode();"},
        {true, false, resetPending, "ResetCommand(7);ReadFaultCode();"},
        {false, true, actuatorPending, "SendCommands(7,7,0,15,0);ReadFaultCode();"},
        {false, false, actuatorPending, "SendCommands(7,7,0,15,0);ReadFaultCode();"},
    };
    for (const Case &c : cases) {
        fake.reset();
        // The delays keep the first operation running when the second press arrives.
        fake.set("ResetCommandDelayMs", 200);
        fake.set("SendCommandsDelayMs", 200);
        shell.shown.clear();
        auto press = [this](bool reset) { reset ? maintenance.sBitBtn18Click() : maintenance.sBitBtn19Click(1); };
        press(c.resetFirst);
        press(c.resetSecond);
        // No events are handled between the presses, so the list holds just these two entries; the
        // refused press does not switch the keys a second time.
        EXPECT_EQ(shell.shown, (QStringList{QStringLiteral("keys:off"), c.refusal}));
        ASSERT_TRUE(WaitIdle(c.resetFirst ? OpKind::Reset : OpKind::Actuator));
        EXPECT_EQ(fake.calls(), QString::fromLatin1(c.calls)); // the second press sent nothing
        // The keys come back with the end of the first operation, so the refusal has not left them
        // off.
        EXPECT_TRUE(view.enabled);
    }
}

TEST_F(MaintenanceTest, ScreenStaysLiveWhileASlowActuatorCommandRuns)
{
    fake.set("SendCommandsDelayMs", 600);
    QElapsedTimer t;
    t.start();
    maintenance.sBitBtn19Click(5);
    // The limit is far below the 600 ms of the command, so a click that waited for the instrument
    // would fail here.
    EXPECT_LT(t.elapsed(), 200); // the click returns at once
    EXPECT_FALSE(view.enabled);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    // keys:off is the first entry and the result line the second, so this waits until the command
    // has returned, running the timer meanwhile.
    ASSERT_TRUE(WaitShown(2));
    // The UI thread served its timer while the instrument was busy.
    EXPECT_GE(ticks, 5);
    // The 50 ms below the scripted delay leave room for timer tolerance. The check shows that the
    // ticks were counted during the command and not after a short one.
    EXPECT_GE(t.elapsed(), 550);
    ASSERT_TRUE(WaitIdle(OpKind::Actuator));
    EXPECT_TRUE(view.enabled);
}

} // namespace
