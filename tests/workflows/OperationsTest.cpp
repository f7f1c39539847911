// The worker shape: the order of a run, the busy mark always cleared, the
// pause, the elapsed displays and the shutdown wait; a call off the UI thread
// and what follows it.
#include "WorkflowFixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

using OperationsTest = WorkflowTest;

struct StepLog {
    QStringList steps;
    OpSteps Make(bool throwInReport = false)
    {
        OpSteps s;
        s.ended = [this] { steps << QStringLiteral("ended"); };
        s.report = [this, throwInReport](int32_t r, const OpData &d) {
            steps << QStringLiteral("report:%1:%2:%3").arg(r).arg(d.block[0]).arg(d.vcc);
            if (throwInReport)
                throw std::runtime_error("no number");
        };
        s.faultStatus = [this](uint16_t code) { steps << QStringLiteral("fault:%1").arg(code); };
        return s;
    }
};

TEST_F(OperationsTest, RunsItsStepsInOrderOnTheUiThread)
{
    struct Case {
        OpKind kind;
        int sendResult;
        const char *calls;
        const char *report;
        int command = kCommandAtStart; // given at Start; only the actuator kind takes it
        int seconds = 30;
    } cases[] = {
        {OpKind::ManTest, 0, "SendCommands(7,2,0,30,0);ReadDatas();ReadFaultCode();", "report:0:1234:0"},
        {OpKind::ManTest, -2, "SendCommands(7,2,0,30,0);ReadFaultCode();", "report:-2:0:0"},
        {OpKind::Verify, 0, "SendCommands(7,3,0,30,0);ReadVcc();ReadFaultCode();", "report:0:0:3300"},
        {OpKind::Grain, 0, "SendCommands(7,5,0,30,0);ReadFaultCode();", "report:0:0:0"},
        {OpKind::Reset, 0, "ResetCommand(7);ReadFaultCode();", "report:0:0:0"},
        {OpKind::Actuator, 0, "SendCommands(7,13,0,15,0);ReadFaultCode();", "report:0:0:0", 13, 15},
        {OpKind::Actuator, 3, "SendCommands(7,8,0,15,0);ReadFaultCode();", "report:3:0:0", 8, 15},
        {OpKind::SystemReset, 0, "SendCommands(7,4,0,2,0);ReadFaultCode();", "report:0:0:0", 9, 2},
    };
    for (const Case &c : cases) {
        fake.reset();
        fake.set("SendCommands", c.sendResult);
        fake.set("ReadDatas", 1234);
        fake.set("Vcc", 3300);
        fake.set("Fault", 16);
        StepLog log;
        QList<double> elapsed;
        host.SetElapsedDisplay(c.kind, [&](double s) { elapsed << s; });
        host.Start(c.kind, 7, 0, c.seconds, log.Make(), c.command);
        EXPECT_TRUE(host.Busy(c.kind));
        ASSERT_TRUE(WaitIdle(c.kind));
        EXPECT_EQ(fake.calls(), QString::fromLatin1(c.calls)) << SpecOf(c.kind).workerName;
        EXPECT_EQ(log.steps,
                  (QStringList{QStringLiteral("ended"), QString::fromLatin1(c.report), QStringLiteral("fault:16")}))
            << SpecOf(c.kind).workerName;
        // A timed kind's display ends at 0; the grain change has none.
        if (SpecOf(c.kind).timed) {
            ASSERT_FALSE(elapsed.isEmpty());
            EXPECT_EQ(elapsed.last(), 0.0);
        } else {
            EXPECT_TRUE(elapsed.isEmpty());
        }
    }
}

TEST_F(OperationsTest, SystemResetSendsTime1AndWithoutAStatusStepReadsNoFault)
{
    Time1 = 3;
    bool reported = false;
    OpSteps steps;
    steps.report = [&](int32_t r, const OpData &) { reported = r == 0; };
    host.Start(OpKind::SystemReset, instrumentHandle, 0, Time1, std::move(steps));
    ASSERT_TRUE(WaitIdle(OpKind::SystemReset));
    EXPECT_TRUE(reported);
    EXPECT_EQ(fake.calls(), QStringLiteral("SendCommands(7,4,0,3,0);"));
}

TEST_F(OperationsTest, AFailingReportEndsTheRunAndStillClearsTheMark)
{
    StepLog log;
    host.Start(OpKind::Intercept, 7, 0, 30, log.Make(true));
    ASSERT_TRUE(WaitIdle(OpKind::Intercept, 500)); // no 1000 ms pause either
    EXPECT_EQ(log.steps.size(), 2);                // ended, report: no fault status
    EXPECT_EQ(fake.calls(), QStringLiteral("SendCommands(7,2,0,30,0);ReadDatas();"));
}

