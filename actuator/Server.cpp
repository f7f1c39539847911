#include "Server.h"

#include "Device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace actuator {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kFaultPollInterval = 2s;
constexpr int kDefaultIdleSeconds = 60;
constexpr int kDefaultMaxClients = 10;
constexpr int kDefaultMeasureSeconds = 30;
constexpr int kGrainChangeSeconds = 2;
constexpr int kMaxMeasureSeconds = 600; // longer times answer exception 03
// Fault codes of the link, above anything the instrument reports.
constexpr uint16_t kFaultUnknown = 0xFFFF;  // the fault code could not be read: communication fault
constexpr uint16_t kFaultBusy = 0xFFFE;     // the instrument refused the command: still busy
constexpr uint16_t kFaultNoResult = 0xFFFD; // no result: the program could not compute one, or the reading was 0
// Why a command ended failed when the instrument names no fault of its own.
constexpr uint16_t kFaultResetEnded = 0xFFFC;    // ended by a PLC reset
constexpr uint16_t kFaultServerStopped = 0xFFFB; // ended because the server stopped
constexpr uint16_t kFaultTimedOut = 0xFFFA;      // no answer within the command's time + 5 s
constexpr uint16_t kFaultFailedNoCode = 0xFFF9;  // the instrument reported failure without a code
// A switch to another port waits this long beyond a running command's own bound.
constexpr auto kSwitchMargin = 2s;
constexpr size_t kMaxPendingOutput = 64 * 1024;
constexpr int kReadChunksPerRound = 8; // one chatty client cannot starve the others

constexpr size_t kMbapSize = 7;
constexpr int kMaxMbapLength = 254; // unit id + 253-byte PDU

enum Exception : uint8_t { IllegalFunction = 1, IllegalAddress = 2, IllegalValue = 3, Busy = 6 };

// Every function code that writes, whether this server implements it or not:
// a host that may not command gets the same answer for all of them.
bool writes(uint8_t fc) { return fc == 0x05 || fc == 0x06 || fc == 0x0F || fc == 0x10 || fc == 0x16 || fc == 0x17; }

constexpr size_t kMaxCommandHosts = 64;
constexpr size_t kMaxRefusedRemembered = 256; // addresses reported once each

// Hosts allowed to write; empty and not refuseAll: any host. Shared by the
// network thread and whoever sets it; it outlives any restart of the server.
struct CommandHosts {
    std::mutex mu;
    std::vector<uint32_t> allowed;  // network order
    std::vector<uint32_t> reported; // refused and already handed to the hook
    RefusedHostProc hook = nullptr;
    // A list that could not be applied: nobody may write until one can. Falling
    // back to "any host" would open the PLC to the network it was closed to.
    bool refuseAll = false;
};

CommandHosts &commandHosts() {
    static CommandHosts *h = new CommandHosts; // the network thread may still ask at exit
    return *h;
}

// True when peer may write. The first refusal of an address goes to the hook,
// outside the lock (a hook may set the list again).
bool mayCommand(uint32_t peer) {
    CommandHosts &ch = commandHosts();
    RefusedHostProc hook = nullptr;
    {
        std::lock_guard lk(ch.mu);
        if ((ch.allowed.empty() && !ch.refuseAll) ||
            std::find(ch.allowed.begin(), ch.allowed.end(), peer) != ch.allowed.end())
            return true;
        if (ch.reported.size() < kMaxRefusedRemembered &&
            std::find(ch.reported.begin(), ch.reported.end(), peer) == ch.reported.end()) {
            ch.reported.push_back(peer);
            hook = ch.hook;
        }
    }
    if (hook) {
        char text[INET_ADDRSTRLEN] = {};
        in_addr a{};
        a.s_addr = peer;
        if (::inet_ntop(AF_INET, &a, text, sizeof text)) {
            try {
                hook(text);
            } catch (...) {
            }
        }
    }
    return false;
}

// The command list as the eviction sees it: whether one is in force, and who is on it.
struct Listed {
    bool restricted = false;
    std::vector<uint32_t> hosts;
    bool has(uint32_t peer) const { return std::find(hosts.begin(), hosts.end(), peer) != hosts.end(); }
};

Listed listedHosts() {
    CommandHosts &ch = commandHosts();
    std::lock_guard lk(ch.mu);
    return {!ch.allowed.empty() || ch.refuseAll, ch.allowed};
}

