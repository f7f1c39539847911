// The real program folder as a process, the real library, the simulator on a
// pty and PLC clients on loopback (libmodbus, and the mbpoll command).
#include "FreePort.h"
#include "PlcClient.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "TextForms.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Starts the built program as its own process against a simulated instrument, then checks it from
// outside through its TCP registers, its log and its exit. SetUp prepares a fresh folder holding
// the simulator's pty and a free port, and returns once the program has logged its link. Each test
// then sends commands as a PLC would and compares the registers with the log text. TearDown ends
// the program before the simulator, so the instrument is still there while the program closes.
class AutoProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QLatin1Char('/');
        ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01", "--raw", "1234"}));
        port = FreeTcpPort();
        ASSERT_TRUE(PrepareProgramFolder(root, QStringLiteral(HUMITRO_PROGRAM), QStringLiteral(HUMITRO_CORE_LIB),
                                         QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(root + QStringLiteral("humitro"), {});
        ASSERT_TRUE(program.waitForStarted(5000));
        // A started process may not be listening yet; this log line is the sign that a PLC can
        // connect.
        ASSERT_TRUE(WaitForLog(QStringLiteral("自动：扦捡系统连接成功"), 20000)) << Log().join('\n').toStdString();
    }
    void TearDown() override
    {
        // StopsCleanlyWithStartAndStopLinesInOrder has already ended the program by now, and a
        // failed SetUp may never have started it. The checks inside are EXPECT, so the simulator
        // is stopped even when they fail.
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            EXPECT_TRUE(program.waitForFinished(15000));
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        }
        sim.Stop();
    }

    // Log lines without date, time and tag.
    QStringList Log() const
    {
        QStringList out;
        // The tag takes seven characters, as in "[error]".
        for (const QString &l : DayLogLines(root))
            out << l.mid(7);
        return out;
    }
    bool WaitForLog(const QString &prefix, int ms) const
    {
        QDeadlineTimer t(ms);
        // Reads the log at least once, even with no time left. A line written before the call
        // counts too.
        do {
            for (const QString &l : Log())
                if (l.startsWith(prefix))
                    return true;
            QThread::msleep(50);
        } while (!t.hasExpired());
        return false;
    }

    // Declared first and so destroyed last: the folder outlives the process that uses it.
    QTemporaryDir dir;
    QString root;
    SimProcess sim;
    int port = 0;
    QProcess program;
};

TEST_F(AutoProcess, GrainChangeAndMeasurementReturnWheatResult)
{
    PlcClient plc;
    ASSERT_TRUE(plc.Connect("127.0.0.1", port)) << plc.LastError();
    PlcClient::Registers r{};
    ASSERT_EQ(plc.Run(1, 4, 0, 10000, &r), 2);
    EXPECT_EQ(r[0], 2); // grain change done
    EXPECT_EQ(r[1], 4);
    // Grain 0 leaves the code 4 set by the command before in force, as the log line below
    // confirms.
    ASSERT_EQ(plc.Run(2, 0, 1, 10000, &r), 2);
    // 小麦 of the first start: 0.01 % per count, so the hundredths equal the reading.
    EXPECT_EQ(r[4], 1234);
    EXPECT_EQ(r[3], 1234);
    EXPECT_EQ(r[0], 4); // measurement finished
    ASSERT_TRUE(
        WaitForLog(QStringLiteral("自动：检测结果-含水率[12.34], 截距[0], 粮种代码[4], 粮种名称[小麦]."), 5000));

    // An outside PLC tool reads the same registers.
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    // The checks above have already run; only the outside reading is skipped.
    if (mbpoll.isEmpty())
        GTEST_SKIP() << "mbpoll is not installed";
    QProcess tool;
    // "-0" counts references from zero, so 3 and 2 registers mean r[3] and r[4]; "-1" polls once,
    // without which the tool would not exit.
    tool.start(mbpoll, {QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"), QString::number(port),
                        QStringLiteral("-a"), QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("4"),
                        QStringLiteral("-r"), QStringLiteral("3"), QStringLiteral("-c"), QStringLiteral("2"),
                        QStringLiteral("-0"), QStringLiteral("-1"), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(tool.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("[3]: \t1234"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[4]: \t1234"))) << out.toStdString();
}

TEST_F(AutoProcess, RefusedMeasurementIsAFault)
{
    ASSERT_EQ(sim.Send("fail 2"), "ok");
    ASSERT_EQ(sim.Send("set fault 16"), "ok");
    PlcClient plc;
    ASSERT_TRUE(plc.Connect("127.0.0.1", port)) << plc.LastError();
    PlcClient::Registers r{};
    // The grain comes with the measuring command here, so no grain change goes first. Status 3
    // reports the failure and register 9 carries the instrument's code.
    ASSERT_EQ(plc.Run(2, 4, 1, 10000, &r), 3);
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[9], 16);
    EXPECT_TRUE(WaitForLog(QStringLiteral("自动：水分仪出现 [16]-故障码, 原因: 没有粮食在漏斗中！"), 5000))
        << Log().join('\n').toStdString();
}

TEST_F(AutoProcess, StopsCleanlyWithStartAndStopLinesInOrder)
{
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    // Read after the exit, so the last line is final.
    const QStringList log = Log();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("log4me: 日志系统启动."));
    EXPECT_EQ(log.last(), QStringLiteral("log4me: 日志系统停止."));
    EXPECT_TRUE(log.contains(QStringLiteral("系统：关闭 扦捡 和水分仪设备！")));
    // The server went with the program.
    PlcClient plc;
    EXPECT_FALSE(plc.Connect("127.0.0.1", port, 300));
}

} // namespace
