#pragma once
// A child process started with posix_spawn, for tests that also run under
// ThreadSanitizer. QProcess (Qt 6.4) starts its children in a way the
// sanitizer does not follow, and afterwards it no longer sees the starting
// thread's locks: every later hand-over between that thread and a worker is
// then reported as a race. posix_spawn keeps the sanitizer's view intact.
//
// Standard input and error go to /dev/null; standard output too, or into a
// pipe whose lines ReadLines hands out. Belongs to the thread that owns it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

struct ChildProcessOptions {
    std::string dir{};          // working folder; empty: the test's
    bool captureOutput = false; // standard output into a pipe
};

class ChildProcess final {
public:
    using Options = ChildProcessOptions;

    ChildProcess() = default;
    ~ChildProcess()
    {
        Kill(SIGKILL);
        Wait(5000);
        if (out_ >= 0)
            close(out_);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts program (looked up on PATH) with args; false when it cannot.
    bool Start(const std::string &program, const std::vector<std::string> &args, const Options &options = {})
    {
        if (Running())
            return false;
        if (out_ >= 0) {
            close(out_);
            out_ = -1;
        }
        pending_.clear();
        int pipeFds[2] = {-1, -1};
        if (options.captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (options.captureOutput)
            posix_spawn_file_actions_adddup2(&fa, pipeFds[1], STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (!options.dir.empty())
            posix_spawn_file_actions_addchdir_np(&fa, options.dir.c_str());
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (options.captureOutput) {
            close(pipeFds[1]);
            out_ = pipeFds[0];
        }
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        exitCode_ = -1;
        return true;
    }

    bool Running()
    {
        Reap(false);
        return pid_ > 0;
    }
    pid_t Pid() const { return pid_; }

    void Kill(int signal)
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }

    // Waits up to ms for the end; true once it has ended.
    bool Wait(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Running()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The exit code after a normal end, else -1.
    int ExitCode() const { return exitCode_; }

    // The whole lines printed since the last call (without their '\n').
    std::vector<std::string> ReadLines()
    {
        std::vector<std::string> lines;
        if (out_ < 0)
            return lines;
        char buf[4096];
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP)))
                break;
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0)
                break;
            pending_.append(buf, size_t(n));
        }
        size_t nl;
        while ((nl = pending_.find('\n')) != std::string::npos) {
            lines.push_back(pending_.substr(0, nl));
            pending_.erase(0, nl + 1);
        }
        return lines;
    }

private:
    void Reap(bool block)
    {
        if (pid_ <= 0)
            return;
        int status = 0;
        if (waitpid(pid_, &status, block ? 0 : WNOHANG) == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int exitCode_ = -1;
    std::string pending_;
};