bool plcWritable(int reg) {
    return reg == preg::Command || reg == preg::Argument || reg == preg::Sequence || reg == preg::Time;
}

uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
void put16(std::vector<uint8_t> &v, uint16_t w) {
    v.push_back(uint8_t(w >> 8));
    v.push_back(uint8_t(w));
}

// Set on the executor thread, the one that calls the callback.
thread_local bool onExecutor = false;

struct Job {
    uint16_t command, argument, sequence, time;
    bool cancelled = false; // a PLC reset came before it started: it fails at once
};

// The longest a command can take in the executor: the instrument's time plus
// the link's grace of 5 s.
std::chrono::seconds jobBound(const Job &j) {
    const int seconds = j.command == 1   ? kGrainChangeSeconds
                        : j.command == 2 ? (j.time ? j.time : kDefaultMeasureSeconds)
                                         : kResetSeconds;
    return std::chrono::seconds(seconds + 5);
}

struct Client {
    int fd;
    uint32_t peer; // IPv4 address, network order
    std::vector<uint8_t> in, out;
    Clock::time_point lastInput;
    bool closing = false;
};

// What a new connection from peer does to the ones there: none gives way
// (nullopt, newcomer accepted), one gives way (its index), or the newcomer is
// turned away (clients.size()).
//
// Without a command list the connection idle the longest gives way when all
// slots are taken, whoever opened it, so a PLC that restarted is never locked
// out by its own half-open sockets. With a list, a host that may not command
// must not be able to knock a commanding PLC off: it never takes a listed
// host's slot, and no address holds more than half the slots, so one host
// flooding connects only ever replaces its own.
std::optional<size_t> admission(const std::vector<Client> &clients, uint32_t peer, size_t maxClients,
                                const Listed &listed) {
    auto idlest = [&](auto &&eligible) {
        std::optional<size_t> best;
        for (size_t i = 0; i < clients.size(); ++i)
            if (eligible(clients[i]) && (!best || clients[i].lastInput < clients[*best].lastInput))
                best = i;
        return best;
    };
    const bool full = clients.size() >= maxClients && !clients.empty();
    if (!listed.restricted)
        return full ? idlest([](const Client &) { return true; }) : std::nullopt;
    const size_t share = std::max<size_t>(1, maxClients / 2);
    const auto own =
        size_t(std::count_if(clients.begin(), clients.end(), [&](const Client &c) { return c.peer == peer; }));
    if (own >= share)
        return idlest([&](const Client &c) { return c.peer == peer; });
    if (!full)
        return std::nullopt;
    if (const auto unlisted = idlest([&](const Client &c) { return !listed.has(c.peer); }))
        return unlisted;
    if (listed.has(peer))
        return idlest([](const Client &) { return true; });
    return clients.size();
}

class Server final {
public:
    ~Server() { stop(); }

    int32_t start(int32_t h, int32_t port, int32_t idleSeconds, int32_t maxClients, SlaveEventProc cb);
    int32_t stop();

private:
    void stopLocked();
    void netLoop();
    void execLoop();
    void serve(Client &c);
    void handlePdu(const uint8_t *pdu, size_t n, uint32_t peer, std::vector<uint8_t> &resp);
    uint8_t applyWrite(int addr, int qty, const uint16_t *values);
    void startCommandLocked();
    void run(const Job &job);
    void emit(uint16_t event);
    // fault, when given, goes to register 9 with the status.
    void finish(const Job &job, uint16_t status, std::optional<uint16_t> fault = std::nullopt);
    uint16_t readFault(Device *dev);
    // The fault code as last read, or read now when none was yet (without
    // taking the fault poll's first report after a start).
    uint16_t currentFault(Device *dev);

    bool runningLocked() const { return net_.joinable(); }
    // Waits (bounded) until no command runs; new commands are refused meanwhile.
    void drainLocked();

