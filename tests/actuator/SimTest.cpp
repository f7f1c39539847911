// The simulator as an outside master sees it: raw RTU frames on its terminal.
#include "SimProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <modbus.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Modbus RTU checksum: the register starts at 0xFFFF, and each byte is folded in from its lowest
// bit, with 0xA001 being the reflected polynomial. A wrong start value or bit order would make
// every frame here a bad-CRC frame, and the simulator would stay silent.
uint16_t crc16(const std::vector<uint8_t> &f)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : f) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// Takes the frame by value, so callers can pass a brace list of unit, function and data. The CRC
// goes out low byte first, unlike the register values inside the frame, which are high byte first.
std::vector<uint8_t> rtu(std::vector<uint8_t> f)
{
    const uint16_t c = crc16(f);
    f.push_back(uint8_t(c));
    f.push_back(uint8_t(c >> 8));
    return f;
}

// The master's end of the simulator's terminal. It owns the descriptor from construction to
// destruction. The constructor does not report a failed open, so tests assert ok() before the
// first exchange.
class RawLine {
public:
    explicit RawLine(const std::string &path)
        : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        // Raw mode keeps the terminal from echoing, translating or interpreting bytes. A frame may
        // hold any value, and a 0x0D or 0x03 in it must arrive unchanged.
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~RawLine() { close(fd_); }
    bool ok() const { return fd_ >= 0; }
    // Writes bytes and collects what comes back until the line is quiet.
    std::vector<uint8_t> ask(const std::vector<uint8_t> &bytes, int quietMs = 150)
    {
        if (write(fd_, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            return {};
        std::vector<uint8_t> in;
        pollfd p{fd_, POLLIN, 0};
        // The quiet time starts again after each chunk, so a call takes at least quietMs even when
        // the answer comes at once. An empty result therefore means that nothing came for the
        // whole quiet time, which is how the tests prove that a frame was ignored.
        while (poll(&p, 1, quietMs) > 0) {
            uint8_t b[256];
            const ssize_t n = read(fd_, b, sizeof b);
            if (n <= 0)
                break;
            in.insert(in.end(), b, b + n);
        }
        return in;
    }
    // Only writes, leaving the answer in the terminal for take(). Timing tests need this, since
    // ask() would add its quiet time to each exchange.
    bool send(const std::vector<uint8_t> &bytes)
    {
        return write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    // Reads until n bytes came or timeoutMs passed; first: when the first came.
    std::vector<uint8_t> take(size_t n, Clock::time_point *first = nullptr, int timeoutMs = 2000)
    {
        std::vector<uint8_t> in;
        pollfd p{fd_, POLLIN, 0};
        // The timeout applies to each wait for more bytes, not to the whole answer. A slow paced
        // answer can therefore take longer than timeoutMs in total as long as its bytes keep
        // coming. A short result means the line fell silent.
        while (in.size() < n && poll(&p, 1, timeoutMs) > 0) {
            uint8_t b[256];
            // Never reads past the n bytes asked for, so the start of a following answer stays in
            // the terminal for the next call.
            const ssize_t got = read(fd_, b, std::min(sizeof b, n - in.size()));
            if (got <= 0)
                break;
            // Must come before the insert: only while the buffer is still empty is this the first
            // chunk. If nothing arrives, the caller's value is left as it was.
            if (in.empty() && first)
                *first = Clock::now();
            in.insert(in.end(), b, b + got);
        }
        return in;
    }

private:
    int fd_;
};

// The "stats" line as key -> value.
std::map<std::string, std::string> Stats(SimProcess &sim)
{
    std::map<std::string, std::string> out;
    std::istringstream in(sim.Send("stats"));
    // Tokens are split at white space, and those without '=' are dropped. A key with nothing after
    // it, such as "end_latency_us=" before any command has ended, is kept with an empty value.
    for (std::string kv; in >> kv;)
        if (const auto eq = kv.find('='); eq != std::string::npos)
            out[kv.substr(0, eq)] = kv.substr(eq + 1);
    return out;
}

// Gives -2 for a key that is missing or empty, because -1 is a real value: the simulator reports
// min_gap_us=-1 while it has no silence to report. Each call sends a new "stats" line.
long StatOf(SimProcess &sim, const std::string &key)
{
    const auto all = Stats(sim);
    const auto it = all.find(key);
    return it == all.end() || it->second.empty() ? -2 : std::stol(it->second);
}

double MsSince(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

// Runs the simulator with args and no input; its exit status, out its output.
int RunSim(const std::string &args, std::string &out)
{
    // The arguments go through the shell, so one string can hold several options. Error output is
    // merged into out, and the empty input means the simulator gets end of input at once instead
    // of waiting for control lines.
    FILE *p = popen((std::string(HUMITRO_SIM) + " " + args + " 2>&1 </dev/null").c_str(), "r");
    char buf[4096];
    out.clear();
    // Reads to the end of the output before pclose, so that the child can't block on a full pipe
    // while it is being waited for.
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    return WEXITSTATUS(pclose(p));
}

TEST(Simulator, AnswersUnitOneOnlyAndKeepsItsFraming)
{
    SimProcess sim{SimProcess::Args{}}; // running, no options
    RawLine line(sim.Pty());
    ASSERT_TRUE(line.ok());
    // Reads registers 17 and 18 of unit 1. The answer carries 4 data bytes, 01 02 and 02 03, which
    // are the values 258 and 515 that the mbpoll test looks for.
    const auto readVersion = rtu({1, 3, 0, 17, 0, 2});
    const auto expected = rtu({1, 3, 4, 1, 2, 2, 3});
    EXPECT_EQ(line.ask(readVersion), expected);
    // A request for unit 2 glued to one for unit 1: only unit 1 answers.
    auto both = rtu({2, 3, 0, 17, 0, 2});
    both.insert(both.end(), readVersion.begin(), readVersion.end());
    EXPECT_EQ(line.ask(both), expected);
    // A write for unit 2 (function 16, own length) then unit 1.
    auto write2 = rtu({2, 16, 0, 7, 0, 1, 2, 0, 9});
    write2.insert(write2.end(), readVersion.begin(), readVersion.end());
    EXPECT_EQ(line.ask(write2), expected);
    // Register 7 still holds 0, so the 9 meant for unit 2 was not stored.
    EXPECT_EQ(sim.Reg(7), 0);
    // Noise before a frame, and a frame with a bad CRC.
    auto noisy = std::vector<uint8_t>{0x55, 0xAA};
    noisy.insert(noisy.end(), readVersion.begin(), readVersion.end());
    EXPECT_EQ(line.ask(noisy), expected);
    auto badCrc = readVersion;
    // Flipping the last byte spoils only the CRC. The good request that follows must be answered
    // again, which shows that the rejected bytes don't stay in front of it.
    badCrc.back() ^= 0xFF;
    EXPECT_TRUE(line.ask(badCrc).empty());
    EXPECT_EQ(line.ask(readVersion), expected);
    // Unknown function for unit 1: exception 01 once the line is quiet.
    EXPECT_EQ(line.ask(rtu({1, 0x11})), rtu({1, 0x91, 1}));
    EXPECT_EQ(line.ask(rtu({1, 4, 0, 0, 0, 1})), rtu({1, 0x84, 1}));
    // Register map limits.
    EXPECT_EQ(line.ask(rtu({1, 3, 0, 24, 0, 2})), rtu({1, 0x83, 2}));
    EXPECT_EQ(line.ask(rtu({1, 6, 0, 0, 0, 2})), rtu({1, 0x86, 2}));
}

TEST(Simulator, CommandsTakeTheirTimeAndRefuseWhileBusy)
{
    SimProcess sim{{"--scale", "0.01"}};
    modbus_t *ctx = modbus_new_rtu(sim.Pty().c_str(), 115200, 'N', 8, 1);
    ASSERT_EQ(modbus_connect(ctx), 0);
    modbus_set_slave(ctx, 1);
    // Written to registers 0 to 4: command, argument, duration in seconds, 0 and sequence number.
    // At scale 0.01 the 50 s become 0.5 s.
    const uint16_t measure[5] = {2, 0, 50, 0, 1}; // 0.5 s
    ASSERT_EQ(modbus_write_registers(ctx, 0, 5, measure), 5);
    uint16_t st[2];
    // Register 5 is the state, 1 while a command runs and 2 once it is done. Register 6 gives the
    // sequence number of the finished command.
    ASSERT_EQ(modbus_read_registers(ctx, 5, 2, st), 2);
    EXPECT_EQ(st[0], 1);
    const uint16_t other[5] = {5, 3, 1, 0, 2};
    // A well-formed command with its own sequence number, so the refusal can only come from the
    // one still running. libmodbus reports exception 06 as EMBXSBUSY.
    EXPECT_EQ(modbus_write_registers(ctx, 0, 5, other), -1);
    EXPECT_EQ(errno, EMBXSBUSY);
    const uint16_t unknown[5] = {99, 0, 1, 0, 3};
    const auto t0 = std::chrono::steady_clock::now();
    // Also ends if a read fails. The state would then still be 1, and the check for 2 below would
    // report it.
    while (modbus_read_registers(ctx, 5, 2, st) == 2 && st[0] == 1)
        ;
    // The limit is below the nominal 500 ms because the clock was started only after the command
    // had begun and two further exchanges had passed.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(350));
    EXPECT_EQ(st[0], 2);
    EXPECT_EQ(st[1], 1);
    // Sent only after the first command has ended, so that the answer is about the unknown command
    // 99 and not about being busy. Exception 03 arrives as EMBXILVAL.
    EXPECT_EQ(modbus_write_registers(ctx, 0, 5, unknown), -1);
    EXPECT_EQ(errno, EMBXILVAL);
    modbus_close(ctx);
    modbus_free(ctx);
}

// Runs one command to its end (sequence seq) on an RTU master.
bool RunCommand(modbus_t *ctx, uint16_t cmd, uint16_t a, uint16_t seq)
{
    const uint16_t words[5] = {cmd, a, 1, 0, seq};
    if (modbus_write_registers(ctx, 0, 5, words) != 5)
        return false;
    uint16_t st[2] = {1, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end)
        if (modbus_read_registers(ctx, 5, 2, st) == 2 && st[0] != 1)
            return st[0] == 2 && st[1] == seq;
    return false;
}

TEST(Simulator, TrainingSamplesFollowTheGrainsResponseWithNoise)
{
    SimProcess sim{{"--scale", "0.01", "--sample", "14"}};
    modbus_t *ctx = modbus_new_rtu(sim.Pty().c_str(), 115200, 'N', 8, 1);
    ASSERT_EQ(modbus_connect(ctx), 0);
    modbus_set_slave(ctx, 1);
    uint16_t seq = 0;
    // Runs a command under a fresh sequence number, then fetches its result: register 10 for
    // command 2, register 14 for command 3. Returning int keeps the later difference from 3991
    // signed.
    auto reading = [&](uint16_t cmd) {
        EXPECT_TRUE(RunCommand(ctx, cmd, 0, ++seq));
        uint16_t v = 0;
        EXPECT_EQ(modbus_read_registers(ctx, cmd == 2 ? 10 : 14, 1, &v), 1);
        return int(v);
    };
    // 小麦 (4) before any grain change: 800 + 110 M + 1.8 M^2; raw reading and test voltage alike.
    EXPECT_EQ(reading(3), 2693);
    EXPECT_EQ(reading(2), 2693);
    // A grain change to 大豆 (3): 1100 + 100 M + 2 M^2.
    ASSERT_TRUE(RunCommand(ctx, 5, 3, ++seq));
    // The same moisture on the new curve: 1100 + 1400 + 392 = 2892.
    EXPECT_EQ(reading(3), 2892);
    ASSERT_EQ(sim.Send("sample 20.5"), "ok");
    EXPECT_EQ(reading(2), 3991); // 1100 + 2050 + 840.5, rounded

    // Noise of 4 counts: readings scatter, and stay within five deviations.
    ASSERT_EQ(sim.Send("noise 4"), "ok");
    std::set<int> seen;
    for (int i = 0; i < 12; ++i) {
        const int v = reading(3);
        // Five deviations of 4 counts are 20. The upper limit alone would also pass without noise,
        // so the set of seen values must show more than two different readings.
        EXPECT_LE(std::abs(v - 3991), 20) << v;
        seen.insert(v);
    }
    EXPECT_GT(seen.size(), 2u);

    // Unloaded: the fixed readings again.
    ASSERT_EQ(sim.Send("sample off"), "ok");
    EXPECT_EQ(reading(2), 12000);
    EXPECT_EQ(reading(3), 3300);
    for (const char *bad : {"sample 61", "sample -1", "sample x", "noise -2", "grain"})
        EXPECT_EQ(sim.Send(bad).rfind("error:", 0), 0u) << bad;
    modbus_close(ctx);
    modbus_free(ctx);
}

TEST(Simulator, ControlLines)
{
    SimProcess sim{SimProcess::Args{}}; // running, no options
    EXPECT_EQ(sim.Send("set raw 1000"), "ok");
    EXPECT_EQ(sim.Send("fail 2"), "ok");
    EXPECT_EQ(sim.Send("silent on"), "ok");
    EXPECT_EQ(sim.Send("silent off"), "ok");
    EXPECT_EQ(sim.Send("scale 0.01"), "ok");
    EXPECT_EQ(sim.Send("fault 16"), "ok");
    EXPECT_EQ(sim.Reg(16), 16);
    EXPECT_EQ(sim.Send("set live -3"), "ok");
    // A negative value is stored as a 16-bit two's complement: 65536 - 3 = 65533.
    EXPECT_EQ(sim.Reg(15), 65533);
    for (const char *bad : {"set raw", "set raw 70000", "set nothing 1", "silent maybe", "scale -1", "frobnicate"})
        EXPECT_EQ(sim.Send(bad).rfind("error:", 0), 0u) << bad;
}

TEST(Simulator, StopsOnEndOfInputAndOnSigterm)
{
    SimProcess a{SimProcess::Args{}}; // running, no options
    EXPECT_EQ(a.Finish(), 0);
    // With --no-stdin the end of input is not what stops the simulator, so the signal is tested by
    // itself. Both ways must give exit status 0.
    SimProcess b{{"--no-stdin"}};
    ASSERT_EQ(kill(b.Pid(), SIGTERM), 0);
    EXPECT_EQ(b.Finish(), 0);
}

TEST(Simulator, HelpAndBadOptions)
{
    const auto run = RunSim;
    std::string out;
    EXPECT_EQ(run("--help", out), 0);
    for (const char *word :
         {"usage",           "--scale",       "silent on|off",     "fail N",
          "exception 06",    "decay 0..63",   "--sample M",        "sample M|off",
          "--noise X",       "--seed N",      "--process",         "process on|off",
          "--lab-file PATH", "--lab-noise X", "--bias X",          "yyyy-MM-dd HH:mm:ss,<grain code>,<lab moisture>",
          "--baud N",        "--framing F",   "--answer-delay MS", "stats reset",
          "end_latency_us="})
        EXPECT_NE(out.find(word), std::string::npos) << word;
    // Status 2 stands for a refused command line: a value that is no number, an unknown option, a
    // value out of range or a missing value.
    EXPECT_EQ(run("--raw x", out), 2);
    EXPECT_EQ(run("--bogus", out), 2);
    for (const char *bad : {"--lab-noise -1", "--lab-noise x", "--bias 11", "--bias", "--lab-file"})
        EXPECT_EQ(run(bad, out), 2) << bad;
}

TEST(Simulator, MbpollAsAnOutsideMaster)
{
    SimProcess sim{SimProcess::Args{}}; // running, no options
    const std::string cmd =
        std::string(MBPOLL_EXE) + " -m rtu -b 115200 -P none -a 1 -r 17 -c 2 -0 -1 -t 4 " + sim.Pty() + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 0) << out;
    EXPECT_NE(out.find("[17]: \t258"), std::string::npos) << out;
    EXPECT_NE(out.find("[18]: \t515"), std::string::npos) << out;
}

// A read of the two version registers (8 bytes) and its answer (9 bytes) on a
// paced line: request, 3.5-character gap, answer delay, answer, byte by byte.
TEST(Simulator, PacedAnswersTakeTheLinesTime)
{
    struct Case {
        SimProcess::Args args;          // options
        std::vector<std::string> lines; // or control lines
        // Time of one character: start, data, parity and stop bits divided by the rate in kbit/s.
        // 8N1 has 10 bits, so 10 / 9.6 = 1.04 ms. 8E1 and 7O2 both have 11, which at 1200 baud
        // gives 9.17 ms.
        double charMs, delayMs;
    };
    const Case cases[] = {
        {{"--baud", "9600", "--answer-delay", "5"}, {}, 10 / 9.6, 5},
        {{"--baud", "19200", "--framing", "8E1"}, {}, 11 / 19.2, 0},
        {{}, {"baud 1200", "framing 7O2", "answer-delay 2.5"}, 11 / 1.2, 2.5},
    };
    const auto request = rtu({1, 3, 0, 17, 0, 2});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charMs);
        SimProcess sim{c.args};
        for (const auto &l : c.lines)
            ASSERT_EQ(sim.Send(l), "ok") << l;
        RawLine line(sim.Pty());
        ASSERT_TRUE(line.ok());
        // The second round holds the simulator to the same limits on a line that has already
        // carried an exchange.
        for (int round = 0; round < 2; ++round) {
            Clock::time_point first{};
            // Taken before the write, so the measured times can only be too long and the lower
            // limits hold on a slow machine too.
            const auto t0 = Clock::now();
            ASSERT_TRUE(line.send(request));
            EXPECT_EQ(line.take(9, &first), rtu({1, 3, 4, 1, 2, 2, 3}));
            const double last = MsSince(t0, Clock::now());
            // In the first case the first byte may come after 12.5 x 1.04 + 5 = 18.0 ms at the
            // earliest, and the last after 20.5 x 1.04 + 5 = 26.4 ms. The 40 ms on top of the
            // upper limit leave room for scheduling.
            EXPECT_GE(MsSince(t0, first), (8 + 3.5 + 1) * c.charMs + c.delayMs);
            EXPECT_GE(last, (8 + 3.5 + 9) * c.charMs + c.delayMs);
            EXPECT_LE(last, (8 + 3.5 + 9) * c.charMs + c.delayMs + 40);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

TEST(Simulator, PacedLineCountsCollisionsAndSilences)
{
    SimProcess sim{{"--baud", "1200"}}; // a character: 8.3 ms
    RawLine line(sim.Pty());
    ASSERT_TRUE(line.ok());
    // The write takes effect at its end on the line, 11 characters after it came.
    const auto setHost = rtu({1, 16, 0, 7, 0, 1, 2, 0, 9});
    ASSERT_TRUE(line.send(setHost));
    // The 11 characters need about 92 ms at 1200 baud, so the register read right after sending
    // still shows the old value.
    EXPECT_EQ(sim.Reg(7), 0);
    ASSERT_EQ(line.take(8).size(), 8u);
    EXPECT_EQ(sim.Reg(7), 9);
    // One request has no earlier answer to measure a silence from, hence -1.
    EXPECT_EQ(StatOf(sim, "min_gap_us"), -1);

    // A request after a pause: no collision, the pause as the silence.
    const auto read = rtu({1, 3, 0, 17, 0, 2});
    // 3.5 characters at 1200 baud are 29.2 ms. A pause of 30 ms is just long enough not to count
    // as a short gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(line.send(read));
    ASSERT_EQ(line.take(9).size(), 9u);
    auto stats = Stats(sim);
    EXPECT_EQ(stats["collisions"], "0");
    EXPECT_EQ(stats["short_gaps"], "0");
    EXPECT_GE(std::stol(stats["min_gap_us"]), 30000);
    EXPECT_LE(std::stol(stats["min_gap_us"]), 60000);

    // One at once after the answer (a short silence), one before its answer.
    ASSERT_TRUE(line.send(read));
    ASSERT_TRUE(line.send(read));
    ASSERT_EQ(line.take(18).size(), 18u);
    stats = Stats(sim);
    // One write, the read after the pause and the two sent together.
    EXPECT_EQ(stats["requests"], "4");
    EXPECT_EQ(stats["collisions"], "1");
    EXPECT_EQ(stats["short_gaps"], "1");
    EXPECT_LT(std::stol(stats["min_gap_us"]), 8333);
}

TEST(Simulator, StatsCountRequestsCommandsAndEndLatency)
{
    SimProcess sim{{"--scale", "0.01"}};
    RawLine line(sim.Pty());
    ASSERT_TRUE(line.ok());
    // Another unit's request and a bad CRC are no requests.
    EXPECT_TRUE(line.ask(rtu({2, 3, 0, 5, 0, 1}), 50).empty());
    auto bad = rtu({1, 3, 0, 5, 0, 1});
    bad.back() ^= 1;
    EXPECT_TRUE(line.ask(bad, 50).empty());

    // Command 2 for 10 s with sequence number 1, which scale 0.01 shortens to 100 ms.
    const auto measure = rtu({1, 16, 0, 0, 0, 5, 10, 0, 2, 0, 0, 0, 10, 0, 0, 0, 1}); // 100 ms
    const auto t0 = Clock::now();
    ASSERT_TRUE(line.send(measure));
    ASSERT_EQ(line.take(8).size(), 8u);
    const auto started = Clock::now(); // the command started between t0 and here
    // This is the one busy request. It reads register 7 and not the state, so it can't count as
    // the master noticing the end of the command.
    ASSERT_TRUE(line.send(rtu({1, 3, 0, 7, 0, 1})));
    ASSERT_EQ(line.take(7).size(), 7u);
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(50));
    EXPECT_GE(StatOf(sim, "busy_ms"), 40); // the running command counts

    // The end is read 150 ms after it.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(250));
    const auto asked = Clock::now();
    const auto readState = rtu({1, 3, 0, 5, 0, 2});
    EXPECT_EQ(line.ask(readState, 50), rtu({1, 3, 4, 0, 2, 0, 1}));
    EXPECT_EQ(line.ask(readState, 50), rtu({1, 3, 4, 0, 2, 0, 1})); // seen before: no entry
    auto stats = Stats(sim);
    EXPECT_EQ(stats["requests"], "4");
    EXPECT_EQ(stats["busy_requests"], "1");
    EXPECT_TRUE(stats["busy_ms"] == "99" || stats["busy_ms"] == "100") << stats["busy_ms"];
    EXPECT_EQ(stats["collisions"], "0");
    EXPECT_EQ(stats["short_gaps"], "0");
    EXPECT_GE(std::stol(stats["min_gap_us"]), 0);
    EXPECT_EQ(stats["ends"], "1");
    // The latencies form a comma-separated list. No comma means one entry, so the second state
    // read added none.
    ASSERT_EQ(stats["end_latency_us"].find(','), std::string::npos) << stats["end_latency_us"];
    const double latencyMs = std::stol(stats["end_latency_us"]) / 1000.0;
    // The command ended between t0 + 100 ms and started + 100 ms. The later end gives the smallest
    // possible latency, the earlier one the largest, with 20 ms allowed for the exchange itself.
    EXPECT_GE(latencyMs, MsSince(started, asked) - 100);
    EXPECT_LE(latencyMs, MsSince(t0, asked) - 100 + 20);

    EXPECT_EQ(sim.Send("stats reset"), "ok");
    EXPECT_EQ(sim.Send("stats"), "requests=0 busy_requests=0 busy_ms=0 collisions=0 min_gap_us=-1 short_gaps=0 ends=0 "
                                 "end_latency_us=");
}

TEST(Simulator, LineOptionsRefuseBadValues)
{
    struct Case {
        const char *key, *value;
        bool ok;
    };
    // The values sit on both sides of each limit: baud is 0 or 50 to 4000000, the answer delay 0
    // to 10000 ms, and a framing must match in full, so "8N1x" is refused.
    const Case cases[] = {
        {"baud", "0", true},           {"baud", "50", true},
        {"baud", "4000000", true},     {"baud", "49", false},
        {"baud", "4000001", false},    {"baud", "-1", false},
        {"baud", "x", false},          {"framing", "5O2", true},
        {"framing", "8N1", true},      {"framing", "4N1", false},
        {"framing", "9N1", false},     {"framing", "8X1", false},
        {"framing", "8N3", false},     {"framing", "8N", false},
        {"framing", "8N1x", false},    {"answer-delay", "0", true},
        {"answer-delay", "0.5", true}, {"answer-delay", "10000", true},
        {"answer-delay", "-1", false}, {"answer-delay", "10001", false},
        {"answer-delay", "x", false},
    };
    SimProcess sim{SimProcess::Args{}};
    std::string out;
    for (const Case &c : cases) {
        // The control line and the option share name and value, so "--" in front turns one into
        // the other. A refused value must fail both ways.
        const std::string line = std::string(c.key) + " " + c.value;
        EXPECT_EQ(sim.Send(line).rfind(c.ok ? "ok" : "error:", 0), 0u) << line;
        if (!c.ok) {
            EXPECT_EQ(RunSim("--" + line, out), 2) << line;
        }
    }
    for (const char *bad : {"--baud", "--framing", "--answer-delay"})
        EXPECT_EQ(RunSim(bad, out), 2) << bad;
    EXPECT_EQ(sim.Send("stats again").rfind("error:", 0), 0u);
}

} // namespace
