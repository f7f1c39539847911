// The sampling-system server: a libmodbus TCP client plays the PLC, the
// simulator plays the instrument, a test callback plays the program.
#include "Actuator.h"
#include "EventRecorder.h"
#include "RegisterClient.h"
#include "SimProcess.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Regs = std::array<uint16_t, 17>;

int threadCount()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST_F(Server, GrainChangeThenMeasurement)
{
    RegisterClient plc(port);
    ASSERT_TRUE(plc.connected());
    ASSERT_EQ(sim.Send("set raw 2345"), "ok");
    Regs r;
    ASSERT_EQ(plc.order(1, 7, 1), 0);
    ASSERT_TRUE(plc.waitDone(1, r));
    EXPECT_EQ(r[14], 2);
    auto ev = recorder.waitFor(2);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0][0], 1);
    EXPECT_EQ(ev[0][1], 7);
    EXPECT_EQ(ev[1][0], 2);
    EXPECT_EQ(ev[1][1], 7);

    ASSERT_EQ(plc.order(2, 0, 2, 20), 0); // 0: the grain changed to last
    ASSERT_TRUE(plc.waitDone(2, r));
    EXPECT_EQ(r[14], 2);
    ev = recorder.waitFor(5);
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[2][0], 5); // measurement started, with the grain and the fault code
    EXPECT_EQ(ev[2][1], 7);
    EXPECT_EQ(ev[2][9], 0);
    EXPECT_EQ(ev[3][0], 3);
    EXPECT_EQ(ev[3][1], 7);
    EXPECT_EQ(ev[3][3], 2345); // raw reading in word 3
    EXPECT_EQ(ev[4][0], 4);
    EXPECT_EQ(int16_t(ev[4][3]), -234); // the program's write-back survives into event 4
    EXPECT_EQ(ev[4][9], 0);
    // Registers 0..9: the record as the program left it.
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[1], 7);
    EXPECT_EQ(int16_t(r[3]), -234);
    EXPECT_EQ(r[4], 2345);
    EXPECT_EQ(r[5], 215);
    EXPECT_EQ(r[6], 450);
    EXPECT_EQ(r[7], 1500);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[8], 0);
}

TEST_F(Server, ResetFailureAndRejection)
{
    RegisterClient plc(port);
    Regs r;
    ASSERT_EQ(plc.order(254, 0, 1), 0);
    ASSERT_TRUE(plc.waitDone(1, r));
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(r[0], 254);

    ASSERT_EQ(sim.Send("fail 2"), "ok");
    ASSERT_EQ(sim.Send("fault 16"), "ok");
    ASSERT_EQ(plc.order(2, 3, 2), 0);
    ASSERT_TRUE(plc.waitDone(2, r));
    EXPECT_EQ(r[14], 3);
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[9], 16);

    ASSERT_EQ(plc.order(9, 0, 3), 0); // unknown command: rejected, no event
    ASSERT_TRUE(plc.waitDone(3, r));
    EXPECT_EQ(r[14], 4);
    const auto ev = recorder.waitFor(3);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0][0], 254);
    EXPECT_EQ(ev[1][0], 5);
    EXPECT_EQ(ev[2][0], 255);
    EXPECT_EQ(ev[2][9], 16);
    const auto codes = recorder.codes();
    EXPECT_EQ(std::count_if(codes.begin(), codes.end(), [](uint16_t c) { return c != 100; }), 3);
}

