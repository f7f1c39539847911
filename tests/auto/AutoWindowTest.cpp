// The main window with the real library and the simulator: entering manual
// mode through the password closes the sampling system's port, "自动" opens
// it again, and a wrong password leaves automatic mode running; a result the
// PLC already has when the quit icon is pressed is kept and queued for the
// broker.
#include "ActuatorLib.h"
#include "AutoMode.h"
#include "AutoResults.h"
#include "DeviceStatus.h"
#include "FreePort.h"
#include "Keypad.h"
#include "ModalSeam.h"
#include "MqttSettings.h"
#include "PlcClient.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "StoreFixture.h"
#include "WindowHelpers.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

bool PlcCanConnect(int port)
{
    bool ok = false;
    std::thread t([&] {
        PlcClient c;
        ok = c.Connect("127.0.0.1", port, 300);
    });
    t.join();
    return ok;
}

TEST(AutoModeWindow, PasswordLeavesAutomaticModeAndClosesThePort)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01"}));
    const int port = FreeTcpPort();
    ASSERT_TRUE(PrepareProgramFolder(root, QString(), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
    {
        TfrmMain w(root);
        w.CreateDataModule();
        w.show();
        auto *ret = w.findChild<QLabel *>(QStringLiteral("lblAutoRet"));
        ASSERT_TRUE(ret);
        ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));
        EXPECT_TRUE(PlcCanConnect(port));

        AnswerKeypadWith(QStringLiteral("123"));
        w.btnAutoClick(2);
        EXPECT_EQ(w.currentPage()->objectName(), QStringLiteral("tsAuto"));
        EXPECT_TRUE(PlcCanConnect(port)); // a wrong password changes nothing

        AnswerKeypadWith(QStringLiteral(HUMITRO_INITIAL_PASSWORD));
        w.btnAutoClick(2);
        EXPECT_EQ(w.currentPage()->objectName(), QStringLiteral("tsManual"));
        EXPECT_FALSE(PlcCanConnect(port));

        ModalSeam::ClearHandler();
        w.btnAutoClick(1);
        EXPECT_EQ(w.currentPage()->objectName(), QStringLiteral("tsAuto"));
        EXPECT_TRUE(WaitFor([&] { return PlcCanConnect(port); }, 10000));
        w.close();
    }
    ModalSeam::ClearHandler();
    sim.Stop();
}

// What the sampling system orders after a result empties the page's result
// line, not the last-result line: that one waits for the next result.
TEST(AutoModeWindow, LastResultLineOutlastsAGrainChangeUntilTheNextResult)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01", "--raw", "1234"}));
    const int port = FreeTcpPort();
    ASSERT_TRUE(PrepareProgramFolder(root, QString(), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
    {
        TfrmMain w(root);
        w.CreateDataModule();
        w.show();
        auto *info = w.findChild<QLabel *>(QStringLiteral("lblAutoInfo"));
        auto *ret = w.findChild<QLabel *>(QStringLiteral("lblAutoRet"));
        auto *last = w.findChild<QLabel *>(QStringLiteral("lblAutoLast"));
        ASSERT_TRUE(info && ret && last);
        ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));
        EXPECT_FALSE(last->isVisible()); // no result yet

        // The library answers the PLC on its own threads; the window is told
        // through queued tasks, served by the waits below.
        PlcClient plc;
        ASSERT_TRUE(plc.Connect("127.0.0.1", port));
        const QRegularExpression form(QStringLiteral("^最近结果 \\d\\d:\\d\\d:\\d\\d  粮种代码: (\\d+), 粮种名称: "));
        const auto measure = [&](uint16_t grain) {
            ASSERT_EQ(plc.Run(1, grain, 0, 10000), 2);
            ASSERT_EQ(plc.Run(2, 0, 1, 15000), 2);
            ASSERT_TRUE(WaitFor(
                [&] { return form.match(last->text()).captured(1) == QString::number(grain) && last->isVisible(); },
                10000))
                << last->text().toStdString();
        };
        measure(4);
        const QString kept = last->text();
        EXPECT_TRUE(kept.endsWith(ret->text())) << ret->text().toStdString();

        ASSERT_EQ(plc.Run(1, 1, 0, 10000), 2);
        ASSERT_TRUE(WaitFor([&] { return info->text() == QStringLiteral("修改粮种完成."); }, 10000));
        EXPECT_TRUE(ret->text().isEmpty());
        EXPECT_EQ(last->text(), kept);

        measure(1);
        EXPECT_NE(last->text(), kept);
        plc.Close();
        w.close();
    }
    sim.Stop();
}

