// The instrument misbehaving on the serial link: a peer on a pseudo-terminal
// answers each request soundly or with a planned fault (garbage, wrong CRC,
// wrong unit id, short, long, twice, late ...). Every call returns within its
// bound with a failure code or the true values, and the next sound answer is
// read as such, never a leftover of an earlier one. A long run takes
// HUMITRO_FUZZ_ANSWERS. With HUMITRO_SIM_BAUD set the peer answers like an
// instrument on a line at that rate: each answer, sound or not, arrives once
// its last byte could have (the answer delay and its wire time after the
// request).
#include "Actuator.h"
#include "SimBaud.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Fault {
    None,
    Garbage,
    BadCrc,
    WrongUnit,
    Short,
    Long,
    Twice,
    WrongFunction,
    WrongCount,
    Exception,
    Silent,
    Late
};
constexpr int kFaults = int(Fault::Late) + 1;
const char *const kFaultNames[] = {"none",  "garbage",        "bad CRC",     "wrong unit", "short",  "long",
                                   "twice", "wrong function", "wrong count", "exception",  "silent", "late"};

uint16_t crc16(const uint8_t *p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

void sealCrc(std::vector<uint8_t> &f)
{
    f.resize(f.size() - 2);
    const uint16_t c = crc16(f.data(), f.size());
    f.push_back(uint8_t(c));
    f.push_back(uint8_t(c >> 8));
}

constexpr int kLongestGarbage = 300;

// The true register values: each one its own, so a reply taken for another
// request shows.
uint16_t truth(int reg) { return uint16_t(1000 + reg * 37); }

class BadInstrument {
public:
    BadInstrument()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path = ptsname(master_);
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        for (int r = 0; r < 32; ++r)
            regs_[size_t(r)] = truth(r);
        thread_ = std::thread([this] { loop(); });
    }
    ~BadInstrument()
    {
        stop_ = true;
        thread_.join();
        close(master_);
    }
    void plan(Fault f)
    {
        std::lock_guard lk(mu_);
        fault_ = f;
    }

    std::string path;

private:
    void loop()
    {
        std::vector<uint8_t> in;
        std::vector<uint8_t> late;
        Clock::time_point lateAt{};
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            const int n = poll(&p, 1, 5);
            if (!late.empty() && Clock::now() >= lateAt) {
                write(late);
                late.clear();
            }
            if (n <= 0)
                continue;
            if (!(p.revents & POLLIN)) {
                std::this_thread::sleep_for(2ms); // no one on the other side yet
                continue;
            }
            uint8_t buf[512];
            const ssize_t got = ::read(master_, buf, sizeof buf);
            if (got <= 0) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            in.insert(in.end(), buf, buf + got);
            for (;;) {
                size_t need = 8;
                if (in.size() >= 2 && in[1] == 16)
                    need = in.size() >= 7 ? size_t(9 + in[6]) : SIZE_MAX;
                else if (in.size() >= 2 && in[1] != 3 && in[1] != 6)
                    in.clear(); // nothing this peer understands
                if (in.size() < need)
                    break;
                std::vector<uint8_t> req(in.begin(), in.begin() + long(need));
                in.erase(in.begin(), in.begin() + long(need));
                std::vector<uint8_t> a = answer(req);
                Fault f;
                {
                    std::lock_guard lk(mu_);
                    f = fault_;
                }
                if (f == Fault::Late) {
                    // After the library's time-out (400 ms) but inside the
                    // quiet time it waits for before the next request (100 ms),
                    // with room for a loaded machine: an RTU reply carries no
                    // transaction id, so one that comes after the next request
                    // went out cannot be told from that request's answer.
                    // On a slow line the time-out grows by the transaction's
                    // wire time, and so does the moment.
                    late = a;
                    lateAt = Clock::now() + 410ms + std::chrono::milliseconds(rng_() % 40) +
                             std::chrono::milliseconds(SimPaced() ? TransactionMs() : 0);
                    continue;
                }
                spoil(f, a, req[1]);
                if (SimPaced() && !a.empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(SimAnswerDelayMs() + WireMs(int(a.size()))));
                write(a);
            }
        }
    }

    std::vector<uint8_t> answer(const std::vector<uint8_t> &q)
    {
        const int addr = q[2] << 8 | q[3], qty = q[4] << 8 | q[5];
        std::vector<uint8_t> a{q[0], q[1]};
        if (q[1] == 3) {
            a.push_back(uint8_t(qty * 2));
            for (int i = 0; i < qty; ++i) {
                const uint16_t v = regs_[size_t((addr + i) % 32)];
                a.push_back(uint8_t(v >> 8));
                a.push_back(uint8_t(v));
            }
        } else if (q[1] == 6) {
            a.assign(q.begin(), q.begin() + 6);
        } else {
            a.assign(q.begin(), q.begin() + 6);
        }
        a.push_back(0);
        a.push_back(0);
        sealCrc(a);
        return a;
    }

    void spoil(Fault f, std::vector<uint8_t> &a, uint8_t fc)
    {
        auto bytes = [&](size_t n) {
            std::vector<uint8_t> v(n);
            for (auto &b : v)
                b = uint8_t(rng_());
            return v;
        };
        switch (f) {
        case Fault::None:
        case Fault::Late:
            break;
        case Fault::Garbage:
            a = bytes(1 + rng_() % kLongestGarbage);
            break;
        case Fault::BadCrc:
            a[a.size() - 1 - rng_() % 2] ^= uint8_t(1 + rng_() % 255);
            break;
        case Fault::WrongUnit:
            a[0] = uint8_t(2 + rng_() % 250);
            sealCrc(a);
            break;
        case Fault::Short:
            a.resize(1 + rng_() % (a.size() - 1));
            break;
        case Fault::Long: {
            const auto tail = bytes(1 + rng_() % 40);
            a.insert(a.end(), tail.begin(), tail.end());
            break;
        }
        case Fault::Twice: {
            const auto copy = a;
            a.insert(a.end(), copy.begin(), copy.end());
            break;
        }
        case Fault::WrongFunction:
            a[1] = uint8_t(fc == 3 ? 4 : 3);
            sealCrc(a);
            break;
        case Fault::WrongCount:
            a[2] = uint8_t(a[2] + 1 + rng_() % 10);
            sealCrc(a);
            break;
        case Fault::Exception:
            a = {a[0], uint8_t(fc | 0x80), uint8_t(rng_() % 20), 0, 0};
            sealCrc(a);
            break;
        case Fault::Silent:
            a.clear();
            break;
        }
    }

    void write(const std::vector<uint8_t> &a)
    {
        size_t at = 0;
        while (at < a.size()) {
            const ssize_t n = ::write(master_, a.data() + at, a.size() - at);
            if (n <= 0)
                return;
            at += size_t(n);
        }
    }

    int master_ = -1;
    std::array<uint16_t, 32> regs_{};
    std::mutex mu_;
    Fault fault_ = Fault::None;
    std::atomic<bool> stop_{false};
    std::mt19937 rng_{7};
    std::thread thread_;
};