    std::mutex ctl_; // start/stop
    std::thread net_, exec_, pendingExec_;
    int listenFd_ = -1, wakeFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};

    // Set by start (also while the server runs: a start on the same port only
    // takes the new values).
    std::atomic<int32_t> handle_{0};
    std::atomic<int> idleSeconds_{kDefaultIdleSeconds};
    std::atomic<size_t> maxClients_{kDefaultMaxClients};
    std::atomic<SlaveEventProc> cb_{nullptr};

    // Shared between the network thread, the executor and start/stop. The
    // registers outlive any restart of the server.
    std::mutex mu_;
    std::condition_variable cv_;     // executor: a job or the stop
    std::condition_variable idleCv_; // start: the running command ended
    std::array<uint16_t, preg::Count> regs_{};
    std::deque<Job> jobs_;        // at most a command and the reset that ends it
    uint16_t runningCommand_ = 0; // the command accepted last, while commandRunning_
    Clock::time_point commandBound_{};
    bool commandRunning_ = false;
    bool draining_ = false; // a switch of port waits: no new commands
    bool stopExec_ = false;
    // Ends the instrument command of the running job: the server stops, or the
    // PLC ordered a reset.
    StopFlag cancel_;

    // Executor only (kept across restarts, like the registers they feed).
    std::array<uint16_t, 10> rec_{};
    uint16_t lastGrain_ = 0;
    int32_t lastFault_ = -1; // -1: not known yet, so the first poll reports
};

int32_t Server::start(int32_t h, int32_t port, int32_t idleSeconds, int32_t maxClients, SlaveEventProc cb) {
    // A restart from inside the callback would have to join its own thread; and
    // waiting for ctl_ there deadlocks with another thread's stop, which joins it.
    if (onExecutor)
        return NotOpen;
    if (!findDevice(h) || port < 1 || port > 65535)
        return BadArg;
    std::lock_guard lk(ctl_);
    if (pendingExec_.joinable())
        pendingExec_.join();
    auto takeSettings = [&] {
        handle_ = h;
        idleSeconds_ = idleSeconds > 0 ? idleSeconds : kDefaultIdleSeconds;
        maxClients_ = size_t(maxClients > 0 ? maxClients : kDefaultMaxClients);
        cb_ = cb;
    };
    if (runningLocked() && port == port_) {
        // Already serving this port: the PLC keeps its connection, its registers
        // and a running command.
        takeSettings();
        return Ok;
    }

    // Bind the new port first: when that fails, a running server stays as it is.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return NotOpen;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return NotOpen;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(fd);
        return NotOpen;
    }
    if (runningLocked()) {
        // Another port: the running command's result and status go out first.
        drainLocked();
        stopLocked();
    }
    listenFd_ = fd;
    wakeFd_ = wake;
    port_ = port;
    takeSettings();
    {
        std::lock_guard m(mu_);
        stopExec_ = false;
        draining_ = false;
    }
    lastFault_ = -1;
    stopping_ = false;
    cancel_.clear();
    try {
        net_ = std::thread([this] { netLoop(); });
        exec_ = std::thread([this] { execLoop(); });
    } catch (...) {
        stopLocked();
        return NotOpen;
    }
    return Ok;
}

void Server::drainLocked() {
    // The transactions around the command (sequence, data, fault code) take
    // their wire time on top on a slow line.
    const auto dev = findDevice(handle_);
    const auto margin = kSwitchMargin + (dev ? 4 * dev->timing().longestExchange() : microseconds{0});
    std::unique_lock m(mu_);
    draining_ = true;
    idleCv_.wait_until(m, commandBound_ + margin, [&] { return !commandRunning_; });
}

int32_t Server::stop() {
    std::unique_lock lk(ctl_, std::defer_lock);
    if (onExecutor) {
        // From the callback: whoever holds ctl_ is starting or stopping the
        // server and joins this thread, so waiting for it would never end.
        while (!lk.try_lock()) {
            if (stopping_)
                return Ok;
            std::this_thread::yield();
        }
    } else {
        lk.lock();
    }
    stopLocked();
    if (pendingExec_.joinable() && pendingExec_.get_id() != std::this_thread::get_id())
        pendingExec_.join();
    return Ok;
}

void Server::stopLocked() {
    stopping_ = true;
    cancel_.raise();
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    {
        std::lock_guard m(mu_);
        stopExec_ = true;
    }
    cv_.notify_all();
    if (net_.joinable())
        net_.join();
    if (exec_.joinable()) {
        if (exec_.get_id() == std::this_thread::get_id())
            pendingExec_ = std::move(exec_); // called from the callback: joined by the next start/stop
        else
            exec_.join();
    }
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    port_ = 0;
    std::lock_guard m(mu_);
    if (commandRunning_ && !onExecutor) {
        // Abandoned without an event: the registers say it ended, failed, so a
        // PLC reading them after a restart does not wait for it forever.
        regs_[preg::DoneSeq] = regs_[preg::Sequence];
        regs_[preg::Status] = Failed;
        regs_[preg::Event] = rec_[preg::Event] = 255;
        regs_[preg::Fault] = rec_[preg::Fault] = kFaultServerStopped;
        commandRunning_ = false;
        jobs_.clear();
    }
    draining_ = false;
    idleCv_.notify_all();
}

