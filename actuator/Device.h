#pragma once
// One instrument on a serial line: a libmodbus RTU client guarded by the
// device's own lock, so concurrent callers take turns one transaction at a time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "LineTiming.h"

struct _modbus;

namespace actuator {

enum Result : int32_t { Ok = 0, NotOpen = -1, NoAnswer = -2, Refused = -3, BadArg = -4 };

// Instrument registers (serial link).
namespace ireg {
constexpr int Command = 0; // 0..4: command, a, b, c, sequence
constexpr int State = 5;   // 0 idle, 1 busy, 2 done, 3 failed
constexpr int DoneSeq = 6;
constexpr int HostState = 7;
constexpr int Data = 10; // 10..13 raw, weight, temperature x10, humidity x10
constexpr int Vcc = 14;
constexpr int LiveWeight = 15;
constexpr int Fault = 16;
constexpr int Version = 17; // 17 hardware, 18 software
constexpr int Params = 20;  // 20..24 start, stop, step, decay, ask
} // namespace ireg

// The instrument reset: accepted in any state, ends a running command.
constexpr int kResetCommand = 100;
// Time given to the instrument for its own reset.
constexpr int kResetSeconds = 5;

struct SerialSettings {
    std::string path;
    int baud = 115200;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};

// A lock with a bounded wait, built on mutex + condition variable (the
// clock-based lock of std::timed_mutex is invisible to ThreadSanitizer).
class LinkLock final {
public:
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period> &d) {
        std::unique_lock lk(m_);
        if (!cv_.wait_for(lk, d, [&] { return !held_; }))
            return false;
        held_ = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard lk(m_);
            held_ = false;
        }
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
};

// A request to stop that also wakes a waiting poll at once, so a reset or a
// server stop is never held up by the pause between two state requests.
class StopFlag final {
public:
    void raise() {
        {
            std::lock_guard lk(m_);
            raised_ = true;
        }
        cv_.notify_all();
    }
    void clear() {
        std::lock_guard lk(m_);
        raised_ = false;
    }
    bool raised() const {
        std::lock_guard lk(m_);
        return raised_;
    }
    // Waits until t; true when raised (before or meanwhile).
    bool waitUntil(Clock::time_point t) const {
        std::unique_lock lk(m_);
        return cv_.wait_until(lk, t, [&] { return raised_; });
    }

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    bool raised_ = false;
};

class Device final {
public:
    explicit Device(SerialSettings s)
        : settings_(std::move(s)),
          timing_(settings_.baud, settings_.parity, settings_.dataBits, settings_.stopBits) {}
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    int32_t connect();
    int32_t disconnect();
    int32_t readRegs(int addr, int count, uint16_t *out);
    int32_t writeRegs(int addr, int count, const uint16_t *values);
    int32_t writeReg(int addr, uint16_t value);
    // Starts a command and waits for its end (b + 5 s at most). cancel, when
    // given, is checked between transactions so a server stop stays prompt.
    // busy, when given, is set when the instrument (or another caller on this
    // device) refused the command because a command was still running.
    // A command given up on (time-out, cancel) is followed by the instrument
    // reset, so the instrument is never left busy with work nobody waits for.
    int32_t runCommand(int command, int a, int b, int c, const StopFlag *cancel = nullptr, bool *busy = nullptr);
    const LineTiming &timing() const { return timing_; }

private:
    // exception, when given, receives the Modbus exception code of a refusal.
    template <class Fn>
    int32_t transact(Fn &&fn, int *exception = nullptr);
    // Discards input until the line has been quiet a while (bounded).
    void drainLine();
    // Writes command 100 with a fresh sequence and does not wait for it.
    void sendReset(uint16_t lastSeq, uint16_t doneSeq);

    SerialSettings settings_;
    const LineTiming timing_;
    LinkLock io_;
    _modbus *ctx_ = nullptr;       // guarded by io_
    bool needFlush_ = false;       // guarded by io_: a reply may still be on its way
    Clock::time_point lineFree_{}; // guarded by io_: the frame gap after the last transaction ends here
    // One command at a time per device: two callers picking the same sequence
    // would otherwise both see the first one's result.
    std::atomic<bool> commandActive_{false};
};

// Handle registry: several devices may live at once.
int32_t createDevice(SerialSettings s);
int32_t destroyDevice(int32_t h);
std::shared_ptr<Device> findDevice(int32_t h);
// The device that connected last (for ResponseState, which carries no handle).
std::shared_ptr<Device> lastConnected();
void noteConnected(int32_t h);

// Port naming: "/..." is a path, "COMn" is /dev/ttyS(n-1), anything else /dev/NAME.
std::string portPath(const std::string &name);

} // namespace actuator
