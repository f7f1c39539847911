// The exported C functions: argument checks and the guard that keeps any C++
// exception on this side of the boundary.
#include "Actuator.h"
#include "Device.h"
#include "Server.h"

#include <cctype>

using namespace actuator;

namespace {

// Whatever fn throws, a failed allocation included, comes back as -1, so a caller can't tell it
// from a port that is not open.
template <class Fn>
int32_t guarded(Fn &&fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return NotOpen;
    }
}

// The shared pointer is held until fn returns, so a DestroyDevice on another thread can't free the
// device in the middle of a transaction. An unknown handle gives -4.
template <class Fn>
int32_t withDevice(int32_t h, Fn &&fn) noexcept {
    return guarded([&]() -> int32_t {
        auto dev = findDevice(h);
        return dev ? fn(*dev) : int32_t(BadArg);
    });
}

// Checked before each narrowing to uint16_t, which would otherwise wrap silently: 65536 would go
// out as 0.
bool fitsWord(int32_t v) { return v >= 0 && v <= 0xFFFF; }

// Reads up to `limit` words from `reg`; the number of words read, or a failure.
int32_t readWords(int32_t h, int reg, int limit, uint16_t *words, int32_t count) {
    if (!words || count < 1)
        return BadArg;
    // A larger count is cut, not refused: ReadDatas with count 10 reads 4 words and returns 4.
    // Success is therefore a positive count here, not 0.
    const int n = count > limit ? limit : count;
    return withDevice(h, [&](Device &d) {
        const int32_t r = d.readRegs(reg, n, words);
        return r == Ok ? n : r;
    });
}

} // namespace

extern "C" {

int32_t CreateWrDevice(const char *port, int32_t baud, char parity, int32_t dataBits, int32_t stopBits) {
    return guarded([&]() -> int32_t {
        // Lower-case letters are accepted. The cast matters because toupper is undefined for a
        // negative char.
        const char p = char(std::toupper(static_cast<unsigned char>(parity)));
        if (!port || !*port || baud <= 0 || (p != 'N' && p != 'E' && p != 'O') || dataBits < 5 || dataBits > 8 ||
            stopBits < 1 || stopBits > 2)
            return BadArg;
        // Only registers the settings and returns a handle from 1 up; the port is opened by
        // ConnectDevice.
        return createDevice({portPath(port), baud, p, dataBits, stopBits});
    });
}

int32_t ConnectDevice(int32_t h) {
    return withDevice(h, [&](Device &d) {
        const int32_t r = d.connect();
        // A silent or refusing instrument still leaves the port open, so the handle becomes the
        // one ResponseState writes to.
        if (r != NotOpen)
            noteConnected(h);
        return r;
    });
}

int32_t Disconnect(int32_t h) {
    return withDevice(h, [](Device &d) { return d.disconnect(); });
}

int32_t DestroyDevice(int32_t h) {
    // Drops the registry's reference; the port closes once the last call still using the device
    // has ended.
    return guarded([&] { return destroyDevice(h); });
}

int32_t StartTcpSlaveEx(int32_t h, int32_t port, int32_t idleSeconds, int32_t maxClients, SlaveEventProc cb) {
    return guarded([&] { return startServer(h, port, idleSeconds, maxClients, cb); });
}

int32_t StopTcpSlave(void) {
    return guarded([] { return stopServer(); });
}

int32_t SendCommands(int32_t h, int32_t command, int32_t a, int32_t b, int32_t c) {
    // Blocks until the command ends, at most about b + 5 seconds after it was accepted; runCommand
    // checks the ranges itself.
    return withDevice(h, [&](Device &d) { return d.runCommand(command, a, b, c); });
}

int32_t ResetCommand(int32_t h) {
    return withDevice(h, [](Device &d) { return d.runCommand(kResetCommand, 0, kResetSeconds, 0); });
}

int32_t ResponseState(int32_t /*id*/, int32_t state) {
    return guarded([&]() -> int32_t {
        if (!fitsWord(state))
            return BadArg;
        // With no connected device the stored handle is 0, which is never issued, so the lookup
        // finds nothing.
        auto dev = lastConnected();
        return dev ? dev->writeReg(ireg::HostState, uint16_t(state)) : int32_t(NotOpen);
    });
}

int32_t ReadDatas(int32_t h, uint16_t *words, int32_t count) { return readWords(h, ireg::Data, 4, words, count); }

int32_t ReadVcc(int32_t h, uint16_t *millivolts) {
    if (!millivolts)
        return BadArg;
    return withDevice(h, [&](Device &d) { return d.readRegs(ireg::Vcc, 1, millivolts); });
}

int32_t ReadWeight(int32_t h, int16_t *raw) {
    if (!raw)
        return BadArg;
    return withDevice(h, [&](Device &d) {
        uint16_t w = 0;
        const int32_t r = d.readRegs(ireg::LiveWeight, 1, &w);
        // The register holds a two's complement value: 0xFFFF becomes -1. On failure *raw keeps
        // its old value.
        if (r == Ok)
            *raw = int16_t(w);
        return r;
    });
}

int32_t ReadFaultCode(int32_t h, uint16_t *code) {
    if (!code)
        return BadArg;
    return withDevice(h, [&](Device &d) { return d.readRegs(ireg::Fault, 1, code); });
}

int32_t ReadVersion(int32_t h, uint16_t *words, int32_t count) { return readWords(h, ireg::Version, 2, words, count); }

int32_t WriteParams(int32_t h, int32_t startFreq, int32_t stopFreq, int32_t step, int32_t decay, int32_t ask) {
    if (!fitsWord(startFreq) || !fitsWord(stopFreq) || !fitsWord(step) || !fitsWord(decay) || !fitsWord(ask))
        return BadArg;
    return withDevice(h, [&](Device &d) {
        const uint16_t v[5] = {uint16_t(startFreq), uint16_t(stopFreq), uint16_t(step), uint16_t(decay), uint16_t(ask)};
        return d.writeRegs(ireg::Params, 5, v);
    });
}

int32_t SetCommandHosts(const char *hosts, RefusedHostProc refused) {
    return guarded([&] { return setCommandHosts(hosts, refused); });
}

} // extern "C"