// ---- network thread ------------------------------------------------------

void Server::netLoop() {
    std::vector<Client> clients;
    auto nextTick = Clock::now() + 1s;
    // Out of descriptors, a pending connection cannot be accepted and keeps the
    // listening socket readable: stop listening for a moment instead of spinning.
    auto acceptPausedUntil = Clock::now();
    std::vector<pollfd> fds;
    while (!stopping_) {
        const auto idle = std::chrono::seconds(idleSeconds_.load());
        auto now = Clock::now();
        auto wakeAt = nextTick;
        if (acceptPausedUntil > now)
            wakeAt = std::min(wakeAt, acceptPausedUntil);
        for (const Client &c : clients)
            wakeAt = std::min(wakeAt, c.lastInput + idle);
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();

        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({acceptPausedUntil > now ? -1 : listenFd_, POLLIN, 0});
        for (const Client &c : clients)
            fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        const int n = ::poll(fds.data(), fds.size(), int(std::clamp<long long>(waitMs, 0, 1000)));
        if (n < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        now = Clock::now();
        if (now >= nextTick) {
            std::lock_guard m(mu_);
            ++regs_[preg::Alive];
            nextTick += 1s;
            if (nextTick < now)
                nextTick = now + 1s;
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            Client &c = clients[i];
            const short re = fds[i + 2].revents;
            if (re & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
                for (int chunk = 0; chunk < kReadChunksPerRound && !c.closing; ++chunk) {
                    uint8_t buf[512];
                    const ssize_t got = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (got > 0) {
                        c.lastInput = now;
                        c.in.insert(c.in.end(), buf, buf + got);
                        serve(c);
                        if (size_t(got) < sizeof buf)
                            break;
                    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                        break;
                    } else {
                        c.closing = true; // peer closed, or any receive error
                    }
                }
            }
            if (!c.closing && !c.out.empty()) {
                const ssize_t sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent > 0)
                    c.out.erase(c.out.begin(), c.out.begin() + sent);
                else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    c.closing = true;
                if (c.out.size() > kMaxPendingOutput)
                    c.closing = true; // a client that never reads its answers
            }
            if (now - c.lastInput >= idle)
                c.closing = true;
        }
        std::erase_if(clients, [](const Client &c) {
            if (c.closing)
                ::close(c.fd);
            return c.closing;
        });
        if (fds[1].revents & POLLIN) {
            for (;;) {
                sockaddr_in from{};
                socklen_t fromSize = sizeof from;
                const int fd =
                    ::accept4(listenFd_, reinterpret_cast<sockaddr *>(&from), &fromSize, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                        acceptPausedUntil = now + 100ms;
                    break;
                }
                if (const auto out = admission(clients, from.sin_addr.s_addr, maxClients_, listedHosts())) {
                    if (*out == clients.size()) {
                        ::close(fd); // every slot belongs to a host that may command
                        continue;
                    }
                    ::close(clients[*out].fd);
                    clients.erase(clients.begin() + std::ptrdiff_t(*out));
                }
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // A peer that vanished (power cut, cable) is noticed within about 25 s.
                const int keepIdle = 10, keepInterval = 5, keepCount = 3;
                ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
                ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepIdle, sizeof keepIdle);
                ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepInterval, sizeof keepInterval);
                ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepCount, sizeof keepCount);
                clients.push_back({fd, from.sin_addr.s_addr, {}, {}, now});
            }
        }
    }
    for (const Client &c : clients)
        ::close(c.fd);
}

