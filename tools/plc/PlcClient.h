#pragma once
// A sampling-system (PLC) client of the program's Modbus TCP server: writes a
// command into registers 10..12 and waits until register 13 shows its sequence.
#include <array>
#include <cstdint>
#include <string>

struct _modbus;

class PlcClient {
public:
    static constexpr int kRegisters = 17;
    using Registers = std::array<uint16_t, kRegisters>;

    PlcClient() = default;
    ~PlcClient();
    PlcClient(const PlcClient &) = delete;
    PlcClient &operator=(const PlcClient &) = delete;

    // host must be a loopback or plant address given by the operator.
    bool Connect(const std::string &host, int port, int timeoutMs = 1000);
    void Close();
    bool Connected() const { return ctx_ != nullptr; }
    bool Read(Registers &regs);
    // Sets the measuring time (register 16), then runs command/arg and waits
    // up to waitMs for it to finish. Returns the status (2 ok, 3 failed,
    // 4 rejected) or -1 on a link failure or time-out.
    int Run(uint16_t command, uint16_t arg, uint16_t measureSeconds, int waitMs, Registers *after = nullptr);
    std::string LastError() const { return error_; }
    // How often Run reads the status while it waits (default 1 ms: a result
    // is seen as soon as it is there; a plant PLC reads every 100 to 500 ms).
    void SetPollInterval(int ms) { pollMs_ = ms < 1 ? 1 : ms; }

private:
    _modbus *ctx_ = nullptr;
    uint16_t seq_ = 0;
    int pollMs_ = 1;
    std::string error_;
};
