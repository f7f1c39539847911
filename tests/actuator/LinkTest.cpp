// The library against the simulator over a pseudo-terminal.
#include "Actuator.h"
#include "SimProcess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Waits until the simulator reports a register value (e.g. state busy).
bool waitReg(SimProcess &sim, int reg, int value, std::chrono::milliseconds limit = 3000ms)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (sim.Reg(reg) == value)
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Waits until the library asks for the state of a running command: its order
// was answered (on a slow line the answer follows the instrument's start by
// its wire time), and the cable pulled now is pulled during the polling.
bool waitPolled(SimProcess &sim, std::chrono::milliseconds limit = 3000ms)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        // The counter runs since the last "stats reset", so a caller resets it before starting the
        // command; requests counted for an earlier command would end the wait at once.
        if (sim.Stat("busy_requests") > 0)
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

class Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = CreateWrDevice(sim.Pty().c_str(), SimBaud(), 'N', 8, 1);
        ASSERT_GT(h, 0);
        ASSERT_EQ(ConnectDevice(h), 0);
    }
    void TearDown() override
    {
        Disconnect(h);
        DestroyDevice(h);
    }
    // As a member it is started before SetUp and stopped after TearDown, so the terminal outlives
    // the handle that has it open. At scale 0.01 a 20 s command takes 0.2 s.
    SimProcess sim{{"--scale", "0.01"}};
    int32_t h = 0;
};