// Cuts complete MBAP frames out of the input and answers them. A frame that
// cannot be Modbus TCP (protocol id, length) ends the connection: there is no
// way to find the next frame boundary after it.
void Server::serve(Client &c) {
    std::vector<uint8_t> resp;
    while (!c.closing && c.in.size() >= kMbapSize) {
        const uint8_t *h = c.in.data();
        const uint16_t protocol = be16(h + 2);
        const uint16_t length = be16(h + 4);
        if (protocol != 0 || length < 2 || length > kMaxMbapLength) {
            c.closing = true;
            return;
        }
        const size_t frame = 6 + size_t(length);
        if (c.in.size() < frame)
            return; // wait for the rest; other clients are served meanwhile
        resp.clear();
        handlePdu(h + kMbapSize, length - 1, c.peer, resp);
        c.out.insert(c.out.end(), h, h + 4); // transaction and protocol id
        put16(c.out, uint16_t(resp.size() + 1));
        c.out.push_back(h[6]); // unit id echoed
        c.out.insert(c.out.end(), resp.begin(), resp.end());
        c.in.erase(c.in.begin(), c.in.begin() + frame);
    }
}

void Server::handlePdu(const uint8_t *p, size_t n, uint32_t peer, std::vector<uint8_t> &resp) {
    const uint8_t fc = p[0];
    auto exception = [&](uint8_t code) { resp = {uint8_t(fc | 0x80), code}; };
    // 01: the request is "not an allowable action" for this client; nothing is
    // looked at or changed.
    if (writes(fc) && !mayCommand(peer))
        return exception(IllegalFunction);
    switch (fc) {
    case 0x03: {
        if (n != 5)
            return exception(IllegalValue);
        const int addr = be16(p + 1), qty = be16(p + 3);
        if (qty < 1 || qty > 125)
            return exception(IllegalValue);
        if (addr + qty > preg::Count)
            return exception(IllegalAddress);
        resp = {fc, uint8_t(qty * 2)};
        std::lock_guard m(mu_);
        for (int i = 0; i < qty; ++i)
            put16(resp, regs_[addr + i]);
        return;
    }
    case 0x06: {
        if (n != 5)
            return exception(IllegalValue);
        const int addr = be16(p + 1);
        const uint16_t value = be16(p + 3);
        if (addr >= preg::Count || !plcWritable(addr))
            return exception(IllegalAddress);
        if (const uint8_t e = applyWrite(addr, 1, &value))
            return exception(e);
        resp.assign(p, p + 5);
        return;
    }
    case 0x10: {
        if (n < 6)
            return exception(IllegalValue);
        const int addr = be16(p + 1), qty = be16(p + 3), bytes = p[5];
        if (qty < 1 || qty > 123 || bytes != qty * 2 || n != size_t(6 + bytes))
            return exception(IllegalValue);
        if (addr + qty > preg::Count)
            return exception(IllegalAddress);
        uint16_t values[123];
        for (int i = 0; i < qty; ++i) {
            if (!plcWritable(addr + i))
                return exception(IllegalAddress);
            values[i] = be16(p + 6 + 2 * i);
        }
        if (const uint8_t e = applyWrite(addr, qty, values))
            return exception(e);
        resp.assign(p, p + 5);
        return;
    }
    default:
        return exception(IllegalFunction);
    }
}

uint8_t Server::applyWrite(int addr, int qty, const uint16_t *values) {
    if (addr < 0 || qty < 1 || addr + qty > preg::Count)
        return IllegalAddress;
    std::lock_guard m(mu_);
    if (addr <= preg::Time && addr + qty > preg::Time && values[preg::Time - addr] > kMaxMeasureSeconds)
        return IllegalValue;
    const bool touchesCommand = addr <= preg::Sequence && addr + qty > preg::Command;
    std::array<uint16_t, preg::Count> next = regs_;
    std::copy(values, values + qty, next.begin() + addr);
    const bool starts = touchesCommand && next[preg::Sequence] != regs_[preg::Sequence];
    if (touchesCommand && (commandRunning_ || draining_)) {
        // A PLC reset is taken while a command runs (not while the port is
        // being switched): it ends that command as failed, then runs.
        const bool reset = starts && next[preg::Command] == 254 && runningCommand_ != 254 && !draining_;
        if (!reset)
            return Busy;
        cancel_.raise();
        for (Job &j : jobs_)
            j.cancelled = true;
    }
    regs_ = next;
    if (starts)
        startCommandLocked();
    return 0;
}

