#pragma once
// A program folder with first-run stores and settings, the fake instrument
// library loaded as the program loads it, and a shell that records what the
// workflows show.
#include "ActuatorLib.h"
#include "FakeActuator.h"
#include "ManualShell.h"
#include "Operations.h"
#include "Settings.h"
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

struct RecordingShell final : ManualShell {
    // "line:<n>:<text>", "warning:<text>", "error:<text>", "fault:<code>",
    // "box:<information|error>:<title>:<text>"
    QStringList shown;
    void SetStatusLine(StatusLine line, const QString &text) override
    {
        shown << QStringLiteral("line:%1:%2").arg(int(line)).arg(text);
    }
    void WarningBox(const QString &text) override { shown << QStringLiteral("warning:") + text; }
    void ErrorBox(const QString &text) override { shown << QStringLiteral("error:") + text; }
    void TitledBox(BoxIcon icon, const QString &title, const QString &text) override
    {
        shown << QStringLiteral("box:%1:%2:%3")
                     .arg(icon == BoxIcon::Information ? QStringLiteral("information") : QStringLiteral("error"), title,
                          text);
    }
    void FaultStatus(int code) override { shown << QStringLiteral("fault:%1").arg(code); }
    void CommandHostsFault(const QString &text) override { hostsFault = text; }
    QString hostsFault; // the automatic page's line about the command hosts
    QString Last() const { return shown.isEmpty() ? QString() : shown.last(); }
};

inline QString Line(StatusLine line, const QString &text)
{
    return QStringLiteral("line:%1:%2").arg(int(line)).arg(text);
}

class WorkflowTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
        LoadAllSettings();
        ASSERT_TRUE(lib.Load(QStringLiteral(FAKE_PATH)));
        ASSERT_TRUE(fake.attach());
        fake.reset();
        instrumentHandle = 7;
    }
    void TearDown() override
    {
        EXPECT_TRUE(host.WaitForAll(10000));
        instrumentHandle = 0;
        StoreTest::TearDown();
    }

    // Serves the hand-overs until no worker of kind runs any more.
    bool WaitIdle(OpKind kind, int ms = 5000)
    {
        QDeadlineTimer t(ms);
        while (host.Busy(kind)) {
            if (t.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Serves events until every call on has run off the UI thread is back and done.
    static bool WaitCalls(const OperationsHost &on, int ms = 5000)
    {
        QDeadlineTimer t(ms);
        while (on.CallsRunning() > 0) {
            if (t.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    bool WaitCalls() { return WaitCalls(host); }
    ActuatorLib lib;
    FakeActuator fake{QStringLiteral(FAKE_PATH)};
    OperationsHost host{lib};
    RecordingShell shell;
};
