/*
 * Runs commands on a Modbus TCP server through libmodbus and reads back its registers. Connect
 * opens the link and takes over the sequence number found in register 12; Run gives each command
 * the next number, writes it and polls through Read until the server shows that number as
 * finished. Close drops the context, which the other methods need, so Connect must come first. A
 * failed libmodbus call leaves its reason in the error text.
 */
#include "PlcClient.h"
#include <modbus/modbus.h>

#include <cerrno>
#include <chrono>
#include <thread>

PlcClient::~PlcClient() { Close(); }

bool PlcClient::Connect(const std::string &host, int port, int timeoutMs)
{
    Close();
    ctx_ = modbus_new_tcp(host.c_str(), port);
    if (!ctx_) {
        error_ = modbus_strerror(errno);
        return false;
    }
    // libmodbus takes seconds and microseconds apart: 1500 ms becomes 1 and 500000.
    modbus_set_response_timeout(ctx_, timeoutMs / 1000, (timeoutMs % 1000) * 1000);
    if (modbus_connect(ctx_) != 0) {
        error_ = modbus_strerror(errno);
        Close();
        return false;
    }
    Registers regs{};
    if (Read(regs))
        seq_ = regs[12]; // continue after the sequence written last, finished or not
    return true;
}

void PlcClient::Close()
{
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
        ctx_ = nullptr;
    }
}

bool PlcClient::Read(Registers &regs)
{
    if (!ctx_)
        return false;
    if (modbus_read_registers(ctx_, 0, kRegisters, regs.data()) != kRegisters) {
        error_ = modbus_strerror(errno);
        return false;
    }
    return true;
}

int PlcClient::Run(uint16_t command, uint16_t arg, uint16_t measureSeconds, int waitMs, Registers *after)
{
    if (!ctx_)
        return -1;
    if (modbus_write_register(ctx_, 16, measureSeconds) != 1) {
        error_ = modbus_strerror(errno);
        return -1;
    }
    // After 65535 the cast wraps to 0, which is skipped, so the next number is 1.
    seq_ = static_cast<uint16_t>(seq_ + 1);
    if (seq_ == 0)
        seq_ = 1;
    const uint16_t cmd[3] = {command, arg, seq_};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The server answers "busy" while its previous command still runs.
    while (modbus_write_registers(ctx_, 10, 3, cmd) != 3) {
        error_ = modbus_strerror(errno);
        if (errno != EMBXSBUSY || std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Registers regs{};
    while (std::chrono::steady_clock::now() <= deadline) {
        if (!Read(regs))
            return -1;
        // An earlier command's status still stands under its own number, so both conditions are
        // needed.
        if (regs[13] == seq_ && regs[14] >= 2) {
            if (after)
                *after = regs;
            return regs[14];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs_));
    }
    error_ = "time-out";
    return -1;
}
