#pragma once
// The server tests' register-level client: any register, any sequence, errno
// results, a chosen local address; plus raw-socket helpers for requests
// libmodbus would never send. (tools/plc's PlcClient instead plays the
// sampling system one whole command at a time.)
#include <modbus.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class RegisterClient final {
public:
    // from, when given, is the local address to connect from (see rawConnect).
    explicit RegisterClient(int port, const char *from = nullptr);
    ~RegisterClient();
    RegisterClient(const RegisterClient &) = delete;
    RegisterClient &operator=(const RegisterClient &) = delete;

    bool connected() const { return connected_; }
    // All 17 registers; empty optional-like: ok=false on failure.
    bool read(std::array<uint16_t, 17> &regs);
    int reg(int r); // -1 on failure
    // 0 ok, else errno of the failure (EMBXSBUSY, EMBXILADD ...).
    int write(int addr, const std::vector<uint16_t> &values);
    int writeOne(int addr, uint16_t value);
    // Writes time, then command/argument/sequence in one request.
    int order(uint16_t command, uint16_t argument, uint16_t sequence, uint16_t seconds = 1);
    // Polls until the done sequence is seq (false after limitMs).
    bool waitDone(uint16_t seq, std::array<uint16_t, 17> &regs, int limitMs = 5000);

private:
    modbus_t *ctx_;
    bool connected_ = false;
};

// A connection to the server on 127.0.0.1; from, when given, is the local
// address to connect from (any of 127.0.0.0/8 works without setup).
int rawConnect(int port, const char *from = nullptr);
// Sends bytes; returns one reply frame (MBAP + PDU), or empty when the server
// closed the connection or said nothing within timeoutMs.
std::vector<uint8_t> rawTransact(int fd, const std::vector<uint8_t> &bytes, int timeoutMs = 1000);
// True when the peer closed the connection within timeoutMs.
bool closedByPeer(int fd, int timeoutMs);
// A well-formed MBAP frame around pdu.
std::vector<uint8_t> mbap(const std::vector<uint8_t> &pdu, uint16_t tid = 1, uint16_t protocol = 0);
