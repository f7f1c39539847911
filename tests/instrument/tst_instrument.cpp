// The instrument binding, the device-status texts, connecting and closing,
// and the heartbeat, against the fake library and a loopback listener.
#include "ActuatorLib.h"
#include "DeviceStatus.h"
#include "FakeActuator.h"
#include "Global.h"
#include "Heartbeat.h"
#include "TestLog.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {
// A fresh label is empty, not healthy and never painted, so a test can tell a label the code left
// alone from one it set to healthy.
struct Label {
    QString text;
    bool healthy = false;
    int paints = 0;
};

// Stands in for the window: it keeps what the status functions send so a test can read it back.
// The index goes straight into the array, so callers must stay within 0 to 5.
class FakeView final : public DeviceStatusView {
public:
    Label labels[6];
    // A marker text, so that a call with an empty text can be told from no call at all.
    QString autoRetError = QStringLiteral("untouched");
    void ShowDeviceStatus(int i, const QString &text, bool healthy) override
    {
        labels[i].text = text;
        labels[i].healthy = healthy;
        ++labels[i].paints;
    }
    void SetAutoRetError(const QString &text) override { autoRetError = text; }
};
} // namespace

class TestInstrument : public QObject {
    Q_OBJECT
private slots:
    void missingLibraryFailsLikeUnconnected()
    {
        ActuatorLib lib;
        QVERIFY(!lib.Load(QStringLiteral("/nonexistent/libActuator.so")));
        QVERIFY(!lib.IsLoaded());
        QVERIFY(!lib.errorText().isEmpty());
        uint16_t code = 77;
        QCOMPARE(lib.CreateWrDevice("x", 1, 'N', 8, 1), -1);
        QCOMPARE(lib.ConnectDevice(1), -1);
        QCOMPARE(lib.ReadFaultCode(1, &code), -1);
        QCOMPARE(code, uint16_t(77)); // out parameter untouched
        // The calculation has no error code: without a library it gives 0.0, where the integer
        // calls give -1.
        QCOMPARE(lib.CalcValue(1000, 1, 2, 3, 4, 5), 0.0);
    }

    void libraryWithMissingSymbolIsRefused()
    {
        ActuatorLib lib;
        QVERIFY(!lib.Load(QStringLiteral(FAKE_PARTIAL_PATH)));
        // Loading is all or nothing. The error names the symbol that was not found, and the calls
        // afterwards answer -1 just as if no library had been given.
        QVERIFY2(lib.errorText().contains(QLatin1String("ReadVcc")), qPrintable(lib.errorText()));
        QCOMPARE(lib.ConnectDevice(1), -1);
    }

    void fullLibraryIsBound()
    {
        ActuatorLib lib;
        QVERIFY2(lib.Load(QStringLiteral(FAKE_PATH)), qPrintable(lib.errorText()));
        // 7 is 1 + 1·2 + 1·2², with the two zero coefficients adding nothing.
        QCOMPARE(lib.CalcValue(2, 1, 1, 1, 0, 0), 7.0);
        FakeActuator fake(QStringLiteral(FAKE_PATH));
        QVERIFY(fake.attach());
        // The call record is compared whole further down, so it is cleared after the calculation
        // above and before the call under test.
        fake.reset();
        fake.set("ConnectDevice", -2);
        QCOMPARE(lib.ConnectDevice(5), -2);
        QCOMPARE(fake.calls(), QStringLiteral("ConnectDevice(5);"));
        lib.Unload();
        // The fake is still set to answer -2, so -1 shows that the call no longer reaches the
        // library after the unload.
        QCOMPARE(lib.ConnectDevice(5), -1);
    }

