// Hostile input against the server: bounded, seeded fuzz loops. Whatever
// arrives, the server answers well-formed requests afterwards and every reply
// it sends is a well-formed frame; a long run takes HUMITRO_FUZZ_FRAMES.
#include "Actuator.h"
#include "FreePort.h"
#include "RegisterClient.h"
#include "SimProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads what the server sends back until it closes or goes quiet, and checks
// that it is a sequence of whole MBAP frames.
bool repliesWellFormed(int fd, std::string &why)
{
    std::vector<uint8_t> in;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30) <= 0)
            break;
        uint8_t b[1024];
        const ssize_t n = recv(fd, b, sizeof b, 0);
        if (n <= 0)
            break;
        in.insert(in.end(), b, b + n);
    }
    size_t at = 0;
    while (at < in.size()) {
        if (in.size() - at < 9) {
            why = "short frame";
            return false;
        }
        const size_t len = size_t(in[at + 4] << 8 | in[at + 5]);
        const uint8_t fc = in[at + 7];
        if (in[at + 2] || in[at + 3] || len < 3 || at + 6 + len > in.size()) {
            why = "bad header";
            return false;
        }
        if ((fc & 0x80) && (len != 3 || (in[at + 8] != 1 && in[at + 8] != 2 && in[at + 8] != 3 && in[at + 8] != 6))) {
            why = "bad exception";
            return false;
        }
        at += 6 + len;
    }
    return true;
}

