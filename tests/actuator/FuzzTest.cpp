// Hostile input against the server: a bounded, seeded fuzz loop. Whatever
// arrives, the server answers well-formed requests afterwards and every reply
// it sends is a well-formed frame.
#include "Actuator.h"
#include "FreePort.h"
#include "PlcClient.h"
#include "SimProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads what the server sends back until it closes or goes quiet, and checks
// that it is a sequence of whole MBAP frames.
bool repliesWellFormed(int fd, std::string &why) {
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

std::vector<uint8_t> randomBytes(std::mt19937 &rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

// One hostile message: raw noise, frames with random PDUs, lying lengths,
// truncated and oversized frames, bad protocol ids, good frames glued together.
std::vector<uint8_t> hostile(std::mt19937 &rng) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const uint8_t fcs[] = {3, 6, 16, 1, 4, 7, 0x11, 0x2B, 0x80, 0xFF, 0};
    switch (pick(7)) {
    case 0:
        return randomBytes(rng, size_t(1 + pick(400)));
    case 1: {  // valid header, random PDU
        std::vector<uint8_t> pdu = randomBytes(rng, size_t(1 + pick(253)));
        pdu[0] = fcs[pick(sizeof fcs)];
        return mbap(pdu, uint16_t(rng()));
    }
    case 2: {  // plausible request with random address and count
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
    case 3: {  // length field that lies
        auto f = mbap(randomBytes(rng, size_t(1 + pick(20))));
        const uint16_t len = uint16_t(rng());
        f[4] = uint8_t(len >> 8);
        f[5] = uint8_t(len);
        return f;
    }
    case 4: {  // truncated good frame
        auto f = mbap({3, 0, 0, 0, 17});
        f.resize(size_t(1 + pick(int(f.size()) - 1)));
        return f;
    }
    case 5: {  // oversized: far more than one frame may hold
        auto f = mbap(randomBytes(rng, 253));
        f[4] = 0x01;
        f[5] = 0x00;
        auto tail = randomBytes(rng, 2000);
        f.insert(f.end(), tail.begin(), tail.end());
        return f;
    }
    default: {  // several good frames in one write, some with a bad protocol id
        std::vector<uint8_t> out;
        for (int i = 0, n = 1 + pick(5); i < n; ++i) {
            auto f = mbap({3, 0, uint8_t(pick(17)), 0, 1}, uint16_t(i), pick(6) == 0 ? 1 : 0);
            out.insert(out.end(), f.begin(), f.end());
        }
        return out;
    }
    }
}

TEST(ServerFuzz, HostileFramesLeaveTheServerAnswering) {
    SimProcess sim{{"--scale", "0.01"}};
    const int32_t h = CreateWrDevice(sim.Pty().c_str(), 115200, 'N', 8, 1);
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
            PlcClient plc(port);
            std::array<uint16_t, 17> r;
            ASSERT_TRUE(plc.read(r)) << "round " << rounds;
        }
    }
    EXPECT_GT(rounds, 200);
    PlcClient plc(port);
    std::array<uint16_t, 17> r;
    ASSERT_TRUE(plc.read(r));
    ASSERT_EQ(plc.order(2, 1, uint16_t(r[12] + 1), 1), 0);  // and still runs commands
    EXPECT_TRUE(plc.waitDone(uint16_t(r[12] + 1), r));
    EXPECT_EQ(r[14], 2);
    StopTcpSlave();
    DestroyDevice(h);
}

}  // namespace