// Keys that follow the marks hear of each one set and cleared, on the UI
// thread, with the mark already as they are told; a gone listener is not called.
TEST_F(OperationsTest, ListenersHearEachMarkSetAndClearedOnTheUiThread)
{
    QList<bool> heard;
    auto context = std::make_unique<QObject>();
    host.OnBusyChanged(context.get(), [&] {
        EXPECT_EQ(QThread::currentThread(), host.thread());
        heard << host.Busy(OpKind::Verify);
    });
    StepLog log;
    host.Start(OpKind::Verify, 7, 0, 30, log.Make());
    EXPECT_EQ(heard, QList<bool>{true});
    ASSERT_TRUE(WaitIdle(OpKind::Verify));
    EXPECT_EQ(heard, (QList<bool>{true, false}));
    context.reset();
    host.Start(OpKind::Verify, 7, 0, 30, log.Make());
    ASSERT_TRUE(WaitIdle(OpKind::Verify));
    EXPECT_EQ(heard.size(), 2);
}

TEST_F(OperationsTest, PauseKeepsTheMarkAndElapsedCountsUp)
{
    fake.set("SendCommandsDelayMs", 350);
    StepLog log;
    QList<double> elapsed;
    host.SetElapsedDisplay(OpKind::ManTest, [&](double s) { elapsed << s; });
    QElapsedTimer t;
    t.start();
    host.Start(OpKind::ManTest, 7, 0, 30, log.Make());
    QDeadlineTimer fault(3000);
    while (!log.steps.contains(QStringLiteral("fault:0")) && !fault.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(host.Busy(OpKind::ManTest)); // the result is shown, the second of pause runs
    ASSERT_TRUE(WaitIdle(OpKind::ManTest));
    EXPECT_GE(t.elapsed(), 1300);
    // Ticks every 100 ms while the command ran, counting up from the start.
    ASSERT_GE(elapsed.size(), 3);
    EXPECT_GT(elapsed[elapsed.size() - 2], 0.2);
    EXPECT_TRUE(std::is_sorted(elapsed.begin(), elapsed.end() - 1));
}

TEST_F(OperationsTest, ShutdownWaitDeliversAPendingHandOver)
{
    fake.set("SendCommandsDelayMs", 100);
    StepLog log;
    host.Start(OpKind::Verify, 7, 0, 30, log.Make());
    QThread::msleep(200); // the worker now waits for its hand-over on this thread
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(host.WaitForAll(5000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(host.Busy(OpKind::Verify));
    EXPECT_EQ(log.steps.size(), 3);
}

TEST_F(OperationsTest, ACallRunsOffTheUiThreadAndItsDoneAfterTheHandler)
{
    const Qt::HANDLE ui = QThread::currentThreadId();
    std::atomic<Qt::HANDLE> callThread{nullptr};
    QStringList order;
    // Queued before the press: an event loop inside the press would run it there.
    QMetaObject::invokeMethod(
        &host, [&] { order << QStringLiteral("queued before"); }, Qt::QueuedConnection);
    host.Run<int>(
        "TTestCall",
        [&] {
            callThread = QThread::currentThreadId();
            return 42;
        },
        [&](int r) {
            EXPECT_EQ(QThread::currentThreadId(), ui);
            order << QStringLiteral("done:%1").arg(r);
        });
    order << QStringLiteral("handler returned");
    EXPECT_EQ(host.CallsRunning(), 1);
    ASSERT_TRUE(WaitCalls());
    EXPECT_EQ(order, (QStringList{"handler returned", "queued before", "done:42"}));
    EXPECT_NE(callThread.load(), ui);
}

TEST_F(OperationsTest, ShutdownWaitsForARunningCallAndDropsItsDone)
{
    std::atomic<bool> ended{false};
    bool doneRan = false;
    host.Run<int>(
        "TTestCall",
        [&] {
            QThread::msleep(300); // an instrument call taking its time
            ended = true;
            return 1;
        },
        [&](int) { doneRan = true; });
    host.Close();
    EXPECT_TRUE(host.WaitForAll(5000));
    EXPECT_TRUE(ended);
    // Its end is delivered, but not to done.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.CallsRunning(), 0);
    EXPECT_FALSE(doneRan);
}

// The broker link's thread runs until told to end: the wait tells it only
// when the workers that end by themselves have ended.
TEST_F(OperationsTest, ALastingWorkerIsToldToEndAfterTheOthers)
{
    std::atomic<bool> stop{false}, callEnded{false}, callEndedAtStop{false};
    std::unique_ptr<QThread> link(QThread::create([&] {
        while (!stop)
            QThread::msleep(5);
    }));
    link->start();
    host.workers().TrackLasting(link.get(), [&] {
        callEndedAtStop = callEnded.load();
        stop = true;
    });
    host.Run<int>(
        "TTestCall",
        [&] {
            QThread::msleep(200);
            callEnded = true;
            return 0;
        },
        [](int) {});
    EXPECT_TRUE(host.WaitForAll(5000));
    EXPECT_TRUE(callEndedAtStop);
    EXPECT_TRUE(link->isFinished());
}

} // namespace