// One call of the library, and the registers it read (none for a write).
struct Call {
    const char *name;
    int reg, count; // what a read reads
    int32_t (*run)(int32_t h, uint16_t *out);
};

const Call kCalls[] = {
    {"ReadDatas", 10, 4,
     [](int32_t h, uint16_t *o) {
         const int32_t r = ReadDatas(h, o, 4);
         return r == 4 ? 0 : r;
     }},
    {"ReadVersion", 17, 2,
     [](int32_t h, uint16_t *o) {
         const int32_t r = ReadVersion(h, o, 2);
         return r == 2 ? 0 : r;
     }},
    {"ReadFaultCode", 16, 1, [](int32_t h, uint16_t *o) { return ReadFaultCode(h, o); }},
    {"ReadVcc", 14, 1, [](int32_t h, uint16_t *o) { return ReadVcc(h, o); }},
    {"ReadWeight", 15, 1, [](int32_t h, uint16_t *o) { return ReadWeight(h, reinterpret_cast<int16_t *>(o)); }},
    {"WriteParams", -1, 0, [](int32_t h, uint16_t *) { return WriteParams(h, 10500, 12000, 50, 1, 1); }},
    {"ResponseState", -1, 0, [](int32_t, uint16_t *) { return ResponseState(0, 3); }},
};
constexpr int kReads = 5;

TEST(LinkFuzz, MisbehavingInstrumentAnswers)
{
    const char *env = std::getenv("HUMITRO_FUZZ_ANSWERS");
    // Every fault in turn, each with a call picked at random; a fault costs up
    // to half a second (the time-out, then the quiet line).
    const long total = env && std::atol(env) > 0 ? std::atol(env) : 3 * kFaults;
    BadInstrument inst;
    const int32_t h = CreateWrDevice(inst.path.c_str(), SimBaud(), 'N', 8, 1);
    ASSERT_GT(h, 0);
    ASSERT_EQ(ConnectDevice(h), 0);
    std::mt19937 rng(99);
    std::array<int, kFaults> seen{};
    // A fast line's bound, and on a slow one the wire time of the longest
    // answer and of the transactions around it.
    const auto bound =
        1500ms + std::chrono::milliseconds(SimPaced() ? WireMs(kLongestGarbage) + 2 * TransactionMs() : 0);
    const auto started = Clock::now();
    for (long i = 0; i < total; ++i) {
        const Fault f = Fault(i % kFaults);
        ++seen[size_t(f)];
        const Call &call = kCalls[rng() % std::size(kCalls)];
        SCOPED_TRACE(std::string(kFaultNames[int(f)]) + " answer to " + call.name + ", case " + std::to_string(i));
        inst.plan(f);
        uint16_t out[4] = {};
        const auto t0 = Clock::now();
        const int32_t rc = call.run(h, out);
        EXPECT_LT(Clock::now() - t0, bound);
        EXPECT_TRUE(rc == 0 || rc == -2 || rc == -3) << rc;
        if (f == Fault::None) {
            EXPECT_EQ(rc, 0);
        }
        if (rc == 0) {
            for (int k = 0; k < call.count; ++k)
                EXPECT_EQ(out[k], truth(call.reg + k)) << "word " << k;
        }
        // The next sound answer is taken as what it is.
        inst.plan(Fault::None);
        const Call &next = kCalls[rng() % kReads];
        uint16_t again[4] = {};
        ASSERT_EQ(next.run(h, again), 0) << "next: " << next.name;
        for (int k = 0; k < next.count; ++k)
            ASSERT_EQ(again[k], truth(next.reg + k)) << "next: " << next.name << " word " << k;
    }
    std::printf("%ld misbehaving answers in %.1f s\n", total,
                std::chrono::duration<double>(Clock::now() - started).count());
    for (int k = 1; k < kFaults; ++k)
        EXPECT_GT(seen[size_t(k)], 0) << kFaultNames[k];
    Disconnect(h);
    DestroyDevice(h);
}

} // namespace