TEST(AutoModeWindow, AResultStillOnItsWayToTheWindowAtQuitIsStoredAndQueuedForTheBroker)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01", "--raw", "1234"}));
    const int port = FreeTcpPort();
    ASSERT_TRUE(PrepareProgramFolder(root, QString(), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
    // Publishing on, to a port where no broker listens: results wait in the outbox.
    CreateMissingStores();
    MqttConfig mqtt = DefaultMqttConfig();
    mqtt.host = QStringLiteral("127.0.0.1");
    mqtt.port = FreeTcpPort();
    SaveMqttConfig(mqtt);
    const QString data = StorePath(QStringLiteral("data"));
    {
        TfrmMain w(root);
        w.CreateDataModule();
        w.show();
        auto *ret = w.findChild<QLabel *>(QStringLiteral("lblAutoRet"));
        ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));

        // This thread serves no events while the PLC measures: what the library
        // hands to the window stays queued until the quit.
        PlcClient::Registers r{};
        std::future<int> plc = std::async(std::launch::async, [&] {
            PlcClient c;
            if (!c.Connect("127.0.0.1", port) || c.Run(1, 4, 0, 10000, &r) != 2)
                return -1;
            return c.Run(2, 0, 1, 15000, &r);
        });
        ASSERT_EQ(plc.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        ASSERT_EQ(plc.get(), 2);
        EXPECT_EQ(r[3], 1234);
        ASSERT_EQ(StoreTest::Query(data, "SELECT COUNT(*) FROM autodata"), QStringList{QStringLiteral("0")})
            << "the result was taken before the quit: nothing shown";
        // In automatic mode the quit asks first.
        ModalSeam::SetHandler([](const ModalSeam::ModalRecord &, QDialog *) { return int(QMessageBox::Yes); });
        w.imgQuitClick();
        ModalSeam::ClearHandler();
    }
    EXPECT_EQ(StoreTest::Query(data, "SELECT raw, mois, fault FROM autodata"),
              QStringList{QStringLiteral("1234|12.34|0")});
    const QStringList outbox = StoreTest::Query(data, "SELECT payload FROM outbox");
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_TRUE(outbox[0].contains(QStringLiteral("\"raw\":1234"))) << outbox[0].toStdString();
    EXPECT_TRUE(outbox[0].contains(QStringLiteral("\"moisture\":12.34"))) << outbox[0].toStdString();
    sim.Stop();
}

// A stored command-host list that cannot be applied, at start: no host may
// command, every host may still read, and the automatic page says why.
TEST(AutoModeWindow, AStoredCommandListThatCannotBeAppliedRefusesEveryWrite)
{
    QStringList tooMany;
    for (int i = 0; i <= 64; ++i)
        tooMany << QStringLiteral("10.0.3.%1").arg(i);
    const struct {
        QString stored, line;
    } cases[] = {
        {QStringLiteral("127.0.0.1, plc"), QStringLiteral("命令来源设置无效，已拒绝所有主机的写命令！")},
        {QStringLiteral("127.0.0.1 ") + tooMany.join(u' '),
         QStringLiteral("命令来源超过64个地址，已拒绝所有主机的写命令！")},
    };
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01"}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.left(30).toStdString());
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        const int port = FreeTcpPort();
        ASSERT_TRUE(PrepareProgramFolder(root, QString(), QStringLiteral(HUMITRO_CORE_LIB),
                                         QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
        if (SettingExists(QStringLiteral("conn"), QStringLiteral("CommandHosts")))
            UpdateSetting(QStringLiteral("conn"), QStringLiteral("CommandHosts"), c.stored);
        else
            InsertSetting(QStringLiteral("conn"), 20, QStringLiteral("CommandHosts"), c.stored);
        TfrmMain w(root);
        w.CreateDataModule();
        w.show();
        auto *ret = w.findChild<QLabel *>(QStringLiteral("lblAutoRet"));
        ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));
        EXPECT_EQ(w.findChild<QLabel *>(QStringLiteral("lblAutoLink"))->text(), c.line);

        bool read = false;
        int status = 0;
        std::string error;
        std::thread plc([&] {
            PlcClient client;
            PlcClient::Registers r{};
            read = client.Connect("127.0.0.1", port) && client.Read(r);
            status = client.Run(2, 1, 1, 5000);
            error = client.LastError();
        });
        plc.join();
        EXPECT_TRUE(read);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(error, "Illegal function");
        w.close();
    }
    sim.Stop();
}

// The window on the real library and the simulator, under faults: what the
// operator sees and what the PLC reads must both tell the truth.
class AutoModeFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QLatin1Char('/');
        ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01", "--raw", "1234"}));
        port = FreeTcpPort();
        ASSERT_TRUE(PrepareProgramFolder(root, QString(), QStringLiteral(HUMITRO_CORE_LIB),
                                         QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
        w = std::make_unique<TfrmMain>(root);
        w->CreateDataModule();
        w->show();
        auto *ret = w->findChild<QLabel *>(QStringLiteral("lblAutoRet"));
        ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));
    }
    void TearDown() override
    {
        if (w)
            w->close();
        w.reset();
        sim.Stop();
    }

    bool AllLabelsShow(const QString &text) const
    {
        for (const char *name : kStatusLabelNames) {
            auto *l = w->findChild<QLabel *>(QLatin1String(name));
            if (!l || l->text() != text)
                return false;
        }
        return true;
    }

    // Runs one PLC command on its own thread while this thread serves the window.
    int RunPlc(uint16_t command, uint16_t arg, uint16_t seconds, PlcClient::Registers *after,
               const std::function<void()> &meanwhile = {})
    {
        std::atomic<int> status{-2};
        std::thread plc([&] {
            PlcClient c;
            status = c.Connect("127.0.0.1", port) ? c.Run(command, arg, seconds, 15000, after) : -1;
        });
        if (meanwhile)
            meanwhile();
        WaitFor([&] { return status != -2; }, 20000);
        plc.join();
        return status;
    }

    QTemporaryDir dir;
    QString root;
    SimProcess sim;
    int port = 0;
    std::unique_ptr<TfrmMain> w;
};