void Server::startCommandLocked() {
    const uint16_t cmd = regs_[preg::Command];
    if (cmd != 1 && cmd != 2 && cmd != 254) {
        regs_[preg::Status] = Rejected;
        regs_[preg::DoneSeq] = regs_[preg::Sequence];
        return;
    }
    const Job job{cmd, regs_[preg::Argument], regs_[preg::Sequence], regs_[preg::Time]};
    jobs_.push_back(job);
    runningCommand_ = cmd;
    // A reset that ends a running command comes after that command's bound.
    commandBound_ = std::max(commandRunning_ ? commandBound_ : Clock::now(), Clock::now()) + jobBound(job);
    commandRunning_ = true;
    regs_[preg::Status] = Running;
    cv_.notify_one();
}

// ---- executor thread -----------------------------------------------------

void Server::execLoop() {
    onExecutor = true;
    auto nextFaultPoll = Clock::now() + kFaultPollInterval;
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock m(mu_);
            cv_.wait_until(m, nextFaultPoll, [&] { return stopExec_ || !jobs_.empty(); });
            if (stopExec_)
                return;
            if (!jobs_.empty()) {
                job = jobs_.front();
                jobs_.pop_front();
                if (job->cancelled)
                    cancel_.raise();
                else
                    cancel_.clear();
                regs_[preg::Status] = Running; // also after a command a reset ended
            }
        }
        if (job) {
            run(*job);
        } else if (Clock::now() >= nextFaultPoll) {
            // A read that fails is the communication fault: a pulled cable shows
            // while the instrument is idle, and clears when it answers again.
            auto dev = findDevice(handle_);
            uint16_t fault = 0;
            if (!dev || dev->readRegs(ireg::Fault, 1, &fault) != Ok)
                fault = kFaultUnknown;
            if (int32_t(fault) != lastFault_) {
                lastFault_ = fault;
                rec_[preg::Fault] = fault;
                emit(100);
            }
        } else {
            continue;
        }
        nextFaultPoll = Clock::now() + kFaultPollInterval;
    }
}

void Server::emit(uint16_t event) {
    if (stopping_)
        return;
    rec_[preg::Event] = event;
    std::array<uint16_t, 10> record = rec_;
    if (const SlaveEventProc cb = cb_) {
        try {
            cb(record.data(), 0);
        } catch (...) {
        }
    }
    rec_ = record; // the record as the program left it
    std::lock_guard m(mu_);
    std::copy(record.begin(), record.end(), regs_.begin());
}

uint16_t Server::readFault(Device *dev) {
    uint16_t fault = kFaultUnknown;
    if (!dev || dev->readRegs(ireg::Fault, 1, &fault) != Ok)
        fault = kFaultUnknown;
    // Event 255 shows an unreadable code on one label only: the next poll
    // reports it again, to all of them.
    if (fault != kFaultUnknown)
        lastFault_ = fault;
    return fault;
}

uint16_t Server::currentFault(Device *dev) {
    if (lastFault_ >= 0)
        return uint16_t(lastFault_);
    uint16_t fault = kFaultUnknown;
    if (!dev || dev->readRegs(ireg::Fault, 1, &fault) != Ok)
        fault = kFaultUnknown;
    return fault;
}

void Server::finish(const Job &job, uint16_t status, std::optional<uint16_t> fault) {
    std::lock_guard m(mu_);
    if (fault)
        regs_[preg::Fault] = *fault;
    regs_[preg::DoneSeq] = job.sequence;
    regs_[preg::Status] = status;
    // A reset that ended this command is still to run.
    commandRunning_ = !jobs_.empty();
    if (!commandRunning_)
        idleCv_.notify_all();
}

