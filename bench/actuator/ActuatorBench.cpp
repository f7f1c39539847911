// What a sampling system sees of the library: the overhead a measurement adds
// on top of the instrument's own time, and how fast register reads are answered
// while the instrument measures. The simulator runs at time scale 0.01.
#include "Actuator.h"
#include "FreePort.h"
#include "SimProcess.h"

#include <benchmark/benchmark.h>
#include <modbus.h>

#include <array>
#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kScale = 0.01;
constexpr uint16_t kMeasureSeconds = 1; // 10 ms of instrument time at kScale

void onEvent(void *record, int32_t)
{
    auto *w = static_cast<uint16_t *>(record);
    if (w[0] == 3)
        w[3] = uint16_t(w[3] / 100); // the program's arithmetic is not what is measured
}

struct Rig {
    SimProcess sim{{"--scale", std::to_string(kScale)}};
    int32_t h = 0;
    int port = 0;
    modbus_t *plc = nullptr;
    uint16_t seq = 0;

    Rig()
    {
        h = CreateWrDevice(sim.Pty().c_str(), 115200, 'N', 8, 1);
        port = FreeTcpPort();
        if (ConnectDevice(h) != 0 || StartTcpSlaveEx(h, port, 60, 10, &onEvent) != 0)
            throw std::runtime_error("rig did not start");
        plc = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(plc, 2, 0);
        if (modbus_connect(plc) != 0)
            throw std::runtime_error("plc did not connect");
    }
    ~Rig()
    {
        modbus_close(plc);
        modbus_free(plc);
        StopTcpSlave();
        DestroyDevice(h);
    }
    bool order(uint16_t seconds)
    {
        const uint16_t cmd[3] = {2, 1, ++seq};
        return modbus_write_register(plc, 16, seconds) == 1 && modbus_write_registers(plc, 10, 3, cmd) == 3;
    }
    // Polls status as fast as the PLC can; true when the command succeeded.
    bool waitDone()
    {
        uint16_t r[2];
        for (;;) {
            if (modbus_read_registers(plc, 13, 2, r) != 2)
                return false;
            if (r[0] == seq && r[1] != 1)
                return r[1] == 2;
        }
    }
};

Rig &rig()
{
    static Rig r;
    return r;
}

void BM_MeasurementOverhead(benchmark::State &state)
{
    Rig &r = rig();
    const double instrument = kMeasureSeconds * kScale;
    double worst = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!r.order(kMeasureSeconds) || !r.waitDone()) {
            state.SkipWithError("command failed");
            break;
        }
        const double overhead = std::chrono::duration<double>(Clock::now() - t0).count() - instrument;
        worst = std::max(worst, overhead);
        state.SetIterationTime(overhead);
    }
    state.counters["instrument_ms"] = instrument * 1e3;
    state.counters["worst_overhead_ms"] = worst * 1e3;
}
BENCHMARK(BM_MeasurementOverhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void readLoop(benchmark::State &state, bool measuring)
{
    Rig &r = rig();
    std::array<uint16_t, 17> regs{};
    if (measuring && !r.order(100)) // 1 s of instrument time, renewed as it ends
        state.SkipWithError("command failed");
    int64_t reads = 0;
    for (auto _ : state) {
        if (modbus_read_registers(r.plc, 0, 17, regs.data()) != 17) {
            state.SkipWithError("read failed");
            break;
        }
        ++reads;
        if (measuring && regs[14] != 1) {
            state.PauseTiming();
            if (regs[13] != r.seq || !r.order(100))
                state.SkipWithError("command failed");
            state.ResumeTiming();
        }
    }
    if (measuring)
        r.waitDone();
    state.SetItemsProcessed(reads);
}

void BM_RegisterReadsWhileMeasuring(benchmark::State &state) { readLoop(state, true); }
void BM_RegisterReadsIdle(benchmark::State &state) { readLoop(state, false); }
BENCHMARK(BM_RegisterReadsWhileMeasuring)->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegisterReadsIdle)->MinTime(1.0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
