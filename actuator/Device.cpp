#include "Device.h"

#include <modbus.h>
#include <poll.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

namespace actuator {
namespace {

using namespace std::chrono_literals;

constexpr auto kCommandGrace = 5s;

bool isException(int e) { return e >= EMBXILFUN && e <= EMBXGTAR; }

void setTimeout(modbus_t *ctx, microseconds t) {
    const auto us = t.count();
    modbus_set_response_timeout(ctx, uint32_t(us / 1'000'000), uint32_t(us % 1'000'000));
}

struct Registry {
    std::mutex mu;
    std::map<int32_t, std::shared_ptr<Device>> devices;
    int32_t next = 1;
    int32_t lastConnected = 0;
};

// Never destroyed: the server thread may still look devices up while the
// process exits.
Registry &registry() {
    static Registry *r = new Registry;
    return *r;
}

bool fitsWord(int v) { return v >= 0 && v <= 0xFFFF; }

} // namespace

Device::~Device() {
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
}

template <class Fn>
int32_t Device::transact(Fn &&fn, int *exception) {
    std::unique_lock lk(io_, std::defer_lock);
    if (!lk.try_lock_for(timing_.linkWait()))
        return NoAnswer;
    if (!ctx_)
        return NotOpen;
    // Bytes left on the line (a reply sent twice, a tail after a whole
    // frame) must not be read as the answer to this request; after a failure
    // a late reply may still be under way, so the line must fall quiet first.
    if (needFlush_)
        drainLine();
    else
        modbus_flush(ctx_);
    needFlush_ = false;
    // The instrument tells frames apart by the silence between them.
    std::this_thread::sleep_until(lineFree_);
    errno = 0;
    const bool done = fn(ctx_);
    const int e = errno;
    lineFree_ = Clock::now() + timing_.frameGap();
    if (done)
        return Ok;
    if (isException(e)) {
        if (exception)
            *exception = e - MODBUS_ENOBASE;
        return Refused;
    }
    needFlush_ = true;
    return NoAnswer;
}

int32_t Device::connect() {
    std::unique_lock lk(io_, std::defer_lock);
    if (!lk.try_lock_for(timing_.linkWait()))
        return NoAnswer;
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
        ctx_ = nullptr;
    }
    modbus_t *ctx = modbus_new_rtu(settings_.path.c_str(), settings_.baud, settings_.parity, settings_.dataBits,
                                   settings_.stopBits);
    if (!ctx)
        return NotOpen;
    modbus_set_slave(ctx, 1);
    modbus_set_byte_timeout(ctx, 0, uint32_t(timing_.byteTimeout().count()));
    if (modbus_connect(ctx) == -1) {
        modbus_free(ctx);
        return NotOpen;
    }
    if (modbus_get_socket(ctx) >= FD_SETSIZE) {
        // libmodbus waits with select(): a descriptor past its fd_set would
        // abort the process (or overwrite the stack) on the first transaction.
        modbus_close(ctx);
        modbus_free(ctx);
        return NotOpen;
    }
    modbus_flush(ctx);
    ctx_ = ctx;
    needFlush_ = false;
    setTimeout(ctx, timing_.connectTimeout());
    uint16_t version[2];
    const int rc = modbus_read_registers(ctx, ireg::Version, 2, version);
    lineFree_ = Clock::now() + timing_.frameGap();
    setTimeout(ctx, timing_.responseTimeout());
    if (rc == 2)
        return Ok;
    // The port stays open: the instrument may come up later and the program
    // keeps using this handle.
    needFlush_ = true;
    return isException(errno) ? Refused : NoAnswer;
}

int32_t Device::disconnect() {
    std::unique_lock lk(io_, std::defer_lock);
    if (!lk.try_lock_for(timing_.linkWait()))
        return NoAnswer;
    if (!ctx_)
        return NotOpen;
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
    return Ok;
}

int32_t Device::readRegs(int addr, int count, uint16_t *out) {
    return transact([&](modbus_t *ctx) { return modbus_read_registers(ctx, addr, count, out) == count; });
}

int32_t Device::writeRegs(int addr, int count, const uint16_t *values) {
    return transact([&](modbus_t *ctx) { return modbus_write_registers(ctx, addr, count, values) == count; });
}

int32_t Device::writeReg(int addr, uint16_t value) {
    return transact([&](modbus_t *ctx) { return modbus_write_register(ctx, addr, value) == 1; });
}