TEST(ActuatorAbi, ExportsTheLinkFunctions)
{
    void *lib = dlopen(HUMITRO_ACTUATOR_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name :
         {"CreateWrDevice", "ConnectDevice", "Disconnect", "DestroyDevice", "StartTcpSlaveEx", "StopTcpSlave",
          "SendCommands", "ResetCommand", "ResponseState", "ReadDatas", "ReadVcc", "ReadWeight", "ReadFaultCode",
          "ReadVersion", "WriteParams", "CalcValue", "PolyNomialFit", "SetCommandHosts"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Internal C++ names stay hidden.
    EXPECT_EQ(dlsym(lib, "_ZN8actuator9findDeviceEi"), nullptr);
    dlclose(lib);
}

TEST(ActuatorArgs, CreateRefusesBadSettings)
{
    struct Case {
        const char *port;
        int baud;
        char parity;
        int data, stop;
    };
    for (const Case &c :
         {Case{nullptr, 9600, 'N', 8, 1}, Case{"", 9600, 'N', 8, 1}, Case{"ttyS0", 0, 'N', 8, 1},
          Case{"ttyS0", 9600, 'X', 8, 1}, Case{"ttyS0", 9600, 'N', 9, 1}, Case{"ttyS0", 9600, 'N', 8, 3}})
        EXPECT_EQ(CreateWrDevice(c.port, c.baud, c.parity, c.data, c.stop), -4) << c.baud << c.parity << c.data;
    // Lower-case parity is accepted, and the same port may be created twice: creating hands out a
    // handle without opening the port, which is left to ConnectDevice.
    const int32_t a = CreateWrDevice("COM8", 9600, 'e', 8, 1), b = CreateWrDevice("COM8", 9600, 'N', 8, 1);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(DestroyDevice(a), 0);
    EXPECT_EQ(DestroyDevice(a), -4);
    EXPECT_EQ(DestroyDevice(b), 0);
}

TEST(ActuatorArgs, EveryCallRefusesABadHandle)
{
    uint16_t w[4];
    int16_t s;
    const int32_t bad = 987654;
    const std::vector<std::function<int32_t()>> calls = {
        [&] { return ConnectDevice(bad); },
        [&] { return Disconnect(bad); },
        [&] { return DestroyDevice(bad); },
        [&] { return SendCommands(bad, 2, 0, 1, 0); },
        [&] { return ResetCommand(bad); },
        [&] { return ReadDatas(bad, w, 4); },
        [&] { return ReadVcc(bad, w); },
        [&] { return ReadWeight(bad, &s); },
        [&] { return ReadFaultCode(bad, w); },
        [&] { return ReadVersion(bad, w, 2); },
        [&] { return WriteParams(bad, 1, 2, 1, 0, 0); },
        [&] { return StartTcpSlaveEx(bad, 1502, 60, 10, nullptr); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i](), -4) << "call " << i;
}

TEST(ActuatorArgs, MissingPortIsNotOpen)
{
    const int32_t h = CreateWrDevice("humitro-no-such-port", 9600, 'N', 8, 1);
    ASSERT_GT(h, 0);
    // -1 means the port is not open, as against -4 for a bad argument. The handle itself is valid,
    // so the read and the command below also return -1.
    EXPECT_EQ(ConnectDevice(h), -1);
    uint16_t code;
    EXPECT_EQ(ReadFaultCode(h, &code), -1);
    EXPECT_EQ(SendCommands(h, 2, 0, 1, 0), -1);
    DestroyDevice(h);
}

TEST_F(Link, ReadsWhatTheInstrumentReports)
{
    ASSERT_EQ(sim.Send("set live -25"), "ok");
    ASSERT_EQ(sim.Send("fault 16"), "ok");
    uint16_t v[2] = {};
    EXPECT_EQ(ReadVersion(h, v, 2), 2);
    EXPECT_EQ(v[0], 258);
    EXPECT_EQ(v[1], 515);
    EXPECT_EQ(ReadVersion(h, v, 1), 1);
    EXPECT_EQ(ReadVersion(h, v, 0), -4);
    int16_t w = 0;
    EXPECT_EQ(ReadWeight(h, &w), 0);
    EXPECT_EQ(w, -25);
    uint16_t f = 0;
    EXPECT_EQ(ReadFaultCode(h, &f), 0);
    EXPECT_EQ(f, 16);
    EXPECT_EQ(ReadFaultCode(h, nullptr), -4);
}

TEST_F(Link, MeasurementFillsTheDataBlock)
{
    ASSERT_EQ(sim.Send("set raw 4321"), "ok");
    ASSERT_EQ(sim.Send("set weight -7"), "ok");
    const auto t0 = Clock::now();
    ASSERT_EQ(SendCommands(h, 2, 0, 20, 0), 0);
    // 20 s at 0.01 is 0.2 s, and 0.19 allows 10 ms for timing error. There is no upper limit, so a
    // loaded machine does not fail this line.
    EXPECT_GE(secondsSince(t0), 0.19); // 20 s at scale 0.01: it waited for the instrument
    uint16_t d[4] = {};
    EXPECT_EQ(ReadDatas(h, d, 4), 4);
    EXPECT_EQ(d[0], 4321);
    // Registers are unsigned 16-bit words: -7 arrives as 65529, and the cast brings the sign back.
    EXPECT_EQ(int16_t(d[1]), -7);
    // This test does not set these two. They are the values the simulator starts with, so a change
    // of its defaults has to be followed here.
    EXPECT_EQ(d[2], 215);
    EXPECT_EQ(d[3], 450);
    EXPECT_EQ(ReadDatas(h, d, 2), 2);
    EXPECT_EQ(ReadDatas(h, d, 0), -4);
}

TEST_F(Link, CalibrationUpdatesTheTestVoltage)
{
    ASSERT_EQ(sim.Send("set vcc 2750"), "ok");
    ASSERT_EQ(SendCommands(h, 3, 0, 1, 0), 0);
    uint16_t mv = 0;
    EXPECT_EQ(ReadVcc(h, &mv), 0);
    EXPECT_EQ(mv, 2750);
}

TEST_F(Link, CommandsOfTheProgramSucceed)
{
    EXPECT_EQ(SendCommands(h, 5, 12, 2, 0), 0);
    EXPECT_EQ(SendCommands(h, 4, 0, 1, 0), 0);
    for (int cmd = 7; cmd <= 14; ++cmd)
        EXPECT_EQ(SendCommands(h, cmd, 0, 15, 0), 0) << cmd;
    EXPECT_EQ(ResetCommand(h), 0);
    EXPECT_EQ(SendCommands(h, 2, -1, 1, 0), -4);
}

TEST_F(Link, FailedAndRefusedCommands)
{
    ASSERT_EQ(sim.Send("fail 2"), "ok");
    EXPECT_EQ(SendCommands(h, 2, 0, 1, 0), -3);  // instrument reports failure
    EXPECT_EQ(SendCommands(h, 99, 0, 1, 0), -3); // unknown command: exception
    // A command while another runs is refused (busy).
    auto first = std::async(std::launch::async, [&] { return SendCommands(h, 5, 3, 100, 0); });
    // The second command may go out once the first is running; sent sooner it could win the line
    // and get the first refused instead. 100 s at scale 0.01 leaves about 1 s for this. If the
    // assertion fails, the future's destructor still waits for the thread that uses h.
    ASSERT_TRUE(waitReg(sim, 5, 1));
    EXPECT_EQ(SendCommands(h, 4, 0, 1, 0), -3);
    EXPECT_EQ(first.get(), 0);
}

TEST_F(Link, WriteParamsValidatedByTheInstrument)
{
    // The accepted write comes first: the five values land in registers 20 to 24, and register 20
    // then serves to show that the refused writes left it alone.
    EXPECT_EQ(WriteParams(h, 10000, 13000, 100, 5, 1), 0);
    EXPECT_EQ(sim.Reg(20), 10000);
    EXPECT_EQ(sim.Reg(24), 1);
    struct Case {
        int start, stop, step, decay, ask, expected;
    };
    // The first six fit 16-bit registers and are refused by the instrument with -3; a step of
    // 1501, for instance, exceeds the span 12000 - 10500 = 1500. The last two, with -1 and 70000,
    // lie outside 0 to 65535 and give -4.
    for (const Case &c :
         {Case{12000, 10500, 50, 0, 0, -3}, Case{10500, 10500, 50, 0, 0, -3}, Case{10500, 12000, 0, 0, 0, -3},
          Case{10500, 12000, 1501, 0, 0, -3}, Case{10500, 12000, 50, 64, 0, -3}, Case{10500, 12000, 50, 0, 2, -3},
          Case{-1, 12000, 50, 0, 0, -4}, Case{10500, 70000, 50, 0, 0, -4}})
        EXPECT_EQ(WriteParams(h, c.start, c.stop, c.step, c.decay, c.ask), c.expected) << c.start << "," << c.stop;
    EXPECT_EQ(sim.Reg(20), 10000); // refused writes changed nothing
}

TEST_F(Link, ResponseStateGoesToTheLastConnectedInstrument)
{
    EXPECT_EQ(ResponseState(0, 255), 0);
    EXPECT_EQ(sim.Reg(7), 255);
    EXPECT_EQ(ResponseState(0, -1), -4);
}

TEST_F(Link, DisconnectedDeviceIsNotOpen)
{
    EXPECT_EQ(Disconnect(h), 0);
    // The handle outlives the disconnect, so a repeated call returns -1 for a closed port and not
    // -4 for an unknown handle.
    EXPECT_EQ(Disconnect(h), -1);
    uint16_t f;
    EXPECT_EQ(ReadFaultCode(h, &f), -1);
    EXPECT_EQ(ConnectDevice(h), 0); // and it can connect again
    EXPECT_EQ(ReadFaultCode(h, &f), 0);
}

TEST_F(Link, PulledCableMidMeasurementEndsInBoundedTime)
{
    // The fixture's scale would end this 1 s command after 10 ms, before the cable could be
    // pulled, so it runs in real time. The counter reset has to come before the command, because
    // waitPolled relies on it.
    ASSERT_EQ(sim.Send("scale 1"), "ok");
    ASSERT_EQ(sim.Send("stats reset"), "ok");
    const auto t0 = Clock::now();
    auto run = std::async(std::launch::async, [&] { return SendCommands(h, 2, 0, 1, 0); });
    ASSERT_TRUE(waitPolled(sim));
    ASSERT_EQ(sim.Send("silent on"), "ok");
    // Bound: b + 5 s of polling, the last transactions on a slow line longer by their wire time.
    const auto wire = std::chrono::milliseconds(TransactionMs());
    // 1 s carried by the command plus 5 s of polling is 6 s; the limit of 8 s adds 2 s of slack,
    // and six transactions of wire time come on top.
    ASSERT_EQ(run.wait_for(8s + 6 * wire), std::future_status::ready);
    EXPECT_EQ(run.get(), -2);
    EXPECT_GT(secondsSince(t0), 5.5); // it did not give up before its bound
    uint16_t f;
    const auto t1 = Clock::now();
    EXPECT_EQ(ReadFaultCode(h, &f), -2);
    EXPECT_LT(Clock::now() - t1, 1s + 2 * wire);
    // Cable back: the next call works, no stale reply taken for its answer.
    ASSERT_EQ(sim.Send("silent off"), "ok");
    ASSERT_EQ(sim.Send("fault 5"), "ok");
    EXPECT_EQ(ReadFaultCode(h, &f), 0);
    EXPECT_EQ(f, 5);
}

TEST_F(Link, ConcurrentCallersTakeTurnsOnTheLine)
{
    ASSERT_EQ(sim.Send("set live 77"), "ok");
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // Runs for about 0.3 s while three threads make 120 reads on the same handle, so reads and
    // state polls compete for one line.
    auto cmd = std::async(std::launch::async, [&] { return SendCommands(h, 2, 0, 30, 0); });
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                int16_t w = 0;
                // A wrong weight counts as well as an error code: it would mean that a thread took
                // an answer meant for another caller.
                if (ReadWeight(h, &w) != 0 || w != 77)
                    ++bad;
            }
        });
    // Joined before bad is read and before the vector goes: destroying a std::thread that is still
    // joinable ends the program.
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(cmd.get(), 0);
    EXPECT_EQ(bad.load(), 0);
}

