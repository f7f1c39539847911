/*
 * Drives a Modbus TCP server on the loopback address in two ways. The class goes through a
 * libmodbus context, whose calls block for a bounded time, and turns their results into a bool, a
 * value or an errno. An order is written to the registers and then polled for until its sequence
 * number comes back. The free functions work on a plain socket the caller must close, so a frame
 * can be malformed on purpose and the raw reply inspected.
 */
#include "RegisterClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

RegisterClient::RegisterClient(int port, const char *from)
    : ctx_(modbus_new_tcp("127.0.0.1", port))
{
    modbus_set_response_timeout(ctx_, 1, 0);
    if (!from) {
        connected_ = modbus_connect(ctx_) == 0;
        return;
    }
    // libmodbus cannot choose the local address: it takes a connected socket.
    const int fd = rawConnect(port, from);
    // The context takes over the descriptor, so the destructor's modbus_close ends this connection
    // too.
    connected_ = fd >= 0 && modbus_set_socket(ctx_, fd) == 0;
}

RegisterClient::~RegisterClient()
{
    modbus_close(ctx_);
    modbus_free(ctx_);
}

bool RegisterClient::read(std::array<uint16_t, 17> &regs)
{
    return modbus_read_registers(ctx_, 0, 17, regs.data()) == 17;
}

int RegisterClient::reg(int r)
{
    uint16_t v;
    // A register spans 0 to 65535, so -1 cannot be mistaken for a value.
    return modbus_read_registers(ctx_, r, 1, &v) == 1 ? v : -1;
}

int RegisterClient::write(int addr, const std::vector<uint16_t> &values)
{
    errno = 0;
    return modbus_write_registers(ctx_, addr, int(values.size()), values.data()) == int(values.size()) ? 0 : errno;
}

int RegisterClient::writeOne(int addr, uint16_t value)
{
    errno = 0;
    return modbus_write_register(ctx_, addr, value) == 1 ? 0 : errno;
}

int RegisterClient::order(uint16_t command, uint16_t argument, uint16_t sequence, uint16_t seconds)
{
    // The time goes first so that it is in place when the command arrives; if this write fails, no
    // command is sent.
    if (const int e = writeOne(16, seconds))
        return e;
    return write(10, {command, argument, sequence});
}

bool RegisterClient::waitDone(uint16_t seq, std::array<uint16_t, 17> &regs, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        // State 1 means still running. A failed read is simply retried, and a sequence number
        // reused from the previous order would match its old result at once.
        if (read(regs) && regs[13] == seq && regs[14] != 1)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

int rawConnect(int port, const char *from)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // The local port stays 0, so the kernel picks a free one.
        if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<uint8_t> rawTransact(int fd, const std::vector<uint8_t> &bytes, int timeoutMs)
{
    if (!bytes.empty() && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
        return {};
    std::vector<uint8_t> in;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The length field counts the bytes after the first six: a one-register reply has length 5
        // and is complete at 11 bytes.
        if (in.size() >= 7 && in.size() >= size_t(6 + (in[4] << 8 | in[5])))
            return in;
        // Recomputed each round, so a reply trickling in cannot extend the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            return {};
        uint8_t b[300];
        const ssize_t n = recv(fd, b, sizeof b, 0);
        if (n <= 0)
            return {};
        in.insert(in.end(), b, b + n);
    }
}

bool closedByPeer(int fd, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            return false;
        uint8_t b[300];
        const ssize_t n = recv(fd, b, sizeof b, 0);
        // Data still arriving is discarded; only an orderly end or a reset counts as closed.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
    }
}

std::vector<uint8_t> mbap(const std::vector<uint8_t> &pdu, uint16_t tid, uint16_t protocol)
{
    // The length includes the unit id: a 5-byte pdu gives 6, and a 12-byte frame.
    const size_t len = pdu.size() + 1;
    std::vector<uint8_t> f(6 + len);
    f[0] = uint8_t(tid >> 8);
    f[1] = uint8_t(tid);
    f[2] = uint8_t(protocol >> 8);
    f[3] = uint8_t(protocol);
    f[4] = uint8_t(len >> 8);
    f[5] = uint8_t(len);
    f[6] = 1;
    for (size_t i = 0; i < pdu.size(); ++i)
        f[7 + i] = pdu[i];
    return f;
}
