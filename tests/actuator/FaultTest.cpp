// The sampling-system server under faults: a pulled cable, a PLC that resets
// during a long measurement, restarts of the server while a command runs,
// lingering connections, a busy instrument and a result the program could not
// compute. What the PLC reads back must always be the truth.
#include "EventRecorder.h"

#include <modbus.h>

#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Regs = std::array<uint16_t, 17>;

constexpr uint16_t kFaultComm = 0xFFFF, kFaultBusy = 0xFFFE, kFaultNoResult = 0xFFFD;

using ServerFault = Server;

// Waits until register r reads value (through a fresh read each time).
bool waitReg(PlcClient &plc, int r, int value, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (plc.reg(r) == value)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The last event with this code, or an empty record.
Record lastEvent(uint16_t code)
{
    std::lock_guard lk(recorder.mu);
    for (auto it = recorder.events.rbegin(); it != recorder.events.rend(); ++it)
        if ((*it)[0] == code)
            return *it;
    return {};
}

TEST_F(ServerFault, PulledCableWhileIdleShowsAndClears)
{
    PlcClient plc(port);
    ASSERT_EQ(sim.Send("silent on"), "ok");
    ASSERT_TRUE(waitReg(plc, 9, kFaultComm, 5000ms));
    EXPECT_EQ(plc.reg(0), 100);
    EXPECT_EQ(lastEvent(100)[9], kFaultComm);
    ASSERT_EQ(sim.Send("silent off"), "ok");
    ASSERT_TRUE(waitReg(plc, 9, 0, 5000ms));
    EXPECT_EQ(plc.reg(0), 100);
    EXPECT_EQ(lastEvent(100)[9], 0);
}

TEST_F(ServerFault, PulledCableDuringAMeasurementFailsIt)
{
    ASSERT_EQ(sim.Send("scale 1"), "ok");
    PlcClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 1), 0);
    const auto end = Clock::now() + 500ms;
    while (sim.Reg(5) != 1 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(sim.Reg(5), 1); // the instrument measures
    ASSERT_EQ(sim.Send("silent on"), "ok");
    Regs r;
    ASSERT_TRUE(plc.waitDone(1, r, 9000)); // the instrument's 1 s + the link's 5 s
    EXPECT_EQ(r[14], 3);
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[9], kFaultComm);
    EXPECT_EQ(lastEvent(255)[9], kFaultComm);
}

TEST_F(ServerFault, StartOnTheSamePortKeepsTheRunningMeasurement)
{
    PlcClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 50), 0);
    ASSERT_EQ(plc.reg(14), 1);
    const auto t0 = Clock::now();
    ASSERT_EQ(StartTcpSlaveEx(h, port, 60, 10, &onEvent), 0);
    EXPECT_LT(Clock::now() - t0, 100ms); // nothing stopped, nothing waited for
    Regs r;
    ASSERT_TRUE(plc.waitDone(1, r)); // the same connection
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(int16_t(r[3]), -1200); // the program's result for 12000
}

TEST_F(ServerFault, StartOnAnotherPortWaitsForTheRunningCommand)
{
    PlcClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 50), 0); // 0.5 s
    const int other = FreeTcpPort();
    ASSERT_EQ(StartTcpSlaveEx(h, other, 60, 10, &onEvent), 0);
    // The measurement ended before the switch, and its result is kept.
    const auto codes = recorder.codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.back(), 4);
    EXPECT_EQ(rawConnect(port), -1);
    PlcClient moved(other);
    Regs r;
    ASSERT_TRUE(moved.read(r));
    EXPECT_EQ(r[13], 1);
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(int16_t(r[3]), -1200);
}

TEST_F(ServerFault, PlcResetEndsALongMeasurement)
{
    PlcClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 600), 0); // the longest: 6 s at scale 0.01
    ASSERT_EQ(plc.reg(14), 1);
    const auto t0 = Clock::now();
    ASSERT_EQ(plc.write(10, {254, 0, 2}), 0); // accepted while the measurement runs
    Regs r;
    ASSERT_TRUE(plc.waitDone(2, r));
    EXPECT_LT(Clock::now() - t0, 2s);
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(r[0], 254);
    EXPECT_EQ(recorder.codes(), (std::vector<uint16_t>{255, 254}));
    // The instrument is free again at once.
    ASSERT_EQ(plc.order(2, 4, 3, 10), 0);
    ASSERT_TRUE(plc.waitDone(3, r));
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(r[0], 4);
}

TEST_F(ServerFault, MeasuringTimeIsBounded)
{
    PlcClient plc(port);
    EXPECT_EQ(plc.writeOne(16, 601), EMBXILVAL);
    EXPECT_EQ(plc.write(16, {65535}), EMBXILVAL);
    EXPECT_EQ(plc.writeOne(16, 600), 0);
    EXPECT_EQ(plc.reg(16), 600);
    EXPECT_EQ(plc.writeOne(16, 0), 0);
}

TEST_F(ServerFault, FullSlotsGiveWayToANewConnection)
{
    std::vector<std::unique_ptr<PlcClient>> lingering;
    for (int i = 0; i < 10; ++i) {
        lingering.push_back(std::make_unique<PlcClient>(port));
        ASSERT_GE(lingering.back()->reg(0), 0);
    }
    PlcClient restarted(port);
    EXPECT_GE(restarted.reg(0), 0);
    EXPECT_EQ(lingering.front()->reg(0), -1); // the one idle the longest went
    EXPECT_GE(lingering.back()->reg(0), 0);
}

TEST_F(ServerFault, ResultTheProgramCouldNotComputeFailsTheMeasurement)
{
    {
        std::lock_guard lk(recorder.mu);
        recorder.noResult = true;
    }
    PlcClient plc(port);
    ASSERT_EQ(plc.order(2, 9, 1, 10), 0);
    Regs r;
    ASSERT_TRUE(plc.waitDone(1, r));
    EXPECT_EQ(r[14], 3);
    EXPECT_EQ(r[9], kFaultNoResult);
    EXPECT_EQ(r[0], 4); // the program still saw the measurement end
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(lastEvent(4)[9], 0); // with the instrument's own fault code
}

TEST_F(ServerFault, BusyInstrumentIsReportedAsBusy)
{
    std::thread manual([&] { EXPECT_EQ(SendCommands(h, 2, 0, 100, 0), 0); }); // 1 s
    std::this_thread::sleep_for(100ms);
    PlcClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 10), 0);
    Regs r;
    ASSERT_TRUE(plc.waitDone(1, r));
    manual.join();
    EXPECT_EQ(r[14], 3);
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[9], kFaultBusy);
}

// A command nobody waits for any more is ended on the instrument.
TEST(ActuatorGiveUp, TimedOutCommandResetsTheInstrument)
{
    SimProcess sim{{"--scale", "100"}}; // a 1 s command takes 100 s
    const int32_t h = CreateWrDevice(sim.Pty().c_str(), 115200, 'N', 8, 1);
    ASSERT_EQ(ConnectDevice(h), 0);
    EXPECT_EQ(SendCommands(h, 2, 0, 1, 0), -2); // given up after 1 + 5 s
    EXPECT_EQ(sim.Reg(0), 100);
    DestroyDevice(h);
}

} // namespace
