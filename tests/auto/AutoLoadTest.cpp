// Automatic mode with the real library and the simulator: a PLC on another
// thread orders 1,000 measurements while the UI thread is kept busy; every
// result the PLC reads must be the one computed for its reading, and the log
// must hold every reading and every result in the order the PLC saw them.
#include "ActuatorLib.h"
#include "AutoMode.h"
#include "FreePort.h"
#include "Global.h"
#include "PlcClient.h"
#include "SimProcess.h"
#include "StoreFiles.h"
#include "TextForms.h"
#include "WaitFor.h"
#include "log4me.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Each text field holds just the latest value set, so a later message replaces an earlier one. The
// test reads ret and err to learn how the server start went.
struct QuietView final : AutoModeView {
    QString info, ret, err, linkErr;
    void SetAutoInfo(const QString &t) override { info = t; }
    void SetAutoRet(const QString &t) override { ret = t; }
    void SetAutoRetError(const QString &t) override { err = t; }
    void SetAutoLinkError(const QString &t) override { linkErr = t; }
    QString FaultStatusText(int) override { return {}; }
    QString FaultReasonText(int) override { return {}; }
};

TEST(AutoModeLoad, ThousandMeasurementsWithBusyUiThreadLoseNothing)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir(root).mkpath(QStringLiteral("config"));
    QDir(root).mkpath(QStringLiteral("logs"));
    {
        // The inner scope destroys ini, which closes and flushes the file, before LogStart runs on
        // the same folder.
        QFile ini(root + QStringLiteral("config/log4me.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[log4me]\r\npath=logs\r\nlevel=info\r\n");
    }
    LogStart(root);
    InitStorePaths(root);
    EnsureFolders();
    CreateMissingStores(); // 小麦 (code 4): 0.01 x reading, intercept 0

    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.001"}));
    ActuatorLib lib;
    ASSERT_TRUE(lib.Load(QStringLiteral(HUMITRO_CORE_LIB))) << lib.errorText().toStdString();
    instrumentHandle = lib.CreateWrDevice(sim.Pty().c_str(), SimBaud(), 'N', 8, 1);
    ASSERT_EQ(lib.ConnectDevice(instrumentHandle), 0);

    // The port is fixed before automatic mode starts, and the PLC thread later connects to the
    // same number.
    PlcRec.Port = FreeTcpPort();
    QuietView view;
    InitAutoMode(&lib, &view);
    SetAutoMode(true);
    // Either text ends the wait, so a failed start shows up in the next assertion at once instead
    // of after ten seconds.
    WaitFor([&] { return !view.ret.isEmpty() || !view.err.isEmpty(); }, 10000);
    ASSERT_EQ(view.ret, QStringLiteral("扦捡系统连接成功！"));

    // The UI thread spends most of its time elsewhere while events pour in.
    QTimer busy;
    // A zero-interval timer fires on each pass of the event loop, and each shot spins for 3 ms.
    // Tasks queued for the UI thread therefore have to wait behind it and pile up.
    QObject::connect(&busy, &QTimer::timeout, [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3) {
        }
    });
    busy.start(0);

    constexpr int kMeasurements = 1000;
    // The PLC thread alone fills seen and plcError, and this thread reads them after join(), so
    // they need no lock. plcDone is polled while that thread still runs, hence the atomic.
    std::vector<PlcClient::Registers> seen;
    std::atomic<bool> plcDone{false};
    std::string plcError;
    std::thread plc([&] {
        PlcClient c;
        if (!c.Connect("127.0.0.1", PlcRec.Port)) {
            plcError = "connect: " + c.LastError();
        } else if (c.Run(1, 4, 0, 10000) != 2) {
            plcError = "grain change: " + c.LastError();
        } else {
            for (int i = 0; i < kMeasurements; ++i) {
                // The reading is set before the measurement is ordered, and each one differs from
                // the last. Measurement 234 must give 1234, so a stale, lost or swapped result
                // can't pass for the right one.
                if (sim.Send("set raw " + std::to_string(1000 + i)) != "ok") {
                    plcError = "simulator did not take the reading";
                    break;
                }
                PlcClient::Registers r{};
                const int st = c.Run(2, 0, 1, 10000, &r);
                if (st != 2) {
                    plcError =
                        "measurement " + std::to_string(i) + " status " + std::to_string(st) + " " + c.LastError();
                    break;
                }
                seen.push_back(r);
            }
        }
        // Reached after success and after each error branch or break, so the wait below needn't
        // run to its ten-minute limit when the PLC gives up early.
        plcDone = true;
    });
    WaitFor([&] { return plcDone.load(); }, 600000);
    plc.join();
    busy.stop();
    // Delivers what is still queued for this thread before automatic mode goes down, so that the
    // last events are handled too.
    QCoreApplication::sendPostedEvents();
    // Automatic mode ends before the instrument it uses is disconnected and destroyed. The log
    // stops last, ahead of the file being read below.
    ShutdownAutoMode();
    lib.Disconnect(instrumentHandle);
    lib.DestroyDevice(instrumentHandle);
    sim.Stop();
    LogStop();

    // Checked after the teardown, because a failing ASSERT leaves the test function at once and
    // would skip those steps.
    ASSERT_EQ(plcError, "");
    ASSERT_EQ(seen.size(), size_t(kMeasurements));
    for (int i = 0; i < kMeasurements; ++i) {
        EXPECT_EQ(seen[i][4], 1000 + i) << i; // the raw reading of this measurement
        EXPECT_EQ(seen[i][3], 1000 + i) << i; // 0.01 % per count, in hundredths
        EXPECT_EQ(seen[i][1], 4) << i;
    }

    QFile f(root + QStringLiteral("logs/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
            QStringLiteral(".log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList readings, results;
    for (const QString &l : FromGbk(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // mid(27) drops the fixed-width prefix in front of the message, leaving text that starts
        // at 自动 and can be compared whole.
        if (l.contains(QStringLiteral("读取数据-[")))
            readings << l.mid(27);
        else if (l.contains(QStringLiteral("检测结果-")))
            results << l.mid(27);
    }
    // These must be ASSERTs, since the loop below indexes both lists up to kMeasurements.
    ASSERT_EQ(readings.size(), kMeasurements);
    ASSERT_EQ(results.size(), kMeasurements);
    for (int i = 0; i < kMeasurements; ++i) {
        EXPECT_EQ(readings[i], QStringLiteral("自动：从水分仪Data结构中读取数据-[%1].").arg(1000 + i));
        EXPECT_EQ(results[i], QStringLiteral("自动：检测结果-含水率[%1], 截距[0], 粮种代码[4], 粮种名称[小麦].")
                                  .arg(FormatFixed((1000 + i) / 100.0, 2)));
    }
}

} // namespace
