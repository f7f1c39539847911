#pragma once
// The instrument simulator as a child process: the pseudo-terminal it serves
// (the first line it prints) and its control channel on standard input, where
// every line is answered by one line ("ok", "<register>=<value>" or
// "error: ...").
//
// Threads: Send and Reg may be called from any thread, also from several at
// once: a lock keeps each line together with its answer. Start, Finish and
// Stop belong to the thread that owns the object, with no Send under way.
//
// With HUMITRO_SIM_BAUD set, the simulator paces its answers at that rate
// (see SimBaud.h) unless the test gave --baud itself.
//
// Header-only so that the benchmarks, which build without the kit's target,
// can use it too.
#include "SimBaud.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef HUMITRO_SIM
#error "HUMITRO_SIM, the simulator's path, comes with the humitro_testkit target"
#endif

extern char **environ;

class SimProcess final {
public:
    using Args = std::vector<std::string>;

    // Nothing runs until Start.
    SimProcess() = default;

    // The build's simulator with args, running on return. Throws when it does
    // not come up, so that a fixture holding it fails its test at once.
    explicit SimProcess(const Args &args)
    {
        if (!Start(HUMITRO_SIM, args)) {
            Stop();
            throw std::runtime_error("humitro-sim did not start or printed no terminal path");
        }
    }

    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts exe with args (and the pacing of HUMITRO_SIM_BAUD); true once it
    // has printed its terminal path.
    bool Start(const std::string &exe, const Args &args)
    {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0)
            return false;
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, fromChild[1], STDOUT_FILENO);
        std::vector<char *> argv{const_cast<char *>(exe.c_str())};
        const Args pacing = SimPacingArgs(args);
        for (const Args *list : {&args, &pacing})
            for (const auto &a : *list)
                argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(toChild[0]);
        close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        pty_ = ReadLine(5000);
        return !pty_.empty() && pty_[0] == '/';
    }

    // The terminal the simulator serves, for the library's serial port.
    const std::string &Pty() const { return pty_; }
    pid_t Pid() const { return pid_; }

    // Sends one control line; the simulator's answer, or "" when none came
    // within timeoutMs or the simulator no longer reads.
    std::string Send(const std::string &line, int timeoutMs = 5000)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        const std::string l = line + "\n";
        if (in_ < 0 || write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
            return {};
        return ReadLine(timeoutMs);
    }

    // A register as the simulator holds it, -1 on failure.
    int Reg(int r)
    {
        const std::string answer = Send("get " + std::to_string(r));
        const std::string prefix = std::to_string(r) + "=";
        return answer.rfind(prefix, 0) == 0 ? std::stoi(answer.substr(prefix.size())) : -1;
    }

    // The simulator's "stats" line as key and value (the latencies one
    // comma-separated string); empty when it did not answer.
    std::map<std::string, std::string> Stats()
    {
        std::map<std::string, std::string> out;
        std::istringstream in(Send("stats"));
        for (std::string field; in >> field;)
            if (const auto eq = field.find('='); eq != std::string::npos)
                out[field.substr(0, eq)] = field.substr(eq + 1);
        return out;
    }

    // One counter of the "stats" line, -1 when there is none.
    long Stat(const std::string &key)
    {
        const auto all = Stats();
        const auto it = all.find(key);
        return it == all.end() || it->second.empty() ? -1 : std::stol(it->second);
    }

    // Closes standard input, on which the simulator ends, and waits up to
    // timeoutMs: its exit status (128 + signal when killed), or -1 when it
    // still runs or never ran.
    int Finish(int timeoutMs = 3000)
    {
        if (pid_ <= 0)
            return -1;
        if (in_ >= 0) {
            close(in_);
            in_ = -1;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // Finish, then SIGKILL for a simulator that does not end; closes the
    // pipes. Harmless when called again.
    void Stop()
    {
        if (Finish() < 0 && pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        if (in_ >= 0)
            close(in_);
        in_ = -1;
        if (out_ >= 0)
            close(out_);
        out_ = -1;
    }

private:
    std::string ReadLine(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const auto eol = buf_.find('\n'); eol != std::string::npos) {
                std::string line = buf_.substr(0, eol);
                buf_.erase(0, eol + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char b[256];
            const ssize_t n = read(out_, b, sizeof b);
            if (n <= 0)
                return {};
            buf_.append(b, static_cast<size_t>(n));
        }
    }

    std::mutex lock_;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buf_;
    std::string pty_;
};
