// A pulled cable during each kind of instrument operation, through the real
// window, the real library and the simulator: the call comes back within its
// bound, the failure and the communication fault are shown, no busy mark is
// left behind, the screen never stalls, and once the instrument answers again
// the same operation works without a restart.
#include "DeviceStatus.h"
#include "Global.h"
#include "ManualModeWindow.h"
#include "Operations.h"
#include "PlcClient.h"
#include "Program.h"
#include "StallMeter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

class PulledCable;

struct CableCase {
    const char *name;
    void (*enter)(PulledCable &);  // to the operation's page
    void (*press)(PulledCable &);  // starts the operation
    int runningCommand;            // silent once the instrument runs it; 0: before the press
    int boundMs;                   // from the press to the failure shown
    bool (*failed)(PulledCable &); // the failure text is shown
    bool (*worked)(PulledCable &); // the success text is shown
    int faultLabels;               // status labels that must show the communication fault (from the first)
    bool statusAfter;              // the run that works reads the fault code again
};

class PulledCable : public ManualModeWindow, public ::testing::WithParamInterface<CableCase> {
protected:
    void SetUp() override
    {
        // Time 1 runs a command of 1 s, long enough to pull the cable inside it.
        StartInManualMode({"--raw", "1234"}, [] {
            Time1 = 1;
            Time2 = 1;
        });
    }
    void TearDown() override
    {
        if (plc.joinable())
            plc.join();
        boxes.clear(); // the parameter case's boxes are checked by the case
        ManualModeWindow::TearDown();
    }

public:
    using ManualModeWindow::Ctl;
    using ManualModeWindow::w;

    QString Text(const char *name) const
    {
        if (auto *l = w->findChild<QLabel *>(QLatin1String(name)))
            return l->text();
        auto *e = Ctl<QLineEdit>(QLatin1String(name));
        return e ? e->text() : QString();
    }
    bool StatusShows(const QString &what, int labels) const
    {
        for (int i = 0; i < labels; ++i)
            if (Text(kStatusLabelNames[i]) != QStringLiteral("设备状态-[%1]").arg(what))
                return false;
        return true;
    }
    // Every status line of the pages, for a failure message.
    std::string Lines() const
    {
        QStringList out;
        for (const char *l : {"lblManTest", "lblVerify", "lblInter", "lblMaintain", "lblWeightCoef", "lblAutoRet",
                              "lblAutoRet_error", "sLabel74"})
            out << QLatin1String(l) + QStringLiteral("=") + Text(l);
        return (out + boxes).join(u'\n').toStdString();
    }
    bool LastBox(const QString &text) const { return !boxes.isEmpty() && boxes.last() == text; }
    bool NothingBusy() const
    {
        const BusySet busy = w->program().operations().BusyKinds();
        return std::none_of(busy.begin(), busy.end(), [](bool b) { return b; }) &&
               w->program().operations().CallsRunning() == 0;
    }
    bool MaintainKeysEnabled() const
    {
        for (const char *k : {"sBitBtn16", "sBitBtn17", "sBitBtn18", "sBitBtn19", "sBitBtn26"})
            if (!Ctl<QAbstractButton>(QLatin1String(k))->isEnabled())
                return false;
        return true;
    }

