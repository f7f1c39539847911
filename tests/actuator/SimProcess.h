#pragma once
// The instrument simulator as a child process: its pseudo-terminal path and a
// control line channel (each line answered "ok" / "R=value" / "error: ...").
#include <string>
#include <sys/types.h>
#include <vector>

class SimProcess final {
public:
    explicit SimProcess(std::vector<std::string> args = {});
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    const std::string &path() const { return path_; }
    pid_t pid() const { return pid_; }
    // Sends one control line and returns the simulator's answer ("" on time-out).
    std::string send(const std::string &line);
    // Register value as the simulator sees it (-1 on failure).
    int reg(int r);
    // Closes standard input and waits for the exit; returns the exit status or -1.
    int finish(int timeoutMs = 3000);

private:
    std::string readLine(int timeoutMs);
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buf_, path_;
};

// A TCP port that was free a moment ago (bound to port 0 and released).
int freeTcpPort();
