// The service pages through the real window, the real instrument library and
// the simulator: what the operator is told must agree with what the
// instrument's registers hold.
#include "FreePort.h"
#include "Global.h"
#include "Maintenance.h"
#include "ManualModeWindow.h"
#include "ModalSeam.h"
#include "Operations.h"
#include "Program.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "WindowHelpers.h"
#include "log4me.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>

// Failures print the text, not its UTF-16 units.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

class ServicePages : public ManualModeWindow {
protected:
    void SetUp() override
    {
        StartInManualMode({"--scale", "0.01"}, [] { Time1 = 1; });
    }

    QString Maintain() const { return Ctl<QLabel>(QStringLiteral("lblMaintain"))->text(); }
    bool Busy(OpKind kind) const { return w->program().operations().Busy(kind); }
    bool ActuatorKeysEnabled() const
    {
        for (const ActuatorKey &k : kActuatorKeys)
            if (!Ctl<QAbstractButton>(QLatin1String(k.name))->isEnabled())
                return false;
        return true;
    }
    std::array<int, 5> ParamRegs()
    {
        std::array<int, 5> r{};
        for (int i = 0; i < 5; ++i)
            r[size_t(i)] = sim.Reg(20 + i);
        return r;
    }
    void SetParams(const char *start, const char *stop, const char *step, const char *decay, int ask)
    {
        Ctl<QLineEdit>(QStringLiteral("edtStartFreq"))->setText(QLatin1String(start));
        Ctl<QLineEdit>(QStringLiteral("edtStopFreq"))->setText(QLatin1String(stop));
        Ctl<QLineEdit>(QStringLiteral("edtStep"))->setText(QLatin1String(step));
        Ctl<QLineEdit>(QStringLiteral("edtDecay"))->setText(QLatin1String(decay));
        Ctl<QListWidget>(QStringLiteral("lbASK"))->setCurrentRow(ask);
    }
};

TEST_F(ServicePages, ParametersReachTheInstrumentAndRefusedOnesChangeNothing)
{
    w->btnTestClick(6);
    SetParams("1200", "5400", "40", "17", 1);
    ASSERT_TRUE(Press(w.get(), "btnSetting"));
    // The page's keys, its back key included, wait for the instrument's answer.
    for (const char *key : {"btnSetting", "sBitBtn9"})
        EXPECT_FALSE(Ctl<QAbstractButton>(QLatin1String(key))->isEnabled()) << key;
    ASSERT_TRUE(WaitCalls());
    for (const char *key : {"btnSetting", "sBitBtn9"})
        EXPECT_TRUE(Ctl<QAbstractButton>(QLatin1String(key))->isEnabled()) << key;
    EXPECT_EQ(boxes, QStringList{QStringLiteral("保存对话框: 提示：水分仪系统参数保存成功！")});
    boxes.clear();
    const std::array<int, 5> sent{1200, 5400, 40, 17, 1};
    EXPECT_EQ(ParamRegs(), sent);

    struct Refused {
        const char *start, *stop, *step, *decay;
        int ask;
    };
    const Refused rows[] = {
        {"5000", "1000", "10", "3", 0},   // start above stop
        {"1000", "1000", "10", "3", 0},   // start equal to stop
        {"0", "1000", "10", "3", 0},      // start below 1
        {"1000", "2000", "0", "3", 1},    // step 0
        {"1000", "2000", "1001", "3", 1}, // step beyond the range
        {"1000", "2000", "10", "64", 0},  // decay out of 0..63
    };
    for (const Refused &r : rows) {
        SCOPED_TRACE(std::string(r.start) + " " + r.stop + " " + r.step + " " + r.decay);
        SetParams(r.start, r.stop, r.step, r.decay, r.ask);
        ASSERT_TRUE(Press(w.get(), "btnSetting"));
        ASSERT_TRUE(WaitCalls());
        EXPECT_EQ(boxes, QStringList{QStringLiteral("对话框: 提示：向水分仪下发参数失败，请检查后重新下发！")});
        boxes.clear();
        EXPECT_EQ(ParamRegs(), sent);
        EXPECT_EQ(ConfigRec.StartFreq, 1200.0);
        EXPECT_EQ(ConfigRec.StopFreq, 5400.0);
    }

    // A field that is no integer is named and nothing is sent.
    SetParams("12a", "3000", "10", "3", 0);
    ASSERT_TRUE(Press(w.get(), "btnSetting"));
    ASSERT_TRUE(WaitCalls());
    EXPECT_EQ(boxes, QStringList{QStringLiteral("错误对话框: 提示：起始频率 [12a] 不是整数，参数未下发！")});
    boxes.clear();
    EXPECT_EQ(ParamRegs(), sent);
}