void Server::run(const Job &job) {
    const auto dev = findDevice(handle_);
    bool busy = false;
    // A failed command always leaves a reason in register 9: the instrument's
    // own fault code when it names one, else what the link knows of the end.
    // Stopped: the program is told nothing more, but the registers say the
    // command ended failed (255, and why), not that it still runs.
    auto abandon = [&] {
        rec_[preg::Event] = 255;
        rec_[preg::Fault] = kFaultServerStopped;
        {
            std::lock_guard m(mu_);
            regs_[preg::Event] = 255;
        }
        finish(job, Failed, kFaultServerStopped);
    };
    auto fail = [&](uint16_t linkReason) {
        if (stopping_)
            return abandon();
        const uint16_t fault = busy ? kFaultBusy : readFault(dev.get());
        rec_[preg::Fault] = fault;
        emit(255);
        // Later records keep why it ended, also across a reset that follows.
        rec_[preg::Fault] = fault ? fault : linkReason;
        finish(job, Failed, rec_[preg::Fault]);
    };
    // The reason for an instrument command that did not end done.
    auto reasonOf = [&](int32_t r) -> uint16_t {
        if (cancel_.raised())
            return stopping_ ? kFaultServerStopped : kFaultResetEnded;
        if (r == NoAnswer)
            return kFaultTimedOut;
        if (r == Refused)
            return kFaultFailedNoCode;
        return kFaultUnknown;
    };
    auto instrument = [&](int command, int a, int b) {
        return dev ? dev->runCommand(command, a, b, 0, &cancel_, &busy) : BadArg;
    };
    if (job.cancelled)
        return fail(kFaultResetEnded);
    switch (job.command) {
    case 1: {
        rec_[preg::Grain] = job.argument;
        emit(1);
        if (const int32_t r = instrument(5, job.argument, kGrainChangeSeconds); r != Ok)
            return fail(reasonOf(r));
        lastGrain_ = job.argument;
        emit(2);
        return finish(job, Succeeded);
    }
    case 2: {
        const uint16_t grain = job.argument ? job.argument : lastGrain_;
        const int seconds = job.time ? job.time : kDefaultMeasureSeconds;
        // Event 5 shows the PLC (register 0) and the panel that a measurement
        // runs, for the whole measuring time.
        rec_[preg::Grain] = grain;
        rec_[preg::Fault] = currentFault(dev.get());
        emit(5);
        if (const int32_t r = instrument(2, 0, seconds); r != Ok)
            return fail(reasonOf(r));
        uint16_t data[4] = {};
        if (dev->readRegs(ireg::Data, 4, data) != Ok)
            return fail(kFaultUnknown);
        rec_[preg::Grain] = grain;
        rec_[preg::Result] = data[0]; // raw in; the program writes the result over it
        rec_[preg::Raw] = data[0];
        rec_[preg::Weight] = data[1];
        rec_[preg::Temperature] = data[2];
        rec_[preg::Humidity] = data[3];
        rec_[preg::Fault] = 0; // the program puts kFaultNoResult here when it has no result
        emit(3);
        const bool noResult = data[0] == 0 || rec_[preg::Fault] == kFaultNoResult;
        uint16_t fault = 0;
        if (dev->readRegs(ireg::Fault, 1, &fault) != Ok)
            return fail(kFaultUnknown);
        lastFault_ = fault;
        rec_[preg::Fault] = fault;
        if (stopping_) // stopped while the program took the result: it keeps that reason too
            return abandon();
        emit(4);
        // Status 2 only for a moisture computed from a reading the instrument
        // did not flag: a PLC that trusts it never stores an empty hopper's 0.
        if (fault != 0)
            return finish(job, Failed, fault);
        if (noResult)
            return finish(job, Failed, kFaultNoResult);
        return finish(job, Succeeded);
    }
    case 254:
        emit(254);
        if (const int32_t r = instrument(kResetCommand, 0, kResetSeconds); r != Ok)
            return fail(reasonOf(r));
        return finish(job, Succeeded);
    }
}

Server &server() {
    static Server s;
    return s;
}

} // namespace

int32_t startServer(int32_t h, int32_t port, int32_t idleSeconds, int32_t maxClients, SlaveEventProc cb) {
    return server().start(h, port, idleSeconds, maxClients, cb);
}

int32_t stopServer() { return server().stop(); }

int32_t setCommandHosts(const char *hosts, RefusedHostProc refused) {
    std::vector<uint32_t> allowed;
    bool refuseAll = false; // text that is no list: nobody may write
    if (hosts) {
        const std::string text(hosts);
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find_first_of(", \t\r\n", at);
            const std::string token = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            if (token.empty())
                continue;
            in_addr a{};
            if (::inet_pton(AF_INET, token.c_str(), &a) != 1) {
                refuseAll = true;
                break;
            }
            if (std::find(allowed.begin(), allowed.end(), a.s_addr) == allowed.end())
                allowed.push_back(a.s_addr);
            if (allowed.size() > kMaxCommandHosts) {
                refuseAll = true;
                break;
            }
        }
    }
    CommandHosts &ch = commandHosts();
    std::lock_guard lk(ch.mu);
    ch.refuseAll = refuseAll;
    ch.allowed = refuseAll ? std::vector<uint32_t>{} : std::move(allowed);
    ch.reported.clear();
    ch.hook = refused;
    return refuseAll ? BadArg : Ok;
}

} // namespace actuator