    // One measurement ordered by the sampling system on a thread of its own.
    void OrderMeasurement()
    {
        if (plc.joinable())
            plc.join();
        plcStatus = -2;
        plc = std::thread([this] {
            PlcClient c;
            QElapsedTimer t;
            t.start();
            while (!c.Connect("127.0.0.1", serverPort, 300) && t.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            plcStatus = c.Connected() ? c.Run(2, 4, 1, 20000) : -1;
        });
    }

    int serverPort = 0;
    std::thread plc;
    std::atomic<int> plcStatus{-2};
};

QString S(const char16_t *text) { return QString::fromUtf16(text); }

// Serves events as the program's own loop does, sleeping between them, until
// cond holds; false after ms. (A loop of processEvents calls would serve the
// stall meter's timer late whenever other events keep coming.)
bool Serve(const std::function<bool()> &cond, int ms)
{
    if (cond())
        return true;
    QEventLoop loop;
    QTimer poll, deadline;
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond()) {
            held = true;
            loop.quit();
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    deadline.setSingleShot(true);
    deadline.start(ms);
    loop.exec();
    return held;
}

// The cable is pulled while the instrument runs the command where the command
// is short (the manual test stands for the calibration point and the intercept
// group, which run the same worker), before the press elsewhere: each command
// pulled in its middle costs its time plus the library's 5 s of grace.
// The most transactions without an answer on the way from a press to the
// failure shown (a command's last polls, the reset after it, the fault read).
constexpr int kGivenUpTransactions = 6;

const CableCase kCases[] = {
    {"ManualTest", [](PulledCable &t) { t.w->btnTestClick(3); },
     [](PulledCable &t) { ASSERT_TRUE(Press(t.w.get(), "btnManTest")); }, 2, 9000,
     [](PulledCable &t) { return t.Text("lblManTest") == S(u"手动执行检测失败，水分仪故障！"); },
     [](PulledCable &t) { return t.Text("lblManTest") == S(u"含水率检测成功！"); }, 6, true},
    {"CalibrationPoint", [](PulledCable &t) { t.w->btnTestClick(5); },
     [](PulledCable &t) { ASSERT_TRUE(Press(t.w.get(), "btnVerify1")); }, 0, 3000,
     [](PulledCable &t) { return t.Text("lblVerify") == S(u"校准测试失败，水分仪故障！"); },
     [](PulledCable &t) { return t.Text("lblVerify") == S(u"校准一组系数成功！"); }, 6, true},
    {"InterceptGroup", [](PulledCable &t) { t.w->sBitBtn27Click(); },
     [](PulledCable &t) { ASSERT_TRUE(Press(t.w.get(), "btnInter1")); }, 0, 3000,
     [](PulledCable &t) { return t.Text("lblInter") == S(u"检测失败，水分仪故障！"); },
     [](PulledCable &t) { return t.Text("lblInter") == S(u"检测一组水分成功！"); }, 6, true},
    {"GrainChange", [](PulledCable &t) { t.w->btnTestClick(3); },
     [](PulledCable &t) {
         t.Ctl<QListWidget>(QStringLiteral("lbType"))->setCurrentRow(0);
         ASSERT_TRUE(TouchSelectedRow(t.w.get(), "lbType"));
     },
     5, 10000, [](PulledCable &t) { return t.Text("lblManTest") == S(u"粮食品种修改失败！"); },
     [](PulledCable &t) { return t.Text("lblManTest") == S(u"粮食品种修改成功，准备就绪！"); }, 6, true},
    {"InstrumentReset", [](PulledCable &t) { t.w->sBitBtn15Click(); },
     [](PulledCable &t) { ASSERT_TRUE(Press(t.w.get(), "sBitBtn18")); }, 0, 3000,
     [](PulledCable &t) { return t.Text("lblMaintain") == S(u"提示：下发水分仪 [复位] 操作失败！"); },
     [](PulledCable &t) { return t.Text("lblMaintain") == S(u"提示：下发水分仪 [复位] 操作成功！"); }, 6, true},
    {"ActuatorKey", [](PulledCable &t) { t.w->sBitBtn15Click(); },
     [](PulledCable &t) { ASSERT_TRUE(Press(t.w.get(), "sBitBtn19")); }, 0, 3000,
     [](PulledCable &t) { return t.Text("lblMaintain") == S(u"提示：执行水分仪 [上阀门开] 操作失败！"); },
     [](PulledCable &t) { return t.Text("lblMaintain") == S(u"提示：执行水分仪 [上阀门开] 操作成功！"); }, 6, true},
    {"VersionRead", [](PulledCable &t) { t.w->sBitBtn15Click(); },
     [](PulledCable &t) { ASSERT_TRUE(Press(t.w.get(), "sBitBtn17")); }, 0, 3000,
     [](PulledCable &t) { return t.Text("lblMaintain") == S(u"提示：读取水分仪固件版本号失败！"); },
     [](PulledCable &t) { return t.Text("lblMaintain") == S(u"提示：水分仪硬件版本 [258], 软件版本 [515]."); }, 6,
     true},
    {"Parameters", [](PulledCable &t) { t.w->btnTestClick(6); },
     [](PulledCable &t) { ASSERT_TRUE(Press(t.w.get(), "btnSetting")); }, 0, 3000,
     [](PulledCable &t) { return t.LastBox(S(u"对话框: 提示：向水分仪下发参数失败，请检查后重新下发！")); },
     [](PulledCable &t) { return t.LastBox(S(u"保存对话框: 提示：水分仪系统参数保存成功！")); }, 6, false},
    {"WeightRead", [](PulledCable &t) { t.w->sBitBtn13Click(); },
     [](PulledCable &t) { ASSERT_TRUE(Press(t.w.get(), "btnWeightCoef1")); }, 0, 3000,
     [](PulledCable &t) { return t.Text("lblWeightCoef") == S(u"读取水分仪称重数据失败，请检查水分仪连接！"); },
     [](PulledCable &t) { return t.Text("lblWeightCoef") == S(u"当前进行第 1 组称重校准！"); }, 6, false},
    {"AutomaticMeasurement",
     [](PulledCable &t) {
         t.serverPort = PlcRec.Port;
         t.w->btnAutoClick(1);
     },
     [](PulledCable &t) { t.OrderMeasurement(); }, 2, 9000,
     [](PulledCable &t) {
         return t.plcStatus == 3 && t.Text("lblAutoRet_error") == S(u"水分仪出现 [65535]-故障码, 原因: 通讯故障！");
     },
     [](PulledCable &t) { return t.plcStatus == 2 && t.Text("lblAutoRet").endsWith(S(u"含水率: 12.34%")); }, 1, true},
};

TEST_P(PulledCable, FailsWithinItsBoundAndTheNextRunWorks)
{
    const CableCase &c = GetParam();
    c.enter(*this);
    StallMeter stall;
    stall.Start();
    QElapsedTimer clock;
    clock.start();
    if (c.runningCommand == 0) {
        ASSERT_EQ(sim.Send("silent on"), "ok");
        c.press(*this);
    } else {
        // Pulled while the library polls the running command: on a slow line
        // the answer to its order follows the instrument's start by its wire time.
        ASSERT_EQ(sim.Send("stats reset"), "ok");
        c.press(*this);
        ASSERT_TRUE(Serve(
            [&] { return sim.Reg(0) == c.runningCommand && sim.Reg(5) == 1 && sim.Stat("busy_requests") > 0; }, 10000));
        ASSERT_EQ(sim.Send("silent on"), "ok");
    }
    // On a slow line each transaction the call gives up on waits longer by its wire time.
    const int bound = c.boundMs + kGivenUpTransactions * TransactionMs();
    const bool failed = Serve([&] { return c.failed(*this); }, bound + 5000);
    const qint64 failedAfter = clock.elapsed();
    ASSERT_TRUE(failed) << Lines();
    EXPECT_LE(failedAfter, bound);
    EXPECT_TRUE(Serve([&] { return StatusShows(S(u"通讯故障"), c.faultLabels); }, 2000))
        << Text(kStatusLabelNames[0]).toStdString();
    EXPECT_TRUE(Serve([&] { return NothingBusy(); }, 3000));
    EXPECT_TRUE(MaintainKeysEnabled());

    ASSERT_EQ(sim.Send("silent off"), "ok");
    ASSERT_EQ(sim.Send("scale 0.01"), "ok");
    const qint64 againAt = clock.elapsed();
    c.press(*this);
    EXPECT_TRUE(Serve([&] { return c.worked(*this); }, 15000)) << Lines();
    if (c.statusAfter) {
        EXPECT_TRUE(Serve([&] { return StatusShows(S(u"正常"), c.faultLabels); }, 3000));
    }
    EXPECT_TRUE(Serve([&] { return NothingBusy(); }, 5000));
    const qint64 longest = stall.Stop();
    // A gap between two ticks is the stall plus up to one tick period (10 ms).
    EXPECT_LE(longest, 100 + 10) << "the event loop stalled for " << longest << " ms, ending " << stall.LongestEndedAt()
                                 << " ms after the press (failure shown after " << failedAfter
                                 << " ms, pressed again after " << againAt << " ms)";
    std::printf("[ figures  ] %s: failed after %lld ms, longest stall %lld ms\n", c.name,
                static_cast<long long>(failedAfter), static_cast<long long>(longest));
}

INSTANTIATE_TEST_SUITE_P(EachOperation, PulledCable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CableCase> &i) { return std::string(i.param.name); });

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