TEST_F(Server, BusyAndAddressExceptions)
{
    RegisterClient plc(port);
    ASSERT_EQ(plc.order(2, 5, 1, 100), 0); // 1 s at scale 0.01
    EXPECT_EQ(plc.reg(14), 1);
    EXPECT_EQ(plc.write(10, {1, 4, 2}), EMBXSBUSY);
    EXPECT_EQ(plc.writeOne(12, 9), EMBXSBUSY);
    EXPECT_EQ(plc.reg(12), 1);          // changed nothing
    EXPECT_EQ(plc.writeOne(16, 30), 0); // the time is not part of a running command
    // Reads are answered while the instrument measures.
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        EXPECT_GE(plc.reg(15), 0);
        EXPECT_LT(Clock::now() - t0, 100ms);
    }
    struct Case {
        int addr;
        std::vector<uint16_t> values;
    };
    for (const Case &c :
         {Case{0, {1}}, Case{13, {1}}, Case{14, {1, 1}}, Case{9, {1, 2}}, Case{12, {1, 2}}, Case{16, {1, 2}}})
        EXPECT_EQ(plc.write(c.addr, c.values), EMBXILADD) << c.addr;
    EXPECT_EQ(plc.writeOne(3, 1), EMBXILADD);
    Regs r;
    ASSERT_TRUE(plc.waitDone(1, r));
    EXPECT_EQ(r[14], 2);
}

TEST_F(Server, RequestsCheckedAgainstTheMap)
{
    const int fd = rawConnect(port);
    ASSERT_GE(fd, 0);
    struct Case {
        const char *what;
        std::vector<uint8_t> pdu;
        std::vector<uint8_t> reply;
    };
    const std::vector<Case> cases = {
        {"read past the map", {3, 0, 15, 0, 3}, {0x83, 2}},
        {"read 0 registers", {3, 0, 0, 0, 0}, {0x83, 3}},
        {"read 126 registers", {3, 0, 0, 0, 126}, {0x83, 3}},
        {"read with a trailing byte", {3, 0, 0, 0, 1, 0}, {0x83, 3}},
        {"read truncated pdu", {3, 0, 0}, {0x83, 3}},
        {"write byte count mismatch", {16, 0, 10, 0, 2, 3, 0, 1, 0, 2}, {0x90, 3}},
        {"write count 0", {16, 0, 10, 0, 0, 0}, {0x90, 3}},
        {"write past the map", {16, 0, 16, 0, 2, 4, 0, 1, 0, 2}, {0x90, 2}},
        {"single write far away", {6, 0xFF, 0xFF, 0, 1}, {0x86, 2}},
        {"report slave id", {0x11}, {0x91, 1}},
        {"read exception status", {0x07}, {0x87, 1}},
        {"read input registers", {4, 0, 0, 0, 1}, {0x84, 1}},
        {"write coil", {5, 0, 0, 0xFF, 0}, {0x85, 1}},
        {"function 0x80", {0x80, 1, 2}, {0x80, 1}},
        {"read alive", {3, 0, 15, 0, 1}, {3, 2}},
    };
    uint16_t tid = 100;
    for (const Case &c : cases) {
        const auto reply = rawTransact(fd, mbap(c.pdu, ++tid));
        ASSERT_GE(reply.size(), 9u) << c.what;
        EXPECT_EQ(reply[0] << 8 | reply[1], tid) << c.what;
        EXPECT_EQ(reply[2] << 8 | reply[3], 0) << c.what;
        EXPECT_EQ(size_t(reply[4] << 8 | reply[5]), reply.size() - 6) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 7, reply.begin() + 9), c.reply) << c.what;
    }
    close(fd);
    // Frames that cannot be Modbus TCP end the connection.
    for (const auto &bad : {mbap({3, 0, 0, 0, 1}, 1, 5), std::vector<uint8_t>{0, 1, 0, 0, 0, 1, 1},
                            std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 1}}) {
        const int f = rawConnect(port);
        EXPECT_TRUE(rawTransact(f, bad, 300).empty());
        EXPECT_TRUE(closedByPeer(f, 1000));
        close(f);
    }
}

TEST_F(Server, FaultPollSendsEvent100)
{
    ASSERT_EQ(sim.Send("fault 32"), "ok");
    const auto ev = recorder.waitFor(1, 4000ms);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0][0], 100);
    EXPECT_EQ(ev[0][9], 32);
    // The registers follow once the callback has returned.
    RegisterClient plc(port);
    const auto end = Clock::now() + 2s;
    while (plc.reg(0) != 100 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(plc.reg(0), 100);
    EXPECT_EQ(plc.reg(9), 32);
}

