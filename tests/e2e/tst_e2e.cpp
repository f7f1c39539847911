// The real program folder (humitro + core/libActuator.so), copied into a temp
// folder, started as a process against the instrument simulator on a pty and
// without it, and stopped with SIGTERM: the log shows the run in order.
#include "FreePort.h"
#include "GrainCatalogue.h"
#include "KeyValueStore.h"
#include "PlcClient.h"
#include "SimBaud.h"
#include "StoreFiles.h"
#include "TestLog.h"
#include "TextForms.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <sys/stat.h>

namespace {
struct ProgramFolder {
    QTemporaryDir tmp;
    QString dir;
    ProgramFolder()
    {
        dir = tmp.path() + QLatin1Char('/');
        QDir().mkpath(dir + QStringLiteral("core"));
        QFile::copy(QStringLiteral(HUMITRO_EXE), dir + QStringLiteral("humitro"));
        QFile::copy(QStringLiteral(HUMITRO_CORE "/libActuator.so"), dir + QStringLiteral("core/libActuator.so"));
        QDir().mkpath(dir + QStringLiteral("config"));
        QFile ini(dir + QStringLiteral("config/log4me.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[log4me]\r\npath=log\r\nlevel=info\r\n");
    }
    // The databases as a first start leaves them, then this run's settings.
    void settings(const QString &serialPort, int heartPort)
    {
        InitStorePaths(dir);
        EnsureFolders();
        CreateMissingStores();
        UpdateSetting(QStringLiteral("config"), QStringLiteral("Delay"), QStringLiteral("0"));
        UpdateSetting(QStringLiteral("conn"), QStringLiteral("SerialPort"), serialPort);
        UpdateSetting(QStringLiteral("conn"), QStringLiteral("Baud"), QString::number(SimBaud()));
        // A free local port for the sampling-system server.
        UpdateSetting(QStringLiteral("conn"), QStringLiteral("Port"), QString::number(FreeTcpPort()));
        InsertSetting(QStringLiteral("conn"), 15, QStringLiteral("HeartIp"), QStringLiteral("127.0.0.1"));
        InsertSetting(QStringLiteral("conn"), 16, QStringLiteral("HeartPort"), QString::number(heartPort));
    }
    QStringList log() const { return ReadLogLines(dir + QStringLiteral("log")); }
    int logIndex(const QString &text) const { return LogIndex(log(), text); }
};

void StartProgram(QProcess &p, const ProgramFolder &f)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(f.dir + QStringLiteral("humitro"), {});
}

// SIGTERM closes the window: the shutdown runs and the process ends normally.
void StopProgram(QProcess &p)
{
    p.terminate();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

void CheckOrder(const ProgramFolder &f, const QStringList &order)
{
    int last = -1;
    for (const QString &line : order) {
        const int at = f.logIndex(line);
        QVERIFY2(at > last, qPrintable(line + QStringLiteral("\n") + f.log().join(QLatin1Char('\n'))));
        last = at;
    }
    QCOMPARE(last, f.log().size() - 1);
}
// The first automatic result of grain after a start: the grain change, then
// one measurement, ordered as the sampling system orders them. Moisture in
// hundredths of a percent, or -1 when the program did not answer.
int FirstResult(int port, int grain)
{
    PlcClient plc;
    for (int i = 0; i < 100 && !plc.Connect("127.0.0.1", port); ++i)
        QTest::qWait(100);
    if (!plc.Connected() || plc.Run(1, static_cast<uint16_t>(grain), 0, 20000) != 2)
        return -1;
    PlcClient::Registers r{};
    if (plc.Run(2, 0, 3, 20000, &r) != 2)
        return -1;
    return static_cast<int16_t>(r[3]);
}

// The simulator with args, paced as HUMITRO_SIM_BAUD says.
void StartSimulator(QProcess &sim, const QStringList &args)
{
    QStringList all = args;
    for (const std::string &a : SimPacingArgs({}))
        all << QString::fromStdString(a);
    sim.start(QStringLiteral(HUMITRO_SIM), all);
}

int RunCommand(const QString &exe, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void connectedToSimulator()
    {
        QProcess sim;
        StartSimulator(sim, {QStringLiteral("--no-stdin"), QStringLiteral("--scale"), QStringLiteral("0.01")});
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
        const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY2(pty.startsWith(QLatin1String("/dev/")), qPrintable(pty));

        QUdpSocket heart;
        QVERIFY(heart.bind(QHostAddress::LocalHost, 0));
        ProgramFolder f;
        f.settings(pty, heart.localPort());
        QProcess program;
        StartProgram(program, f);
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(f.logIndex(QStringLiteral("连接：水分仪设备连接成功，返回值=[0].")) >= 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(heart.hasPendingDatagrams(), 5000);
        QCOMPARE(heart.receiveDatagram().data(), QByteArray("4"));
        StopProgram(program);
        CheckOrder(f, {QStringLiteral("[info ]log4me: 日志系统启动."), QStringLiteral("屏幕：探测屏幕分辨率为"),
                       QStringLiteral("[info ]连接：水分仪设备连接成功，返回值=[0]."),
                       QStringLiteral("[info ]系统：关闭 扦捡 和水分仪设备！"),
                       QStringLiteral("[info ]log4me: 日志系统停止.")});
        QCOMPARE(f.logIndex(QStringLiteral("[error]")), -1);
        sim.terminate();
        sim.waitForFinished(5000);
    }

    void withoutInstrument()
    {
        QUdpSocket heart;
        QVERIFY(heart.bind(QHostAddress::LocalHost, 0));
        ProgramFolder f;
        f.settings(QStringLiteral("/dev/humitro-no-such-port"), heart.localPort());
        QProcess program;
        StartProgram(program, f);
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(f.logIndex(QStringLiteral("[error]错误：水分仪连接失败, 返回值=[")) >= 0, 20000);
        // Still alive without the instrument.
        QTRY_VERIFY_WITH_TIMEOUT(heart.hasPendingDatagrams(), 5000);
        StopProgram(program);
        CheckOrder(f, {QStringLiteral("[info ]log4me: 日志系统启动."), QStringLiteral("[error]错误：水分仪连接失败"),
                       QStringLiteral("[info ]系统：关闭 扦捡 和水分仪设备！"),
                       QStringLiteral("[info ]log4me: 日志系统停止.")});
    }

    // A panel replaced: a backup taken from the command line while the first
    // panel runs, restored from the command line onto a fresh folder, gives
    // the second panel the first's calibration and settings, and its first
    // automatic result is the first panel's.
    void backupOntoASecondPanel()
    {
        QProcess sim;
        StartSimulator(sim, {QStringLiteral("--no-stdin"), QStringLiteral("--scale"), QStringLiteral("0.01"),
                             QStringLiteral("--raw"), QStringLiteral("1500"), QStringLiteral("--noise"),
                             QStringLiteral("0")});
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);
        const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QUdpSocket heart;
        QVERIFY(heart.bind(QHostAddress::LocalHost, 0));

        ProgramFolder first;
        first.settings(pty, heart.localPort());
        // The first panel's own calibration of wheat (code 4).
        TGrainRec wheat = LoadCategoryByCode(4);
        wheat.coef = {QStringLiteral("1.2"), QStringLiteral("0.0065"), QStringLiteral("0.0000004"), QStringLiteral("0"),
                      QStringLiteral("0")};
        UpdateCategoryCoefficients(wheat);
        UpdateGrainIntercept(QStringLiteral("0.35"), wheat.nam, 4);
        const int port = ReadSetting(QStringLiteral("conn"), QStringLiteral("Port")).toInt();

        QProcess program;
        StartProgram(program, first);
        QVERIFY(program.waitForStarted());
        const int before = FirstResult(port, 4);
        QVERIFY2(before > 0, "no result from the first panel");
        // Taken while the panel runs, as a cron job would.
        const QString file = first.tmp.path() + QStringLiteral("/panel.tar");
        QByteArray out;
        QCOMPARE(RunCommand(first.dir + QStringLiteral("humitro"), {QStringLiteral("--backup"), file}, &out), 0);
        // A restore is refused while the program runs on the folder.
        QVERIFY(RunCommand(first.dir + QStringLiteral("humitro"),
                           {QStringLiteral("--restore"), file, QStringLiteral("--yes")}, &out) != 0);
        StopProgram(program);

        // The replacement panel: a fresh folder, its first start's stores.
        ProgramFolder second;
        second.settings(QStringLiteral("/dev/humitro-no-such-port"), heart.localPort());
        QVERIFY(LoadCategoryByCode(4).coef != wheat.coef);
        QCOMPARE(RunCommand(second.dir + QStringLiteral("humitro"),
                            {QStringLiteral("--restore"), file, QStringLiteral("--yes")}, &out),
                 0);
        QVERIFY2(out.contains("小麦"), out.constData());
        InitStorePaths(second.dir);
        QCOMPARE(LoadCategoryByCode(4).coef, wheat.coef);
        // The settings came along: the instrument's line and the server's port.
        QCOMPARE(ReadSetting(QStringLiteral("conn"), QStringLiteral("SerialPort")), pty);
        QCOMPARE(ReadSetting(QStringLiteral("conn"), QStringLiteral("Port")).toInt(), port);
        StartProgram(program, second);
        QVERIFY(program.waitForStarted());
        const int after = FirstResult(port, 4);
        StopProgram(program);
        qInfo("first panel %.2f %%, second panel after the restore %.2f %%", before / 100.0, after / 100.0);
        QCOMPARE(after, before);
        sim.terminate();
        sim.waitForFinished(5000);
    }

    // The stores hold the password hash and the broker password: whatever the
    // program writes in its folder is for its group only, whatever umask it
    // was started with, and files made before (here by the test, 0644) are
    // brought to that too.
    void nothingForOtherAccounts()
    {
        const mode_t saved = umask(022);
        QUdpSocket heart;
        QVERIFY(heart.bind(QHostAddress::LocalHost, 0));
        ProgramFolder f;
        f.settings(QStringLiteral("/dev/humitro-no-such-port"), heart.localPort());
        QProcess program;
        StartProgram(program, f);
        umask(saved);
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(f.logIndex(QStringLiteral("[error]错误：水分仪连接失败, 返回值=[")) >= 0, 20000);
        StopProgram(program);
        QStringList open;
        int seen = 0;
        // What the test copied in (the program and its library) is not the program's writing.
        QDirIterator it(f.dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = path.mid(f.dir.size());
            if (relative == QLatin1String("humitro") || relative.startsWith(QLatin1String("core")))
                continue;
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
            ++seen;
            if (st.st_mode & 07)
                open << QStringLiteral("%1 %2").arg(relative).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        }
        QVERIFY2(open.isEmpty(), qPrintable(open.join(u'\n')));
        for (const char *made : {"config/manager.db", "config/mqtt.db", "data/data.db", "log"})
            QVERIFY2(QFileInfo::exists(f.dir + QLatin1String(made)), made);
        QVERIFY(!f.log().isEmpty());
        QVERIFY(seen > 8);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