TEST(ActuatorNoInstrument, ConnectGivesNoAnswerWithinItsTimeOut)
{
    // A silent simulator, and a bare terminal nobody reads.
    SimProcess silent{{"--silent"}};
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    for (const std::string &port : {silent.Pty(), std::string(ptsname(master))}) {
        const int32_t h = CreateWrDevice(port.c_str(), 9600, 'N', 8, 1);
        const auto t0 = Clock::now();
        EXPECT_EQ(ConnectDevice(h), -2) << port;
        EXPECT_LT(secondsSince(t0), 1.6) << port;
        uint16_t v[2];
        // Still -2 and not -1: a connect that got no answer leaves the port open, so the read goes
        // out and times out in turn.
        EXPECT_EQ(ReadVersion(h, v, 2), -2);
        DestroyDevice(h);
    }
    close(master);
}

TEST(ActuatorDevices, SeveralInstrumentsAtOnce)
{
    SimProcess a{{"--raw", "111", "--scale", "0.01"}}, b{{"--raw", "222", "--scale", "0.01"}};
    const int32_t ha = CreateWrDevice(a.Pty().c_str(), SimBaud(), 'N', 8, 1);
    const int32_t hb = CreateWrDevice(b.Pty().c_str(), SimBaud(), 'N', 8, 1);
    ASSERT_EQ(ConnectDevice(ha), 0);
    ASSERT_EQ(ConnectDevice(hb), 0);
    auto ra = std::async(std::launch::async, [&] { return SendCommands(ha, 2, 0, 10, 0); });
    EXPECT_EQ(SendCommands(hb, 2, 0, 10, 0), 0);
    EXPECT_EQ(ra.get(), 0);
    uint16_t da[4], db[4];
    EXPECT_EQ(ReadDatas(ha, da, 4), 4);
    EXPECT_EQ(ReadDatas(hb, db, 4), 4);
    EXPECT_EQ(da[0], 111);
    EXPECT_EQ(db[0], 222);
    DestroyDevice(ha); // destroying without disconnecting releases the port too
    DestroyDevice(hb);
}