TEST_F(Server, AliveCounterRuns)
{
    RegisterClient plc(port);
    const int a = plc.reg(15);
    const auto end = Clock::now() + 3s;
    while (plc.reg(15) == a && Clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_GT(plc.reg(15), a);
}

TEST_F(Server, HalfFrameDoesNotStallOthers)
{
    const int slow = rawConnect(port);
    ASSERT_EQ(send(slow, "\x00\x01\x00", 3, MSG_NOSIGNAL), 3);
    RegisterClient plc(port);
    for (int i = 0; i < 10; ++i) {
        const auto t0 = Clock::now();
        EXPECT_GE(plc.reg(0), 0);
        EXPECT_LT(Clock::now() - t0, 100ms);
    }
    close(slow);
}

TEST_F(Server, ClientLimitAndIdleClose)
{
    ASSERT_EQ(StartTcpSlaveEx(h, port, 1, 2, &onEvent), 0); // the same port: new limits, same server
    RegisterClient a(port), b(port);
    ASSERT_GE(b.reg(0), 0);
    std::this_thread::sleep_for(100ms);
    ASSERT_GE(a.reg(0), 0); // b is now the one idle the longest
    RegisterClient c(port); // over the limit: takes b's place
    EXPECT_GE(c.reg(0), 0);
    EXPECT_EQ(b.reg(0), -1);
    EXPECT_GE(a.reg(0), 0);
    // a stays busy, c goes idle and is closed after 1 s.
    const auto end = Clock::now() + 1800ms;
    while (Clock::now() < end) {
        EXPECT_GE(a.reg(0), 0);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(c.reg(0), -1);
    EXPECT_GE(a.reg(0), 0);
}

TEST_F(Server, StopAndRestartOnTheSamePort)
{
    RegisterClient plc(port);
    ASSERT_GE(plc.reg(0), 0);
    ASSERT_EQ(StopTcpSlave(), 0);
    const int before = threadCount();
    EXPECT_LT(rawConnect(port), 0);                           // refused: nothing listens
    ASSERT_EQ(StartTcpSlaveEx(h, port, 60, 10, &onEvent), 0); // port free at once
    EXPECT_EQ(threadCount(), before + 2);
    RegisterClient again(port);
    EXPECT_GE(again.reg(0), 0);
    ASSERT_EQ(StopTcpSlave(), 0);
    EXPECT_EQ(threadCount(), before); // no thread left behind
    EXPECT_EQ(StopTcpSlave(), 0);
    ASSERT_EQ(StartTcpSlaveEx(h, port, 60, 10, &onEvent), 0);
}

TEST_F(Server, StopDuringACommandIsPromptAndResetsTheInstrument)
{
    RegisterClient plc(port);
    ASSERT_EQ(plc.order(2, 1, 1, 600), 0); // 6 s at scale 0.01
    ASSERT_EQ(plc.reg(14), 1);
    // Stopped once the instrument really measures (before that nothing reached it).
    const auto busyBy = Clock::now() + 1s;
    while (sim.Reg(5) != 1 && Clock::now() < busyBy)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(sim.Reg(5), 1);
    const auto t0 = Clock::now();
    ASSERT_EQ(StopTcpSlave(), 0);
    EXPECT_LT(Clock::now() - t0, 1500ms);
    // Nobody waits for the measurement any more: the instrument is reset.
    EXPECT_EQ(sim.Reg(0), 100);
    // After a restart the PLC sees the abandoned command ended, failed.
    ASSERT_EQ(StartTcpSlaveEx(h, port, 60, 10, &onEvent), 0);
    RegisterClient again(port);
    Regs r;
    ASSERT_TRUE(again.waitDone(1, r));
    EXPECT_EQ(r[14], 3);
    EXPECT_EQ(r[12], 1);
    EXPECT_EQ(r[9], 0xFFFB); // ended because the server stopped
    EXPECT_EQ(r[0], 255);    // not the 5 of a measurement still running
}

TEST_F(Server, StartFailures)
{
    EXPECT_EQ(StartTcpSlaveEx(123456, port, 60, 10, &onEvent), -4);
    EXPECT_EQ(StartTcpSlaveEx(h, 70000, 60, 10, &onEvent), -4);
    // A port another program holds.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    EXPECT_EQ(StartTcpSlaveEx(h, ntohs(a.sin_port), 60, 10, &onEvent), -1);
    close(fd);
}

TEST_F(Server, NullCallbackStillRunsCommands)
{
    ASSERT_EQ(StartTcpSlaveEx(h, port, 60, 10, nullptr), 0);
    RegisterClient plc(port);
    Regs r;
    ASSERT_EQ(plc.order(2, 4, 1), 0);
    ASSERT_TRUE(plc.waitDone(1, r));
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(r[3], 12000); // nobody wrote a result: the raw reading stays
}

TEST_F(Server, StopFromInsideTheCallback)
{
    {
        std::lock_guard lk(recorder.mu);
        recorder.stopInCallback = true;
    }
    RegisterClient plc(port);
    ASSERT_EQ(plc.order(254, 0, 1), 0);
    ASSERT_EQ(recorder.waitFor(1).size(), 1u);
    const auto end = Clock::now() + 2s;
    int fd;
    while ((fd = rawConnect(port)) >= 0 && Clock::now() < end) {
        close(fd);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_LT(fd, 0); // the server went away, nothing hung
    ASSERT_EQ(StartTcpSlaveEx(h, port, 60, 10, &onEvent), 0);
}

// The callback calls StopTcpSlave or StartTcpSlaveEx while another thread is
// inside StopTcpSlave, waiting for that very callback to return.
struct CallbackRace {
    std::atomic<int> action{0}; // 1 stop, 2 start
    std::atomic<bool> entered{false};
    std::atomic<int> result{99};
    int32_t h = 0;
    int port = 0;
} race;

void onEventRace(void *, int32_t)
{
    if (race.entered.exchange(true))
        return;
    // The other thread is in StopTcpSlave once the network thread is gone.
    const int before = threadCount();
    const auto end = Clock::now() + 2s;
    while (threadCount() >= before && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    race.result = race.action == 1 ? StopTcpSlave() : StartTcpSlaveEx(race.h, race.port, 60, 10, &onEventRace);
}

TEST_F(Server, CallbackStartOrStopWhileAnotherThreadStops)
{
    race.h = h;
    race.port = port;
    for (const int action : {1, 2}) {
        race.action = action;
        race.entered = false;
        race.result = 99;
        ASSERT_EQ(StartTcpSlaveEx(h, port, 60, 10, &onEventRace), 0);
        // A hang cannot be cleaned up: the watchdog ends the process.
        std::mutex mu;
        std::condition_variable cv;
        bool stopped = false;
        std::thread watchdog([&] {
            std::unique_lock lk(mu);
            if (!cv.wait_for(lk, 5s, [&] { return stopped; })) {
                std::fprintf(stderr, "StopTcpSlave hangs (action %d)\n", action);
                std::_Exit(1);
            }
        });
        RegisterClient plc(port);
        EXPECT_EQ(plc.order(254, 0, uint16_t(action)), 0);
        const auto end = Clock::now() + 3s;
        while (!race.entered && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(race.entered);
        const int32_t r = StopTcpSlave();
        {
            std::lock_guard lk(mu);
            stopped = true;
        }
        cv.notify_all();
        watchdog.join();
        EXPECT_EQ(r, 0) << action;
        EXPECT_EQ(race.result, action == 1 ? 0 : -1) << action;
        EXPECT_LT(rawConnect(port), 0) << action; // stopped, not restarted
    }
}

TEST_F(Server, MbpollAsAnOutsidePlc)
{
    const std::string cmd =
        std::string(MBPOLL_EXE) + " -m tcp -p " + std::to_string(port) + " -a 1 -r 0 -c 17 -0 -1 -t 4 127.0.0.1 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 0) << out;
    EXPECT_NE(out.find("[16]:"), std::string::npos) << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
}

} // namespace