std::vector<uint8_t> randomBytes(std::mt19937 &rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

// One hostile message: raw noise, frames with random PDUs, lying lengths,
// truncated and oversized frames, bad protocol ids, good frames glued together.
std::vector<uint8_t> hostile(std::mt19937 &rng)
{
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const uint8_t fcs[] = {3, 6, 16, 1, 4, 7, 0x11, 0x2B, 0x80, 0xFF, 0};
    switch (pick(7)) {
    case 0:
        return randomBytes(rng, size_t(1 + pick(400)));
    case 1: { // valid header, random PDU
        std::vector<uint8_t> pdu = randomBytes(rng, size_t(1 + pick(253)));
        pdu[0] = fcs[pick(sizeof fcs)];
        return mbap(pdu, uint16_t(rng()));
    }
    case 2: { // plausible request with random address and count
        const uint8_t fc = fcs[pick(3)];
        std::vector<uint8_t> pdu{fc, uint8_t(pick(3) ? 0 : rng()), uint8_t(rng() % 24), uint8_t(pick(2) ? 0 : rng()),
                                 uint8_t(rng() % 20)};
        if (fc == 16) {
            pdu.push_back(uint8_t(pdu[4] * 2 + (pick(4) == 0 ? 1 : 0)));
            auto data = randomBytes(rng, size_t(pdu[4] * 2));
            pdu.insert(pdu.end(), data.begin(), data.end());
        }
        return mbap(pdu, uint16_t(rng()));
    }
    case 3: { // length field that lies
        auto f = mbap(randomBytes(rng, size_t(1 + pick(20))));
        const uint16_t len = uint16_t(rng());
        f[4] = uint8_t(len >> 8);
        f[5] = uint8_t(len);
        return f;
    }
    case 4: { // truncated good frame
        auto f = mbap({3, 0, 0, 0, 17});
        f.resize(size_t(1 + pick(int(f.size()) - 1)));
        return f;
    }
    case 5: { // oversized: far more than one frame may hold
        auto f = mbap(randomBytes(rng, 253));
        f[4] = 0x01;
        f[5] = 0x00;
        auto tail = randomBytes(rng, 2000);
        f.insert(f.end(), tail.begin(), tail.end());
        return f;
    }
    default: { // several good frames in one write, some with a bad protocol id
        std::vector<uint8_t> out;
        for (int i = 0, n = 1 + pick(5); i < n; ++i) {
            auto f = mbap({3, 0, uint8_t(pick(17)), 0, 1}, uint16_t(i), pick(6) == 0 ? 1 : 0);
            out.insert(out.end(), f.begin(), f.end());
        }
        return out;
    }
    }
}

TEST(ServerFuzz, HostileFramesLeaveTheServerAnswering)
{
    SimProcess sim{{"--scale", "0.01"}};
    const int32_t h = CreateWrDevice(sim.Pty().c_str(), SimBaud(), 'N', 8, 1);
    ASSERT_EQ(ConnectDevice(h), 0);
    const int port = FreeTcpPort();
    ASSERT_EQ(StartTcpSlaveEx(h, port, 60, 10, nullptr), 0);

    std::mt19937 rng(20240611);
    const auto end = Clock::now() + 20s;
    int rounds = 0;
    for (; rounds < 1500 && Clock::now() < end; ++rounds) {
        const int fd = rawConnect(port);
        ASSERT_GE(fd, 0) << "round " << rounds;
        const auto msg = hostile(rng);
        send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
        if (rng() % 2)
            shutdown(fd, SHUT_WR);
        std::string why;
        EXPECT_TRUE(repliesWellFormed(fd, why)) << "round " << rounds << ": " << why;
        close(fd);
        if (rounds % 100 == 0) {
            RegisterClient plc(port);
            std::array<uint16_t, 17> r;
            ASSERT_TRUE(plc.read(r)) << "round " << rounds;
        }
    }
    EXPECT_GT(rounds, 200);
    RegisterClient plc(port);
    std::array<uint16_t, 17> r;
    ASSERT_TRUE(plc.read(r));
    ASSERT_EQ(plc.order(2, 1, uint16_t(r[12] + 1), 1), 0); // and still runs commands
    EXPECT_TRUE(plc.waitDone(uint16_t(r[12] + 1), r));
    EXPECT_EQ(r[14], 2);
    StopTcpSlave();
    DestroyDevice(h);
}

// ---- every kind of frame, pipelined, over more connections than the server keeps ----

// The count of a long run, or the default (smaller under ThreadSanitizer,
// whose point there is the threads, not the volume).
long countFromEnv(const char *name, long fallback)
{
    const char *v = std::getenv(name);
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? n : fallback;
}

#if defined(__SANITIZE_THREAD__)
constexpr long kDefaultFrames = 20000;
#else
constexpr long kDefaultFrames = 100000;
#endif

// A request the server must answer with exactly one reply.
struct Sent {
    uint16_t tid;
    std::vector<uint8_t> pdu;
};

// Checks one reply against its request; empty when sound.
std::string checkReply(const Sent &req, const uint8_t *f, size_t n)
{
    const size_t len = size_t(f[4] << 8 | f[5]);
    if (n != 6 + len || len < 3)
        return "length";
    if ((f[0] << 8 | f[1]) != req.tid)
        return "transaction id " + std::to_string(f[0] << 8 | f[1]) + " for " + std::to_string(req.tid);
    if (f[2] || f[3])
        return "protocol id";
    const uint8_t fc = req.pdu[0];
    const uint8_t *r = f + 7;
    const size_t rn = len - 1;
    if (r[0] == uint8_t(fc | 0x80) && rn == 2 && (r[1] == 1 || r[1] == 2 || r[1] == 3 || r[1] == 6))
        return {};
    if (fc == 3 && r[0] == 3 && req.pdu.size() == 5) {
        const size_t qty = size_t(req.pdu[3] << 8 | req.pdu[4]);
        if (r[1] == qty * 2 && rn == 2 + qty * 2)
            return {};
    }
    if (fc == 6 && rn == 5 && std::equal(r, r + 5, req.pdu.begin()))
        return {};
    if (fc == 16 && rn == 5 && req.pdu.size() >= 5 && std::equal(r, r + 5, req.pdu.begin()))
        return {};
    return "reply to function " + std::to_string(fc) + " of " + std::to_string(req.pdu.size()) + " bytes";
}

class FrameMaker {
public:
    explicit FrameMaker(uint32_t seed)
        : rng_(seed)
    {}
    int pick(int n) { return int(rng_() % unsigned(n)); }
    std::vector<uint8_t> bytes(size_t n)
    {
        std::vector<uint8_t> v(n);
        for (auto &b : v)
            b = uint8_t(rng_());
        return v;
    }

    // An answerable request: a sound MBAP header around a PDU of every
    // function code, with addresses, counts and byte counts right and wrong.
    Sent request(uint16_t tid)
    {
        const uint8_t fc = pick(3) ? uint8_t(pick(256)) : uint8_t("\x03\x06\x10"[pick(3)]);
        std::vector<uint8_t> pdu{fc};
        auto put16 = [&](int v) {
            pdu.push_back(uint8_t(v >> 8));
            pdu.push_back(uint8_t(v));
        };
        auto word = [&] {
            switch (pick(5)) {
            case 0:
                return int(uint16_t(rng_()));
            case 1:
                return pick(3);
            case 2:
                return 120 + pick(10); // around the largest counts
            default:
                return pick(24); // around the map
            }
        };
        switch (pick(4)) {
        case 0: { // random body of any length the header allows
            const auto body = bytes(size_t(pick(pick(8) ? 12 : 253)));
            pdu.insert(pdu.end(), body.begin(), body.end());
            break;
        }
        default: { // address and count, for writes the values and their byte count
            put16(word());
            const int qty = word();
            if (fc == 6) {
                put16(pick(4) ? pick(700) : int(uint16_t(rng_()))); // values around the limits
            } else {
                put16(qty);
            }
            if (fc == 16 || pick(6) == 0) {
                const int n = std::min(pick(5) ? qty : pick(300), 246);
                pdu.push_back(uint8_t(pick(5) ? n * 2 : pick(256)));
                for (int i = 0; i < n; ++i)
                    put16(pick(3) ? pick(700) : int(uint16_t(rng_())));
            }
            if (pick(8) == 0)
                pdu.resize(size_t(1 + pick(int(pdu.size())))); // short for its function
            if (pdu.size() > 253)
                pdu.resize(253);
            break;
        }
        }
        return {tid, pdu};
    }

    std::vector<uint8_t> frame(const Sent &s)
    {
        auto f = mbap(s.pdu, s.tid);
        f[6] = uint8_t(rng_()); // any unit id, echoed
        return f;
    }

    std::mt19937 rng_;
};

// What ends a connection's batch.
enum class Tail { None, BadProtocol, BadLength, Truncated, Noise };

struct Conn {
    int fd = -1;
    std::deque<Sent> waiting;
    std::vector<uint8_t> in;
    bool expectClose = false;
    Clock::time_point since;
};

TEST(ServerFuzz, FramesOfEveryKindPipelinedOverManyConnections)
{
    const long total = countFromEnv("HUMITRO_FUZZ_FRAMES", kDefaultFrames);
    SimProcess sim{{"--scale", "0.01"}};
    const int32_t h = CreateWrDevice(sim.Pty().c_str(), SimBaud(), 'N', 8, 1);
    ASSERT_EQ(ConnectDevice(h), 0);
    const int port = FreeTcpPort();
    constexpr int kMaxClients = 10;
    ASSERT_EQ(StartTcpSlaveEx(h, port, 60, kMaxClients, nullptr), 0);

    FrameMaker make(20260101);
    std::vector<Conn> conns(kMaxClients + 4); // more than it keeps: the idlest make way
    long frames = 0, replies = 0, closes = 0, evicted = 0;
    uint16_t tid = 0;
    const auto started = Clock::now();

    auto sendBatch = [&](Conn &c) {
        if (c.fd < 0) {
            c.fd = rawConnect(port);
            ASSERT_GE(c.fd, 0);
            c.in.clear();
            c.waiting.clear();
            c.expectClose = false;
        }
        std::vector<uint8_t> out;
        const int n = 1 + make.pick(make.pick(4) ? 8 : 40);
        for (int i = 0; i < n; ++i) {
            Sent s = make.request(++tid);
            const auto f = make.frame(s);
            out.insert(out.end(), f.begin(), f.end());
            c.waiting.push_back(std::move(s));
        }
        frames += n;
        Tail tail = Tail::None;
        if (make.pick(6) == 0)
            tail = Tail(1 + make.pick(4));
        if (tail == Tail::BadProtocol) {
            auto f = mbap({3, 0, 0, 0, 1}, ++tid, uint16_t(1 + make.pick(65535)));
            out.insert(out.end(), f.begin(), f.end());
        } else if (tail == Tail::BadLength) {
            auto f = mbap({3, 0, 0, 0, 1}, ++tid);
            const uint16_t len = make.pick(2) ? uint16_t(make.pick(2)) : uint16_t(255 + make.pick(65281));
            f[4] = uint8_t(len >> 8);
            f[5] = uint8_t(len);
            out.insert(out.end(), f.begin(), f.end());
        } else if (tail == Tail::Truncated) {
            const auto f = make.frame(make.request(++tid));
            out.insert(out.end(), f.begin(), f.begin() + 1 + make.pick(int(f.size()) - 1));
        } else if (tail == Tail::Noise) {
            const auto noise = make.bytes(size_t(1 + make.pick(600)));
            out.insert(out.end(), noise.begin(), noise.end());
        }
        frames += tail != Tail::None;
        // Pieces cut anywhere, also inside a header.
        size_t at = 0;
        const int pieces = 1 + make.pick(3);
        for (int p = 0; p < pieces && at < out.size(); ++p) {
            const size_t end = p == pieces - 1 ? out.size() : at + size_t(make.pick(int(out.size() - at) + 1));
            if (end > at && send(c.fd, out.data() + at, end - at, MSG_NOSIGNAL) < 0)
                break; // made way for a newer connection meanwhile
            at = end;
        }
        if (tail == Tail::Truncated)
            shutdown(c.fd, SHUT_WR); // the end of input ends the connection
        if (tail == Tail::Noise) {
            // Noise may hold anything, so what comes back is not known: go.
            close(c.fd);
            c.fd = -1;
            c.waiting.clear();
            return;
        }
        c.expectClose = tail != Tail::None;
        c.since = Clock::now();
    };

    while (frames < total) {
        for (Conn &c : conns)
            if (c.fd < 0 || (c.waiting.empty() && !c.expectClose))
                sendBatch(c);
        if (HasFatalFailure())
            return;
        std::vector<pollfd> fds;
        for (Conn &c : conns)
            fds.push_back({c.fd, POLLIN, 0});
        ASSERT_GE(poll(fds.data(), fds.size(), 200), 0);
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn &c = conns[i];
            if (c.fd < 0)
                continue;
            if (fds[i].revents) {
                uint8_t buf[8192];
                const ssize_t got = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got > 0) {
                    c.in.insert(c.in.end(), buf, buf + got);
                    c.since = Clock::now();
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // Closed: after a fatal tail, or to make way for a newer connection.
                    (c.expectClose ? closes : evicted) += 1;
                    close(c.fd);
                    c.fd = -1;
                    continue;
                }
            }
            while (c.in.size() >= 7 && c.in.size() >= size_t(6 + (c.in[4] << 8 | c.in[5]))) {
                const size_t n = size_t(6 + (c.in[4] << 8 | c.in[5]));
                ASSERT_FALSE(c.waiting.empty()) << "a reply nobody asked for";
                const std::string why = checkReply(c.waiting.front(), c.in.data(), n);
                ASSERT_TRUE(why.empty()) << why << " (frame " << frames << ")";
                c.waiting.pop_front();
                c.in.erase(c.in.begin(), c.in.begin() + long(n));
                ++replies;
            }
            ASSERT_LT(Clock::now() - c.since, 3s) << "no answer for " << c.waiting.size() << " requests";
        }
    }
    for (Conn &c : conns)
        if (c.fd >= 0)
            close(c.fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%ld frames, %ld replies checked, %ld closed as asked, %ld made way, %.1f s\n", frames, replies, closes,
                evicted, seconds);
    EXPECT_GT(replies, total / 2);
    EXPECT_GT(closes, 0);

    // Afterwards a sampling system is answered at once.
    const auto t0 = Clock::now();
    {
        RegisterClient plc(port);
        std::array<uint16_t, 17> r;
        ASSERT_TRUE(plc.read(r));
    }
    EXPECT_LT(Clock::now() - t0, 100ms);
    // And commands still run, once whatever the fuzz started has ended.
    RegisterClient plc(port);
    std::array<uint16_t, 17> r{};
    const auto end = Clock::now() + 20s;
    while ((!plc.read(r) || r[14] == 1) && Clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(r[14], 1);
    const uint16_t seq = r[12] == 0xFFFF ? 1 : uint16_t(r[12] + 1);
    ASSERT_EQ(plc.order(254, 0, seq, 1), 0);
    EXPECT_TRUE(plc.waitDone(seq, r, 10000));
    EXPECT_EQ(r[14], 2);
    StopTcpSlave();
    DestroyDevice(h);
}

} // namespace