// An fd_set has room for descriptors below FD_SETSIZE, and setting a higher one is undefined
// behaviour, so the library must refuse such a port. The simulator is started first, while low
// descriptors are still free.
TEST(ActuatorDevices, PortPastTheSelectLimitIsNotOpenedNotFatal)
{
    SimProcess sim{{"--scale", "0.01"}};
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // Without privileges the soft limit cannot go above the hard one, so a lower hard limit makes
    // the case unreachable. The 16 spare descriptors leave room for the port above FD_SETSIZE.
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < rlim_t(FD_SETSIZE) + 16)
        GTEST_SKIP() << "descriptor limit too low to reach FD_SETSIZE";
    rlimit raised = old;
    raised.rlim_cur = std::max<rlim_t>(old.rlim_cur, FD_SETSIZE + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    // Every descriptor below FD_SETSIZE taken: the port opens above it.
    std::vector<int> filler;
    // open returns the lowest free descriptor, so receiving FD_SETSIZE - 1 means everything below
    // is taken. With an FD_SETSIZE of 1024 the loop stops at 1023.
    for (int fd = 0; fd < FD_SETSIZE - 1 && filler.size() < FD_SETSIZE;) {
        fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        filler.push_back(fd);
    }
    const int32_t h = CreateWrDevice(sim.Pty().c_str(), SimBaud(), 'N', 8, 1);
    EXPECT_EQ(ConnectDevice(h), -1);
    uint16_t v[2];
    EXPECT_EQ(ReadVersion(h, v, 2), -1);
    for (int fd : filler)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(ConnectDevice(h), 0); // room again below the limit
    EXPECT_EQ(ReadVersion(h, v, 2), 2);
    DestroyDevice(h);
}

} // namespace
