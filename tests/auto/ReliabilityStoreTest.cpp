// Unattended starts of the real program folder (a process, the real library,
// the simulator on a pty) with a catalogue it cannot use as it is: random
// bytes (the file is kept aside, the sampling system is served with the
// first-run 小麦), or a catalogue without 小麦 (its first category is taken).
// Neither start waits on a box.
#include "FreePort.h"
#include "GrainCatalogue.h"
#include "PlcClient.h"
#include "ProgramFolder.h"
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The first log line matching pattern (without date and time), waiting up to ms.
QRegularExpressionMatch WaitForLine(const QString &root, const QRegularExpression &pattern, int ms)
{
    QDeadlineTimer t(ms);
    do {
        for (const QString &l : DayLogLines(root)) {
            const QRegularExpressionMatch m = pattern.match(l);
            if (m.hasMatch())
                return m;
        }
        QThread::msleep(50);
    } while (!t.hasExpired());
    return {};
}

// The program of the folder, off screen, its output passed through.
bool StartProgram(QProcess &program, const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(root + QStringLiteral("humitro"), {});
    return program.waitForStarted(5000);
}

TEST(ReliabilityStore, DamagedCatalogueIsKeptAsideAndThePlcServed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01", "--raw", "1234"}));
    const int port = FreeTcpPort();
    ASSERT_TRUE(PrepareProgramFolder(root, QStringLiteral(HUMITRO_PROGRAM), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
    QByteArray junk(8192, '\0');
    QRandomGenerator g(7);
    for (char &c : junk)
        c = static_cast<char>(g.bounded(256));
    QFile grain(root + QStringLiteral("config/grain.db"));
    ASSERT_TRUE(grain.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(grain.write(junk), junk.size());
    grain.close();

    QProcess program;
    ASSERT_TRUE(StartProgram(program, root));

    // A box would hold the start before the server comes up.
    const QRegularExpression served(QStringLiteral("^\\[info \\]自动：扦捡系统连接成功"));
    ASSERT_TRUE(WaitForLine(root, served, 20000).hasMatch()) << DayLogLines(root).join('\n').toStdString();
    const QRegularExpressionMatch moved =
        WaitForLine(root,
                    QRegularExpression(QStringLiteral(
                        "^\\[error\\]错误：数据库文件\\[grain\\.db\\]已损坏\\(file is not a database\\)，"
                        "已移至\\[(grain\\.db\\.damaged-\\d{8}-\\d{6})\\]并重建\\.$")),
                    0);
    ASSERT_TRUE(moved.hasMatch()) << DayLogLines(root).join('\n').toStdString();
    QFile aside(root + QStringLiteral("config/") + moved.captured(1));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), junk);

    PlcClient plc;
    ASSERT_TRUE(plc.Connect("127.0.0.1", port)) << plc.LastError();
    PlcClient::Registers r{};
    ASSERT_EQ(plc.Run(1, 4, 0, 10000, &r), 2);
    EXPECT_EQ(r[0], 2); // grain change done
    EXPECT_EQ(r[1], 4);
    ASSERT_EQ(plc.Run(2, 0, 1, 10000, &r), 2);
    // 小麦 of the first start: 0.01 % per count, so the hundredths equal the reading.
    EXPECT_EQ(r[4], 1234);
    EXPECT_EQ(r[3], 1234);
    const QString result = QStringLiteral("自动：检测结果-含水率[12.34], 截距[0], 粮种代码[4], 粮种名称[小麦].");
    EXPECT_TRUE(WaitForLine(root, QRegularExpression(QRegularExpression::escape(result) + u'$'), 5000).hasMatch());

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    sim.Stop();
}

TEST(ReliabilityStore, CatalogueWithoutWheatStartsWithItsFirstCategoryAndThePlcServed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01", "--raw", "1234"}));
    const int port = FreeTcpPort();
    ASSERT_TRUE(PrepareProgramFolder(root, QStringLiteral(HUMITRO_PROGRAM), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
    // As a catalogue edited by hand: 小麦 renamed, its code kept.
    RenameGrain(QStringLiteral("麦子"), QStringLiteral("小麦"), 4, 4);

    QProcess program;
    ASSERT_TRUE(StartProgram(program, root));

    const QRegularExpression served(QStringLiteral("^\\[info \\]自动：扦捡系统连接成功"));
    ASSERT_TRUE(WaitForLine(root, served, 20000).hasMatch()) << DayLogLines(root).join('\n').toStdString();
    const QStringList lines = DayLogLines(root);
    const qsizetype failed =
        lines.indexOf(QStringLiteral("[error]粮种：载入小麦粮种失败--[Field cod Not found. Empty dataset]."));
    ASSERT_GE(failed, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(failed + 1), QStringLiteral("[info ]粮种：改用第一个粮种类别[稻谷]."));

    // The renamed category still answers to its code.
    PlcClient plc;
    ASSERT_TRUE(plc.Connect("127.0.0.1", port)) << plc.LastError();
    PlcClient::Registers r{};
    ASSERT_EQ(plc.Run(1, 4, 0, 10000, &r), 2);
    EXPECT_EQ(r[1], 4);
    ASSERT_EQ(plc.Run(2, 0, 1, 10000, &r), 2);
    EXPECT_EQ(r[3], 1234);
    const QString result = QStringLiteral("自动：检测结果-含水率[12.34], 截距[0], 粮种代码[4], 粮种名称[麦子].");
    EXPECT_TRUE(WaitForLine(root, QRegularExpression(QRegularExpression::escape(result) + u'$'), 5000).hasMatch());

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    sim.Stop();
}

} // namespace
