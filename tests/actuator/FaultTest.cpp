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
bool waitReg(RegisterClient &plc, int r, int value, std::chrono::milliseconds limit)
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
    RegisterClient plc(port);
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
    ASSERT_EQ(sim.Send("stats reset"), "ok");
    RegisterClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 1), 0);
    // The instrument measures and the library polls it (on a slow line the
    // answer to the order follows the start by its wire time).
    const auto end = Clock::now() + 500ms;
    while (sim.Stat("busy_requests") < 1 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(sim.Reg(5), 1);
    ASSERT_GE(sim.Stat("busy_requests"), 1);
    ASSERT_EQ(sim.Send("silent on"), "ok");
    Regs r;
    // The instrument's 1 s + the link's 5 s, the last transactions longer by their wire time.
    ASSERT_TRUE(plc.waitDone(1, r, 9000 + 6 * TransactionMs()));
    EXPECT_EQ(r[14], 3);
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[9], kFaultComm);
    EXPECT_EQ(lastEvent(255)[9], kFaultComm);
}

TEST_F(ServerFault, StartOnTheSamePortKeepsTheRunningMeasurement)
{
    RegisterClient plc(port);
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
    RegisterClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 50), 0); // 0.5 s
    const int other = FreeTcpPort();
    ASSERT_EQ(StartTcpSlaveEx(h, other, 60, 10, &onEvent), 0);
    // The measurement ended before the switch, and its result is kept.
    const auto codes = recorder.codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.back(), 4);
    EXPECT_EQ(rawConnect(port), -1);
    RegisterClient moved(other);
    Regs r;
    ASSERT_TRUE(moved.read(r));
    EXPECT_EQ(r[13], 1);
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(int16_t(r[3]), -1200);
}

TEST_F(ServerFault, PlcResetEndsALongMeasurement)
{
    RegisterClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 600), 0); // the longest: 6 s at scale 0.01
    ASSERT_EQ(plc.reg(14), 1);
    ASSERT_TRUE(waitReg(plc, 0, 5, 1000ms)); // the measurement has started
    const auto t0 = Clock::now();
    ASSERT_EQ(plc.write(10, {254, 0, 2}), 0); // accepted while the measurement runs
    Regs r;
    ASSERT_TRUE(plc.waitDone(2, r));
    EXPECT_LT(Clock::now() - t0, 2s);
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(r[0], 254);
    EXPECT_EQ(recorder.codes(), (std::vector<uint16_t>{5, 255, 254}));
    EXPECT_EQ(r[9], 0xFFFC); // why the measurement ended stays after the reset
    // The instrument is free again at once.
    ASSERT_EQ(plc.order(2, 4, 3, 10), 0);
    ASSERT_TRUE(plc.waitDone(3, r));
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(r[0], 4);
}

TEST_F(ServerFault, MeasuringTimeIsBounded)
{
    RegisterClient plc(port);
    EXPECT_EQ(plc.writeOne(16, 601), EMBXILVAL);
    EXPECT_EQ(plc.write(16, {65535}), EMBXILVAL);
    EXPECT_EQ(plc.writeOne(16, 600), 0);
    EXPECT_EQ(plc.reg(16), 600);
    EXPECT_EQ(plc.writeOne(16, 0), 0);
}

TEST_F(ServerFault, FullSlotsGiveWayToANewConnection)
{
    std::vector<std::unique_ptr<RegisterClient>> lingering;
    for (int i = 0; i < 10; ++i) {
        lingering.push_back(std::make_unique<RegisterClient>(port));
        ASSERT_GE(lingering.back()->reg(0), 0);
    }
    RegisterClient restarted(port);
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
    RegisterClient plc(port);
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
    RegisterClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 10), 0);
    Regs r;
    ASSERT_TRUE(plc.waitDone(1, r));
    manual.join();
    EXPECT_EQ(r[14], 3);
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[9], kFaultBusy);
}

