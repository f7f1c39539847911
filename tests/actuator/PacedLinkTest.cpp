// The library on a line as slow as a plant's: the simulator paces its answers
// at 9600, 19200 and 115200 baud (8N1, 5 ms to answer) and counts what it
// receives. For each kind of command: the result is right, the library asks
// for the state at most 20 times a second while the instrument works, never
// talks before an answer has fully arrived or without a character time of
// silence, and sees the end soon after the instrument ends.
#include "Actuator.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The simulator's counters since the last "stats reset", and the end
// latencies of the commands that ended.
struct Stats {
    std::map<std::string, std::string> line;
    long operator[](const std::string &key) const
    {
        const auto it = line.find(key);
        return it == line.end() || it->second.empty() ? -1 : std::stol(it->second);
    }
    std::vector<long> EndLatenciesUs() const
    {
        std::vector<long> out;
        const auto it = line.find("end_latency_us");
        std::istringstream list(it == line.end() ? std::string() : it->second);
        for (std::string us; std::getline(list, us, ',');)
            out.push_back(std::stol(us));
        return out;
    }
};

struct Row {
    const char *name;
    const char *scale; // the simulator's time scale while it runs
    // Sets up the simulator, runs the command and checks its result.
    std::function<void(SimProcess &, int32_t)> run;
};

const Row kRows[] = {
    {"measure", "1",
     [](SimProcess &sim, int32_t h) {
         for (const char *line : {"set raw 4321", "set weight -7", "set temp 199", "set hum 523"})
             ASSERT_EQ(sim.Send(line), "ok");
         ASSERT_EQ(SendCommands(h, 2, 0, 1, 0), 0);
         uint16_t d[4] = {};
         ASSERT_EQ(ReadDatas(h, d, 4), 4);
         EXPECT_EQ(d[0], 4321);
         EXPECT_EQ(int16_t(d[1]), -7);
         EXPECT_EQ(d[2], 199);
         EXPECT_EQ(d[3], 523);
     }},
    // 2 s at half speed: the instrument ends a second before the time the
    // command carries.
    {"grain change", "0.5",
     [](SimProcess &sim, int32_t h) {
         ASSERT_EQ(SendCommands(h, 5, 3, 2, 0), 0);
         EXPECT_EQ(sim.Reg(0), 5);
         EXPECT_EQ(sim.Reg(1), 3);
         EXPECT_EQ(sim.Reg(5), 2);
         EXPECT_EQ(sim.Reg(6), sim.Reg(4)); // this command's sequence finished
     }},
    {"calibration point", "1",
     [](SimProcess &sim, int32_t h) {
         ASSERT_EQ(sim.Send("set vcc 2750"), "ok");
         ASSERT_EQ(SendCommands(h, 3, 0, 1, 0), 0);
         uint16_t mv = 0;
         EXPECT_EQ(ReadVcc(h, &mv), 0);
         EXPECT_EQ(mv, 2750);
     }},
    // The instrument's own 5 s reset, over after 1 s.
    {"reset", "0.2",
     [](SimProcess &sim, int32_t h) {
         EXPECT_EQ(ResetCommand(h), 0);
         EXPECT_EQ(sim.Reg(0), 100);
         EXPECT_EQ(sim.Reg(5), 2);
     }},
};

class PacedLink : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        h = CreateWrDevice(sim.Pty().c_str(), baud, 'N', 8, 1);
        ASSERT_GT(h, 0);
        ASSERT_EQ(ConnectDevice(h), 0);
    }
    void TearDown() override { DestroyDevice(h); }

    const int baud = GetParam();
    SimProcess sim{{"--baud", std::to_string(baud), "--framing", "8N1", "--answer-delay", "5"}};
    int32_t h = 0;
};

// How soon after the instrument ends the library must ask for the state: a
// command that ends at the time it carries is expected and watched closely; one
// that ends early is caught by the slower polling between, plus a transaction.
long EndBoundMs(int baud, bool endsEarly)
{
    if (endsEarly)
        return baud <= 9600 ? 330 : 300;
    return baud <= 9600 ? 120 : baud <= 19200 ? 80 : 60;
}

TEST_P(PacedLink, EachCommandGentlyAndSeenToEnd)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        const bool endsEarly = std::string(row.scale) != "1";
        ASSERT_EQ(sim.Send(std::string("scale ") + row.scale), "ok");
        ASSERT_EQ(sim.Send("stats reset"), "ok");
        row.run(sim, h);
        const Stats s{sim.Stats()};
        ASSERT_GT(s["busy_ms"], 0) << "no stats from the simulator";
        ASSERT_EQ(s["ends"], 1);
        const std::vector<long> latencies = s.EndLatenciesUs();
        ASSERT_EQ(latencies.size(), 1u);
        const double perSecond = s["busy_requests"] * 1000.0 / double(s["busy_ms"]);
        const double endMs = latencies[0] / 1000.0;
        std::printf("[ figures  ] %d baud, %s: %.1f state requests/s while running (%ld in %ld ms), end seen "
                    "after %.1f ms, shortest silence %ld us\n",
                    baud, row.name, perSecond, s["busy_requests"], s["busy_ms"], endMs, s["min_gap_us"]);
        EXPECT_LE(perSecond, 20.0);
        EXPECT_EQ(s["collisions"], 0);
        EXPECT_EQ(s["short_gaps"], 0);
        EXPECT_LE(endMs, EndBoundMs(baud, endsEarly));
    }
}

INSTANTIATE_TEST_SUITE_P(Baud, PacedLink, ::testing::Values(9600, 19200, 115200),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param); });

} // namespace
