// The state polling of a running command, on a clock of its own: never more
// than 20 requests in any second, a command's end seen within the fast or the
// slow interval, and time-outs that grow with the wire time of a slow line.
#include "LineTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

using namespace actuator;
using namespace std::chrono_literals;

namespace {

struct Line {
    int baud;
    char parity;
    int stopBits;
    microseconds charTime; // bits / baud, rounded up
};

void PrintTo(const Line &l, std::ostream *os) { *os << l.baud << " baud"; }

// Request times of a command that runs until `until`, each request taking
// the state exchange's wire time before the next may be scheduled.
std::vector<Clock::time_point> Polls(const LineTiming &t, Clock::time_point start, Clock::duration nominal,
                                     Clock::time_point until)
{
    PollSchedule s(t, start, nominal);
    std::vector<Clock::time_point> out;
    for (auto at = s.next(); at < until; at = s.next()) {
        out.push_back(at);
        s.sent(at);
    }
    return out;
}

class PollScheduleAt : public ::testing::TestWithParam<Line> {};

TEST_P(PollScheduleAt, NeverMoreThanTwentyInAnySecondAndTheEndSeenInTime)
{
    const Line l = GetParam();
    const LineTiming t(l.baud, l.parity, 8, l.stopBits);
    ASSERT_EQ(t.charTime(), l.charTime);
    // Fast polling keeps at least half the wire free, and never asks before
    // an answer could have come.
    EXPECT_GE(t.fastInterval(), 2 * t.stateExchange());
    EXPECT_GE(t.fastInterval(), 25ms);
    const Clock::time_point start{};
    for (const auto nominal : {0s, 1s, 2s, 20s}) {
        SCOPED_TRACE(nominal.count());
        const auto end = start + nominal;
        const auto polls = Polls(t, start, nominal, end + 6s);
        ASSERT_FALSE(polls.empty());
        for (size_t i = 20; i < polls.size(); ++i)
            ASSERT_GE(polls[i] - polls[i - 20], 1s) << "request " << i;
        for (size_t i = 1; i < polls.size(); ++i)
            ASSERT_GE(polls[i] - polls[i - 1], t.fastInterval() / 2) << "request " << i;
        // On average over a command of a second or more.
        if (nominal >= 1s) {
            const auto upToEnd = std::count_if(polls.begin(), polls.end(), [&](auto p) { return p <= end; });
            EXPECT_LE(upToEnd, 20 * nominal.count());
        }
        // A command that ends at x is seen by the first request after x.
        for (auto x = start; x < end + 5s; x += 5ms) {
            const auto seen = std::lower_bound(polls.begin(), polls.end(), x);
            ASSERT_NE(seen, polls.end());
            const auto late = *seen - x;
            ASSERT_LE(late, t.slowInterval()) << "ending at " << (x - start) / 1ms << " ms";
            const bool early = x < start + PollSchedule::kStartWindow;
            const bool nearEnd = x >= end - PollSchedule::kBeforeEnd && x < end + 100ms;
            if (early || nearEnd) {
                ASSERT_LE(late, t.fastInterval()) << "ending at " << (x - start) / 1ms << " ms";
            }
        }
    }
    // A 20-second measurement costs about a hundred requests, not thousands.
    EXPECT_LT(Polls(t, start, 20s, start + 20s).size(), 130u);
}

INSTANTIATE_TEST_SUITE_P(Bauds, PollScheduleAt,
                         ::testing::Values(Line{9600, 'N', 1, 1042us}, Line{19200, 'E', 1, 573us},
                                           Line{115200, 'N', 1, 87us}),
                         [](const auto &info) { return "b" + std::to_string(info.param.baud); });

TEST(LineTiming, TimeOutsGrowWithTheWireTimeAndKeepTheirFastLineValues)
{
    const LineTiming fast(115200, 'N', 8, 1), slow(9600, 'N', 8, 1), slowest(1200, 'E', 8, 2);
    // Fast line: the allowances as they always were, within a few milliseconds.
    EXPECT_NEAR(fast.responseTimeout() / 1.0ms, 400, 5);
    EXPECT_NEAR(fast.connectTimeout() / 1.0ms, 1000, 5);
    EXPECT_NEAR(fast.linkWait() / 1.0ms, 3000, 60);
    EXPECT_EQ(fast.frameGap(), 1750us);
    for (const LineTiming *t : {&fast, &slow, &slowest}) {
        // The time to the first answer byte covers the longest request still
        // leaving the port, the gap and the byte itself.
        EXPECT_GE(t->responseTimeout(), 400ms + t->wire(19 + 1) + t->frameGap());
        EXPECT_GE(t->drainLimit(), t->wire(255));
        EXPECT_GT(t->byteTimeout(), t->wire(1));
        EXPECT_GE(t->frameGap(), t->wire(1) * 7 / 2);
    }
    EXPECT_GT(slowest.responseTimeout(), slow.responseTimeout());
    EXPECT_GT(slow.responseTimeout(), fast.responseTimeout());
    EXPECT_GT(slowest.linkWait(), slow.linkWait());
}

} // namespace