int32_t Device::runCommand(int command, int a, int b, int c, const StopFlag *cancel, bool *busy) {
    if (!fitsWord(command) || !fitsWord(a) || !fitsWord(b) || !fitsWord(c))
        return BadArg;
    if (commandActive_.exchange(true)) {
        if (busy)
            *busy = true;
        return Refused; // as the instrument answers a command while busy
    }
    struct Release {
        std::atomic<bool> &flag;
        ~Release() { flag = false; }
    } release{commandActive_};
    // A fresh sequence number: one past the last one written, never 0 and never
    // the one the instrument reports finished.
    uint16_t seqs[3];
    int32_t r = readRegs(ireg::Command + 4, 3, seqs);
    if (r != Ok)
        return r;
    uint16_t seq = static_cast<uint16_t>(seqs[0] + 1);
    while (seq == 0 || seq == seqs[2])
        ++seq;
    const uint16_t words[5] = {uint16_t(command), uint16_t(a), uint16_t(b), uint16_t(c), seq};
    int exception = 0;
    r = transact([&](modbus_t *ctx) { return modbus_write_registers(ctx, ireg::Command, 5, words) == 5; }, &exception);
    if (r == Refused && exception == MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY && busy)
        *busy = true;
    // Without an answer the command may still have reached the instrument.
    auto giveUp = [&] {
        if (command != kResetCommand)
            sendReset(seq, seqs[2]);
        return int32_t(NoAnswer);
    };
    if (r == NoAnswer)
        return giveUp();
    if (r != Ok)
        return r;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(b) + kCommandGrace;
    PollSchedule schedule(timing_, start, std::chrono::seconds(b));
    for (;;) {
        // The last request goes out at the deadline at the latest.
        const auto at = std::min(schedule.next(), deadline);
        if (cancel ? cancel->waitUntil(at) : (std::this_thread::sleep_until(at), false))
            return giveUp();
        schedule.sent(Clock::now());
        uint16_t st[2];
        r = readRegs(ireg::State, 2, st);
        if (r == Ok && st[1] == seq && (st[0] == 2 || st[0] == 3))
            return st[0] == 2 ? Ok : Refused;
        if (r == NotOpen || r == Refused)
            return r;
        if (Clock::now() >= deadline)
            return giveUp();
    }
}

void Device::drainLine() {
    const int fd = modbus_get_socket(ctx_);
    const auto end = Clock::now() + timing_.drainLimit();
    const auto quiet = std::chrono::ceil<std::chrono::milliseconds>(timing_.quietTime()).count();
    for (;;) {
        modbus_flush(ctx_);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (fd < 0 || left <= 0)
            return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<long long>(left, quiet))) <= 0)
            return; // quiet (or unpollable): nothing more is coming
    }
}

void Device::sendReset(uint16_t lastSeq, uint16_t doneSeq) {
    uint16_t seq = static_cast<uint16_t>(lastSeq + 1);
    while (seq == 0 || seq == doneSeq)
        ++seq;
    const uint16_t words[5] = {uint16_t(kResetCommand), 0, uint16_t(kResetSeconds), 0, seq};
    writeRegs(ireg::Command, 5, words); // best effort: a dead line fails within its time-out
}

std::string portPath(const std::string &name) {
    if (!name.empty() && name[0] == '/')
        return name;
    if (name.size() > 3 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0)) {
        const std::string digits = name.substr(3);
        if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() <= 4) {
            const int n = std::stoi(digits);
            if (n >= 1)
                return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return "/dev/" + name;
}

int32_t createDevice(SerialSettings s) {
    auto &reg = registry();
    auto dev = std::make_shared<Device>(std::move(s));
    std::lock_guard lk(reg.mu);
    if (reg.next <= 0)
        return BadArg; // 2^31 handles used up
    const int32_t h = reg.next++;
    reg.devices.emplace(h, std::move(dev));
    return h;
}

int32_t destroyDevice(int32_t h) {
    std::shared_ptr<Device> dev; // released outside the registry lock
    auto &reg = registry();
    std::lock_guard lk(reg.mu);
    auto it = reg.devices.find(h);
    if (it == reg.devices.end())
        return BadArg;
    dev = std::move(it->second);
    reg.devices.erase(it);
    if (reg.lastConnected == h)
        reg.lastConnected = 0;
    return Ok;
}

std::shared_ptr<Device> findDevice(int32_t h) {
    auto &reg = registry();
    std::lock_guard lk(reg.mu);
    auto it = reg.devices.find(h);
    return it == reg.devices.end() ? nullptr : it->second;
}

std::shared_ptr<Device> lastConnected() {
    return findDevice([] {
        auto &reg = registry();
        std::lock_guard lk(reg.mu);
        return reg.lastConnected;
    }());
}

void noteConnected(int32_t h) {
    auto &reg = registry();
    std::lock_guard lk(reg.mu);
    if (reg.devices.count(h))
        reg.lastConnected = h;
}

} // namespace actuator
