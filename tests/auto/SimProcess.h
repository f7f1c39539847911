#pragma once
// The instrument simulator as a child process: its pty path, and its
// standard input for changing readings while it runs (each line answered
// "ok"). Usable from any thread.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char **environ;

class SimProcess {
public:
    ~SimProcess() { Stop(); }

    bool Start(const std::string &exe, const std::vector<std::string> &args)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<char *> argv{const_cast<char *>(exe.c_str())};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        toSim_ = in[1];
        fromSim_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        pty_ = ReadLine(5000);
        return !pty_.empty() && pty_[0] == '/';
    }

    const std::string &Pty() const { return pty_; }

    // Sends one command line and waits for its answer.
    bool Command(const std::string &line, int timeoutMs = 5000)
    {
        const std::string l = line + "\n";
        if (write(toSim_, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
            return false;
        return ReadLine(timeoutMs) == "ok";
    }

    void Stop()
    {
        if (toSim_ >= 0)
            close(toSim_); // end of input stops the simulator
        toSim_ = -1;
        if (pid_ > 0) {
            for (int i = 0; i < 300; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                usleep(10000);
            }
            if (pid_ > 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        pid_ = -1;
        if (fromSim_ >= 0)
            close(fromSim_);
        fromSim_ = -1;
    }

private:
    std::string ReadLine(int timeoutMs)
    {
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            pollfd p{fromSim_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return {};
            char tmp[256];
            const ssize_t n = read(fromSim_, tmp, sizeof tmp);
            if (n <= 0)
                return {};
            buf_.append(tmp, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int toSim_ = -1;
    int fromSim_ = -1;
    std::string pty_;
    std::string buf_;
};
