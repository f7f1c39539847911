// The real program folder as a process, the simulator at a tiny time scale and
// a PLC that orders one automatic measurement after the other, each with a new
// reading: every answer must be the one for its reading, every result must be
// logged in order, and after warm-up the program's resident memory and open
// files must not grow.
//
// soak_tests [N]: N measurements (default 2,000; HUMITRO_SOAK_COUNT too).
#include "FreePort.h"
#include "PlcClient.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "TextForms.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

int gCount = 2000;

// Resident memory of a process in KiB, -1 when unknown.
long RssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Open descriptors of a process: the least of a few looks, so that a file
// the program has open for a moment (a database, the log) does not count.
int OpenFiles(qint64 pid)
{
    int least = INT32_MAX;
    for (int i = 0; i < 5; ++i) {
        least = std::min<int>(least, static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                                          .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                                                          .size()));
        QThread::msleep(20);
    }
    return least;
}

// The reading of measurement i: consecutive ones differ, so each result line
// is new to the log (it writes a repeated result once).
int RawOf(int i) { return 1000 + i % 30000; }

TEST(Soak, AutomaticMeasurementsKeepMemoryFilesAndOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.0001"}));
    const int port = FreeTcpPort();
    ASSERT_TRUE(PrepareProgramFolder(root, QStringLiteral(HUMITRO_PROGRAM), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(root + QStringLiteral("humitro"), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    const qint64 pid = program.processId();

    PlcClient plc;
    QDeadlineTimer up(20000);
    while (!plc.Connect("127.0.0.1", port, 300) && !up.hasExpired())
        QThread::msleep(100);
    ASSERT_TRUE(plc.Connected()) << plc.LastError();

    const int warmUp = std::clamp(gCount / 10, 100, 2000);
    long rssStart = 0;
    int filesStart = 0;
    QElapsedTimer clock;
    clock.start();
    PlcClient::Registers r{};
    // What the log must show, in order: the result of each measurement, or
    // the failure of one the instrument link lost (a busy machine can starve
    // the simulator past the link's time-out), answered to the PLC as failed;
    // the same failure twice in a row is logged once.
    QStringList expected;
    int failures = 0;
    for (int i = 0; i < gCount + warmUp; ++i) {
        if (i == warmUp) {
            rssStart = RssKiB(pid);
            filesStart = OpenFiles(pid);
            clock.restart();
        }
        const int raw = RawOf(i);
        ASSERT_EQ(sim.Send("set raw " + std::to_string(raw)), "ok");
        const int status = plc.Run(2, 4, 1, 10000, &r);
        if (status == 3 && r[0] == 255) {
            ++failures;
            const QString failed = QStringLiteral("水分仪出现 [%1]-故障码").arg(r[9]);
            if (expected.isEmpty() || expected.last() != failed)
                expected << failed;
            continue;
        }
        ASSERT_EQ(status, 2) << "measurement " << i << ": event " << r[0] << ", fault " << r[9];
        ASSERT_EQ(r[4], raw) << "measurement " << i;
        ASSERT_EQ(r[3], raw) << "measurement " << i; // 小麦: 0.01 % per count
        expected << QStringLiteral("检测结果-含水率[%1]").arg(FormatText(QStringLiteral("%.2f"), {raw / 100.0}));
    }
    const qint64 ms = clock.elapsed();
    const long rssEnd = RssKiB(pid);
    EXPECT_LE(failures, (gCount + warmUp) / 100) << "measurements lost by the instrument link";

    // The log: every answer, in the order the PLC read them.
    const QRegularExpression line(
        QStringLiteral("^\\[(?:info |error)\\]自动：(检测结果-含水率\\[[0-9.]+\\]|水分仪出现 \\[\\d+\\]-故障码)"));
    QStringList logged;
    QDeadlineTimer t(20000);
    do {
        logged.clear();
        for (const QString &l : DayLogLines(root))
            if (const auto m = line.match(l); m.hasMatch())
                logged << m.captured(1);
        if (logged.size() >= expected.size())
            break;
        QThread::msleep(100);
    } while (!t.hasExpired());
    ASSERT_EQ(logged.size(), expected.size());
    for (int i = 0; i < logged.size(); ++i)
        ASSERT_EQ(logged[i], expected[i]) << "answer " << i;

    // Counted once the last answer's writes are over: a sample row being
    // written holds its journal and the folder open for a moment, which is
    // no leak. A leaked file stays open however long we wait.
    int filesEnd = OpenFiles(pid);
    for (QDeadlineTimer settle(5000); filesEnd > filesStart && !settle.hasExpired(); filesEnd = OpenFiles(pid))
        QThread::msleep(50);

    std::printf("[ figures  ] %d measurements after %d of warm-up in %lld ms (%.2f ms each); resident memory "
                "%ld -> %ld KiB (%+ld KiB); open files %d -> %d; %d lost by the link\n",
                gCount, warmUp, static_cast<long long>(ms), double(ms) / gCount, rssStart, rssEnd, rssEnd - rssStart,
                filesStart, filesEnd, failures);
    EXPECT_LE(filesEnd, filesStart);
#ifndef HUMITRO_SANITIZED
    EXPECT_LT(rssEnd - rssStart, 5 * 1024);
#endif

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    sim.Stop();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        gCount = std::max(1, std::atoi(argv[1]));
    else if (qEnvironmentVariableIsSet("HUMITRO_SOAK_COUNT"))
        gCount = std::max(1, qEnvironmentVariableIntValue("HUMITRO_SOAK_COUNT"));
    return RUN_ALL_TESTS();
}
