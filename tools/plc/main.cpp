// humitro-plc: a demo sampling system. Cycles through the grain categories,
// orders a measurement every few seconds and prints what it reads back.
#include "PlcClient.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
// A type a signal handler may write; the loops below poll it.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

void Usage()
{
    std::puts("usage: humitro-plc [--host ADDR] [--port N] [--interval S] [--time S] [--count N]\n"
              "  --host      server address (default 127.0.0.1)\n"
              "  --port      server port (default 1502)\n"
              "  --interval  seconds between measurements (default 5)\n"
              "  --time      measuring time written to register 16 (default 3)\n"
              "  --count     stop after N measurements (default: run until stopped)\n"
              "Grain codes 1..4 in turn: change grain (command 1), then measure (command 2),\n"
              "then print the result registers.");
}

// Sleeps in slices of 100 ms, so a stop request is noticed within about one slice. 0.25 s makes
// two slices.
void SleepInterruptible(double seconds)
{
    for (int i = 0; i < static_cast<int>(seconds * 10) && !stopRequested; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
} // namespace

int main(int argc, char **argv)
{
    std::string host = "127.0.0.1";
    int port = 1502, count = -1;
    double interval = 5, mtime = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves i past it. At the end it gives null, so an option
        // without its value falls through to the usage text and exit code 2.
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else if (a == "--host" && (v = next())) {
            host = v;
        } else if (a == "--port" && (v = next())) {
            port = std::atoi(v);
        } else if (a == "--interval" && (v = next())) {
            interval = std::atof(v);
        } else if (a == "--time" && (v = next())) {
            mtime = std::atof(v);
        } else if (a == "--count" && (v = next())) {
            count = std::atoi(v);
        } else {
            Usage();
            return 2;
        }
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Line buffering lets each result appear at once when the output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    PlcClient plc;
    // The measuring time plus ten seconds of margin: 3 s gives 13000 ms.
    const int waitMs = static_cast<int>((mtime + 10) * 1000);
    // n and grain move on only at the end of a full pass, so a pass cut short by continue repeats
    // the same grain. A negative count sets no limit.
    for (int n = 0, grain = 1; !stopRequested && (count < 0 || n < count);) {
        if (!plc.Connected() && !plc.Connect(host, port)) {
            std::printf("PLC: 连接 %s:%d 失败 (%s), 稍后重试\n", host.c_str(), port, plc.LastError().c_str());
            SleepInterruptible(2);
            continue; // the same grain again once connected
        }
        PlcClient::Registers r{};
        int st = plc.Run(1, static_cast<uint16_t>(grain), 0, waitMs, &r);
        std::printf("PLC: 更换粮种 %d -> 状态 %d\n", grain, st);
        // Closing makes the next pass connect again; a server's refusal (3 or 4) keeps the link.
        if (st < 0) {
            plc.Close();
            SleepInterruptible(2);
            continue;
        }
        st = plc.Run(2, 0, static_cast<uint16_t>(mtime), waitMs, &r);
        // The moisture word is signed hundredths: 65486 prints as -0.50.
        if (st == 2)
            std::printf("PLC: 检测 粮种 %u 原始值 %u 含水率 %.2f%% 温度 %.1f 湿度 %.1f 故障码 %u\n", r[1], r[4],
                        static_cast<int16_t>(r[3]) / 100.0, static_cast<int16_t>(r[5]) / 10.0,
                        static_cast<int16_t>(r[6]) / 10.0, r[9]);
        else
            std::printf("PLC: 检测失败, 状态 %d, 故障码 %u\n", st, r[9]);
        // A failed measurement counts towards the limit too.
        ++n;
        // Runs 1, 2, 3, 4 and back to 1, as 4 % 4 + 1 is 1.
        grain = grain % 4 + 1;
        SleepInterruptible(interval);
    }
    return 0;
}