// Status 2 only for a moisture from an unflagged reading above 0; every
// status 3 names its reason in register 9, the instrument's code first.
TEST_F(ServerFault, EveryMeasurementEndsWithItsStatusAndReason)
{
    struct Case {
        const char *what;
        std::vector<std::string> sim; // simulator lines before the measurement
        uint16_t status, reason, lastEvent;
    };
    const std::vector<Case> cases = {
        {"good reading", {}, 2, 0, 4},
        {"hopper empty", {"fault 16"}, 3, 16, 4},
        {"valve fault", {"fault 5"}, 3, 5, 4},
        {"fault 32", {"fault 32"}, 3, 32, 4},
        {"reading 0", {"set raw 0"}, 3, kFaultNoResult, 4},
        {"reading 0 and a fault", {"set raw 0", "fault 16"}, 3, 16, 4},
        {"failed without a code", {"fail 2"}, 3, 0xFFF9, 255},
        {"failed with a code", {"fail 2", "fault 8"}, 3, 8, 255},
    };
    RegisterClient plc(port);
    uint16_t seq = 0;
    for (const Case &c : cases) {
        for (const char *reset : {"fault 0", "fail 0", "set raw 12000"})
            ASSERT_EQ(sim.Send(reset), "ok");
        for (const std::string &line : c.sim)
            ASSERT_EQ(sim.Send(line), "ok") << c.what;
        resetRecorder();
        ASSERT_EQ(plc.order(2, 4, ++seq, 10), 0) << c.what;
        Regs r;
        ASSERT_TRUE(plc.waitDone(seq, r)) << c.what;
        EXPECT_EQ(r[14], c.status) << c.what;
        EXPECT_EQ(r[9], c.reason) << c.what;
        EXPECT_EQ(r[0], c.lastEvent) << c.what;
        if (c.status == 2) {
            EXPECT_EQ(int16_t(r[3]), -1200) << c.what;
        }
        const auto codes = recorder.codes();
        ASSERT_FALSE(codes.empty()) << c.what;
        EXPECT_EQ(codes.front(), 5) << c.what;
    }
}

// Register 0 reads 5 for the whole measuring time, with the grain and the
// instrument's fault code beside it.
TEST_F(ServerFault, MeasurementStartedIsReadableWhileTheInstrumentMeasures)
{
    ASSERT_EQ(sim.Send("fault 32"), "ok");
    RegisterClient plc(port);
    ASSERT_EQ(plc.order(2, 3, 1, 60), 0); // 60 s at scale 0.01: 0.6 s
    ASSERT_TRUE(waitReg(plc, 0, 5, 500ms));
    int polls = 0;
    Regs r;
    while (plc.read(r) && r[14] == 1) {
        EXPECT_EQ(r[0], 5);
        EXPECT_EQ(r[1], 3);
        EXPECT_EQ(r[9], 32);
        ++polls;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(polls, 5);
    ASSERT_TRUE(plc.waitDone(1, r));
    EXPECT_EQ(r[0], 4);
}

// No answer within the measuring time + 5 s: failed, with the time-out as reason.
TEST_F(ServerFault, MeasurementThatNeverEndsTimesOut)
{
    ASSERT_EQ(sim.Send("scale 100"), "ok"); // a 1 s measurement takes 100 s
    RegisterClient plc(port);
    ASSERT_EQ(plc.order(2, 4, 1, 1), 0);
    Regs r;
    ASSERT_TRUE(plc.waitDone(1, r, 9000 + 6 * TransactionMs()));
    EXPECT_EQ(r[14], 3);
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[9], 0xFFFA);
    EXPECT_EQ(lastEvent(255)[9], 0); // the event carries the code read after it
}

// A command nobody waits for any more is ended on the instrument.
TEST(ActuatorGiveUp, TimedOutCommandResetsTheInstrument)
{
    SimProcess sim{{"--scale", "100"}}; // a 1 s command takes 100 s
    const int32_t h = CreateWrDevice(sim.Pty().c_str(), SimBaud(), 'N', 8, 1);
    ASSERT_EQ(ConnectDevice(h), 0);
    EXPECT_EQ(SendCommands(h, 2, 0, 1, 0), -2); // given up after 1 + 5 s
    EXPECT_EQ(sim.Reg(0), 100);
    DestroyDevice(h);
}

} // namespace