TEST_F(ServicePages, EachActuatorKeySendsItsCommandAndReportsIt)
{
    w->sBitBtn15Click();
    ASSERT_EQ(w->currentPage()->objectName(), QStringLiteral("tsMaintain"));
    struct Row {
        int tag, command;
        const char16_t *caption;
    };
    const Row rows[] = {
        {1, 7, u"上阀门开"},  {2, 8, u"上阀门关"},  {3, 9, u"下阀门开"}, {4, 10, u"下阀门关"},
        {5, 11, u"双阀门开"}, {6, 12, u"双阀门关"}, {7, 13, u"振动开"},  {8, 14, u"振动关"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tag);
        ASSERT_TRUE(Press(w.get(), ActuatorKeyOf(r.tag)->name));
        ASSERT_TRUE(Busy(OpKind::Actuator));
        EXPECT_FALSE(ActuatorKeysEnabled());
        ASSERT_TRUE(WaitFor([&] { return !Busy(OpKind::Actuator) && ActuatorKeysEnabled(); }, 10000));
        EXPECT_EQ(sim.Reg(0), r.command);
        EXPECT_EQ(Maintain(), QStringLiteral("提示：执行水分仪 [%1] 操作成功！").arg(QString::fromUtf16(r.caption)));
    }
}

// The command waits on a worker: the screen keeps serving events until the
// library gives up, then the failure is shown and the keys come back.
TEST_F(ServicePages, SilentInstrumentFailsAnActuatorKeyWithTheScreenLive)
{
    w->sBitBtn15Click();
    ASSERT_EQ(sim.Send("silent on"), "ok");
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Press(w.get(), "sBitBtn19"));
    ASSERT_TRUE(Busy(OpKind::Actuator));
    const QString failed = QStringLiteral("提示：执行水分仪 [上阀门开] 操作失败！");
    // 15 s for the command, 5 s of the library's grace, and a margin.
    const bool shown = WaitFor([&] { return Maintain() == failed; }, 25000);
    const qint64 elapsed = clock.elapsed();
    ASSERT_EQ(sim.Send("silent off"), "ok");
    ASSERT_TRUE(shown) << Maintain().toStdString();
    // At least a quarter of the 50 ms ticks were served while the command waited.
    EXPECT_GE(ticks, int(elapsed / 50 / 4)) << elapsed << " ms";
    EXPECT_TRUE(WaitFor([&] { return !Busy(OpKind::Actuator) && ActuatorKeysEnabled(); }, 25000));
}

TEST_F(ServicePages, SystemResetAnswersTheInstrumentAndTellsTheOperator)
{
    w->ShowPage("tsSystem");
    ASSERT_TRUE(Press(w.get(), "btnReset"));
    ASSERT_TRUE(Busy(OpKind::SystemReset));
    ASSERT_TRUE(WaitFor([&] { return !Busy(OpKind::SystemReset); }, 10000));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("对话框: 提示：执行水分仪复位操作成功！")});
    boxes.clear();
    EXPECT_EQ(sim.Reg(0), 4);
    EXPECT_EQ(sim.Reg(2), 1); // Time1 seconds
    EXPECT_EQ(sim.Reg(7), 255);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