    // In these rows the status and the reason differ for code 0 alone: as a status it is normal,
    // as a reason for a failure it is an unknown fault.
    void statusTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("0") << 0 << "正常"
                           << "未知故障";
        QTest::newRow("-1") << -1 << "通讯故障"
                            << "通讯故障";
        QTest::newRow("6") << 6 << "上阀门开、下阀门关故障"
                           << "上阀门开、下阀门关故障";
        QTest::newRow("15") << 15 << "双阀门开关故障"
                            << "双阀门开关故障";
        QTest::newRow("16") << 16 << "没有粮食在漏斗中"
                            << "没有粮食在漏斗中";
        QTest::newRow("17 is not 16+1") << 17 << "故障未定义"
                                        << "故障未定义";
        QTest::newRow("32") << 32 << "抽屉没有放好"
                            << "抽屉没有放好";
        QTest::newRow("256") << 256 << "故障重启"
                             << "故障重启";
        // Codes are matched as whole values, not as bits: 300 is 256 + 32 + 8 + 4, and although
        // 256 and 32 have texts of their own, the sum is undefined.
        QTest::newRow("300") << 300 << "故障未定义"
                             << "故障未定义";
        // The link's own codes: an unreadable instrument, a busy one, no result.
        QTest::newRow("65535") << 65535 << "通讯故障"
                               << "通讯故障";
        QTest::newRow("65534") << 65534 << "水分仪忙，指令被拒绝"
                               << "水分仪忙，指令被拒绝";
        QTest::newRow("65533") << 65533 << "含水率无法计算"
                               << "含水率无法计算";
        // The value just below the three link codes, to show that the special range ends at 65533.
        QTest::newRow("65532") << 65532 << "故障未定义"
                               << "故障未定义";
    }
    void statusTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QCOMPARE(FaultStatusTextFor(code), status);
        QCOMPARE(FaultReasonTextFor(code), reason);
    }

    void statusGoesToAllSixLabels()
    {
        FakeView view;
        // The function returns the bare text, while the labels get it wrapped in the device-status
        // prefix and brackets.
        QCOMPARE(FaultStatusText(view, 0), QStringLiteral("正常"));
        for (const Label &l : view.labels) {
            QCOMPARE(l.text, QStringLiteral("设备状态-[正常]"));
            QVERIFY(l.healthy);
        }
        FaultStatusText(view, 16);
        for (const Label &l : view.labels) {
            QCOMPARE(l.text, QStringLiteral("设备状态-[没有粮食在漏斗中]"));
            QVERIFY(!l.healthy);
            // Two calls so far, and each must have painted every label exactly once.
            QCOMPARE(l.paints, 2);
        }
    }

    void reasonGoesToAutomaticLabelOnlyInRed()
    {
        FakeView view;
        // Makes all six labels healthy first; otherwise the untouched ones could not be told from
        // their unhealthy starting state.
        FaultStatusText(view, 0);
        QCOMPARE(FaultReasonText(view, 0), QStringLiteral("未知故障"));
        QCOMPARE(view.labels[kAutoStatusLabel].text, QStringLiteral("设备状态-[未知故障]"));
        QVERIFY(!view.labels[kAutoStatusLabel].healthy);
        // Starting at 1 relies on kAutoStatusLabel being 0. If that constant changes, this loop
        // would meet the repainted label and fail.
        for (int i = 1; i < 6; ++i) {
            QCOMPARE(view.labels[i].text, QStringLiteral("设备状态-[正常]"));
            QVERIFY(view.labels[i].healthy);
        }
    }

    void connectAndClose_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("autoError");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("status"); // of the six labels; the design text stays when connected
        QTest::newRow("refused") << -3 << "水分仪连接失败！"
                                 << "[error]错误：水分仪连接失败, 返回值=[-3]."
                                 << "设备状态-[通讯故障]";
        QTest::newRow("connected") << 0 << ""
                                   << "[info ]连接：水分仪设备连接成功，返回值=[0]."
                                   << "";
    }
    void connectAndClose()
    {
        QFETCH(int, result);
        QFETCH(QString, autoError);
        QFETCH(QString, logLine);
        QFETCH(QString, status);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + QLatin1Char('/');
        QDir().mkpath(dir + QStringLiteral("config"));
        QDir().mkpath(dir + QStringLiteral("log"));
        QFile ini(dir + QStringLiteral("config/log4me.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[log4me]\npath=log\nlevel=info\n");
        // Closing writes the buffered settings to disk before LogStart is given the folder.
        ini.close();
        LogStart(dir);

        ActuatorLib lib;
        QVERIFY(lib.Load(QStringLiteral(FAKE_PATH)));
        FakeActuator fake(QStringLiteral(FAKE_PATH));
        QVERIFY(fake.attach());
        fake.reset();
        fake.set("CreateWrDevice", 42);
        fake.set("ConnectDevice", result);
        // The port settings are global. The values set here must turn up in this same order in the
        // CreateWrDevice call recorded below.
        WrRec.SerialPort = QStringLiteral("ttyFAKE");
        WrRec.Baud = 115200;
        WrRec.Parity = 'E';
        WrRec.Data_bit = 7;
        WrRec.Stop_bit = 2;
        FakeView view;
        QCOMPARE(ConnectInstrument(lib, view), result);
        // The handle is kept even when the connection is refused, so closing can still release the
        // device that was created.
        QCOMPARE(instrumentHandle, 42);
        QCOMPARE(view.autoRetError, autoError);
        for (const Label &l : view.labels) {
            QCOMPARE(l.text, status);
            // Holds in both rows for different reasons: a refusal paints the labels unhealthy, a
            // success does not paint them and they keep their starting state.
            QVERIFY(!l.healthy);
        }
        CloseDevices(lib);
        // The whole sequence is the same in both rows: the TCP slave stops first, then the device
        // is disconnected, and it is destroyed last because the disconnect still needs the handle.
        QCOMPARE(fake.calls(), QStringLiteral("CreateWrDevice(ttyFAKE,115200,E,7,2);ConnectDevice(42);"
                                              "StopTcpSlave();Disconnect(42);DestroyDevice(42);"));
        LogStop();
        const QString log = ReadLogLines(dir + QStringLiteral("log")).join(QStringLiteral("\r\n"));
        QVERIFY2(log.contains(logLine), qPrintable(log));
        // A missing closing line fails here too: indexOf would give -1, which is not greater than
        // the position of the line found above.
        QVERIFY(log.indexOf(logLine) < log.indexOf(QStringLiteral("[info ]系统：关闭 扦捡 和水分仪设备！")));
        // The handle is global; clearing it keeps the next row from passing its check on a
        // leftover 42.
        instrumentHandle = 0;
    }

    void heartbeatSendsOneByteEachSecond()
    {
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
        Tdm dm;
        QSignalSpy failures(&dm, &Tdm::heartFailed);
        dm.OpenHeartbeat(QStringLiteral("127.0.0.1"), listener.localPort());
        QVERIFY(dm.heartbeatRunning());
        QList<QByteArray> got;
        QElapsedTimer t;
        t.start();
        while (got.size() < 2 && t.elapsed() < 5000) {
            if (!listener.hasPendingDatagrams())
                listener.waitForReadyRead(100);
            // The heartbeat runs on this thread's event loop, and waiting on the socket does not
            // serve that loop. Without this call no beat would be sent.
            QCoreApplication::processEvents();
            while (listener.hasPendingDatagrams())
                got.append(listener.receiveDatagram().data());
        }
        // Checked before the elements are read, so a timeout with too few datagrams fails here
        // instead of indexing past the end.
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0], QByteArray("4"));
        QCOMPARE(got[1], QByteArray("4"));
        // With beats one second apart the second arrives after about 2000 ms when the first waits
        // a full interval, but after about 1000 ms if one went out at once, which would fail.
        QVERIFY(t.elapsed() >= 1500); // one a second, not a burst
        QCOMPARE(failures.count(), 0);
    }

    // Only an address as it stands: a name is never looked up (it would stall
    // the screen's thread every second), anything else is logged at start and
    // no heartbeat goes anywhere.
    void heartbeatOnlyToAnIpv4Address_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("sent");
        // The blanks around the address are deliberate: they must not stop the heartbeat.
        QTest::newRow("address") << " 127.0.0.1 " << true;
        for (const char *bad : {"localhost", "::1", "127.0.0.01", "127.1", "127.0.0.1.5", "", "心跳主机"})
            QTest::newRow(*bad ? bad : "empty") << QString::fromUtf8(bad) << false;
    }
    void heartbeatOnlyToAnIpv4Address()
    {
        QFETCH(QString, stored);
        QFETCH(bool, sent);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + QLatin1Char('/');
        QDir().mkpath(dir + QStringLiteral("config"));
        QDir().mkpath(dir + QStringLiteral("log"));
        QFile ini(dir + QStringLiteral("config/log4me.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[log4me]\npath=log\nlevel=info\n");
        ini.close();
        LogStart(dir);
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
        {
            // The inner block ends the heartbeat object's life before the log is stopped and read.
            Tdm dm;
            QSignalSpy failures(&dm, &Tdm::heartFailed);
            dm.OpenHeartbeat(stored, listener.localPort());
            QCOMPARE(dm.heartbeatRunning(), sent);
            if (sent)
                QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingDatagrams(), 3000);
            // A refused address does not raise the failure signal either; the log line is its only
            // trace here.
            QCOMPARE(failures.count(), 0);
        }
        LogStop();
        const QString log = ReadLogLines(dir + QStringLiteral("log")).join(QStringLiteral("\r\n"));
        const QString line = QStringLiteral("[error]心跳：心跳地址[%1]不是IPv4地址, 不发送心跳.").arg(stored);
        // Works both ways: a refused address must be logged, and an accepted one must not leave
        // this line.
        QCOMPARE(log.contains(line), !sent);
    }

    void heartbeatWithInvalidPortIsAStartError()
    {
        Tdm dm;
        // Unlike a bad address, which is only logged, port 0 throws to the caller, and no timer
        // may be left running afterwards.
        QVERIFY_THROWS_EXCEPTION(std::exception, dm.OpenHeartbeat(QStringLiteral("127.0.0.1"), 0));
        QVERIFY(!dm.heartbeatRunning());
    }

    void clockTicksWithLocalTime()
    {
        Tdm dm;
        QSignalSpy ticks(&dm, &Tdm::clockTick);
        // The clock needs no start call: constructing the object is enough. The wait returns at
        // the first tick or fails after 2.5 seconds.
        QVERIFY(ticks.wait(2500));
        const QDateTime at = ticks.first().first().toDateTime();
        // The difference may have either sign, and two seconds leave room for a slow machine.
        QVERIFY(qAbs(at.secsTo(QDateTime::currentDateTime())) <= 2);
    }
};

// Runs without a display, but with the application object that the timers and sockets above need
// for their events.
QTEST_GUILESS_MAIN(TestInstrument)
#include "tst_instrument.moc"