TEST_F(AutoModeFaults, PulledCableTurnsTheLabelsRedAndBack)
{
    ASSERT_EQ(sim.Send("silent on"), "ok");
    EXPECT_TRUE(WaitFor([&] { return AllLabelsShow(QStringLiteral("设备状态-[通讯故障]")); }, 5000));
    PlcClient::Registers r{};
    {
        PlcClient plc;
        ASSERT_TRUE(plc.Connect("127.0.0.1", port));
        ASSERT_TRUE(plc.Read(r));
    }
    EXPECT_EQ(r[0], 100);
    EXPECT_EQ(r[9], 65535);
    ASSERT_EQ(sim.Send("silent off"), "ok");
    EXPECT_TRUE(WaitFor([&] { return AllLabelsShow(QStringLiteral("设备状态-[正常]")); }, 5000));
}

TEST_F(AutoModeFaults, AutoKeyDuringAMeasurementKeepsIt)
{
    // Past the worker's linger, so the key really starts the server again.
    ASSERT_TRUE(WaitFor([] { return !AutoModeSnapshot().workerRunning; }, 5000));
    PlcClient::Registers r{};
    const int status = RunPlc(2, 4, 100, &r, [&] {
        QThread::msleep(200); // the instrument measures for 1 s
        w->btnAutoClick(1);
    });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(r[3], 1234); // 小麦 of the first start: 0.01 % per count
    EXPECT_TRUE(WaitFor(
        [&] { return w->findChild<QLabel *>(QStringLiteral("lblAutoRet"))->text().endsWith(QStringLiteral("12.34%")); },
        5000));
}

TEST_F(AutoModeFaults, UncomputableResultsFailTheMeasurement)
{
    // The page hears of the result on the UI thread, the PLC at once: the
    // line may come a moment after the status.
    const auto ErrorLineShows = [&](const QString &text) {
        auto *line = w->findChild<QLabel *>(QStringLiteral("lblAutoRet_error"));
        return WaitFor([&] { return line->text() == text; }, 5000);
    };
    PlcClient::Registers r{};
    EXPECT_EQ(RunPlc(2, 9, 1, &r), 3); // no category with code 9
    EXPECT_EQ(r[9], 65533);
    EXPECT_EQ(r[3], 0);
    EXPECT_TRUE(ErrorLineShows(QStringLiteral("粮种代码[9]没有对应的粮种, 含水率按0写回！")));

    // The catalogue became unreadable while the program runs.
    QFile grain(root + QStringLiteral("config/grain.db"));
    ASSERT_TRUE(grain.open(QIODevice::WriteOnly | QIODevice::Truncate));
    grain.write(QByteArray(4096, '\x5a'));
    grain.close();
    EXPECT_EQ(RunPlc(2, 4, 1, &r), 3);
    EXPECT_EQ(r[9], 65533);
    EXPECT_TRUE(ErrorLineShows(QStringLiteral("粮种代码[4]读取失败, 含水率按0写回！")));
}

// Event 5 keeps register 0 at 5 and the page on the measuring text for the
// whole measuring time; a measurement the instrument flags fails with its code
// and is stored with it, never as a good result.
TEST_F(AutoModeFaults, MeasuringIsShownAndAFlaggedMeasurementFails)
{
    auto *info = w->findChild<QLabel *>(QStringLiteral("lblAutoInfo"));
    auto *ret = w->findChild<QLabel *>(QStringLiteral("lblAutoRet"));
    bool seenMeasuring = false;
    PlcClient::Registers r{};
    EXPECT_EQ(RunPlc(2, 4, 60, &r,
                     [&] { // 60 s at scale 0.01
                         PlcClient reader;
                         ASSERT_TRUE(reader.Connect("127.0.0.1", port));
                         seenMeasuring = WaitFor(
                             [&] {
                                 PlcClient::Registers now{};
                                 return reader.Read(now) && now[0] == 5 && now[14] == 1 &&
                                        info->text() == QStringLiteral("水分仪正在检测，请稍候......") &&
                                        ret->text().isEmpty();
                             },
                             5000);
                     }),
              2);
    EXPECT_TRUE(seenMeasuring);
    EXPECT_EQ(r[9], 0);

    ASSERT_EQ(sim.Send("fault 16"), "ok");
    EXPECT_EQ(RunPlc(2, 4, 1, &r), 3);
    EXPECT_EQ(r[9], 16);
    EXPECT_EQ(r[3], 1234); // the result is still written back as the program computed it
    ASSERT_TRUE(WaitFor([] { return ReadLatestAutoResults(1).value(0).fault == 16; }, 5000));
    EXPECT_FALSE(ReadLatestAutoResults(1).value(0).plotted());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
