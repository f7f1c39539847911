#pragma once
// The sampling-system server in the tests: the program's side (every record
// the library hands over, in order, and a result written back for event 3 as
// the program would write it) and a fixture with the server running.
#include "Actuator.h"
#include "FreePort.h"
#include "RegisterClient.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Record = std::array<uint16_t, 10>;

// What the program would see: every record, in order, on the library's thread.
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Record> events;
    bool stopInCallback = false;
    bool noResult = false; // answer event 3 as a program without a calibration

    std::vector<Record> waitFor(size_t n, std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock lk(mu);
        cv.wait_for(lk, limit, [&] { return events.size() >= n; });
        return events;
    }
    std::vector<uint16_t> codes()
    {
        std::lock_guard lk(mu);
        std::vector<uint16_t> c;
        for (auto &r : events)
            c.push_back(r[0]);
        return c;
    }
} recorder;

void onEvent(void *record, int32_t extra)
{
    auto *w = static_cast<uint16_t *>(record);
    EXPECT_EQ(extra, 0);
    Record r;
    std::copy(w, w + 10, r.begin());
    if (w[0] == 3)
        w[3] = uint16_t(int16_t(-(w[3] / 10))); // the program's result, signed, written back
    bool stop;
    {
        std::lock_guard lk(recorder.mu);
        recorder.events.push_back(r);
        stop = recorder.stopInCallback;
        if (w[0] == 3 && recorder.noResult) {
            w[3] = 0;
            w[9] = 0xFFFD;
        }
    }
    recorder.cv.notify_all();
    if (stop)
        StopTcpSlave();
}

void resetRecorder()
{
    std::lock_guard lk(recorder.mu);
    recorder.events.clear();
    recorder.stopInCallback = false;
    recorder.noResult = false;
}

// The real library on the simulator (scale 0.01), serving a free port.
class Server : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRecorder();
        h = CreateWrDevice(sim.Pty().c_str(), SimBaud(), 'N', 8, 1);
        ASSERT_EQ(ConnectDevice(h), 0);
        // A port free a moment ago can meanwhile be another connection's
        // local port (tests of other binaries connect in parallel): take another.
        int started = -1;
        for (int attempt = 0; attempt < 5 && started != 0; ++attempt) {
            port = FreeTcpPort();
            started = StartTcpSlaveEx(h, port, 60, 10, &onEvent);
        }
        ASSERT_EQ(started, 0);
        // The registers outlive a restart, also from one test to the next: a
        // neutral command with sequence 0 lets each test count from 1.
        RegisterClient(port).write(10, {0, 0, 0});
    }
    void TearDown() override
    {
        StopTcpSlave();
        DestroyDevice(h);
    }
    SimProcess sim{{"--scale", "0.01"}};
    int32_t h = 0;
    int port = 0;
};

} // namespace
