#pragma once
// The real program on a pseudo-terminal of the test, answering its prompts
// as an administrator types them.
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TerminalRun {
    int rc = -1;
    QString output;      // everything the terminal showed
    bool echoes = false; // the terminal echoes again at the end
    bool interrupted = false;
};

// Starts the program with args on a new pseudo-terminal; each answer is typed once its
// prompt has appeared. inChild runs in the child before the program starts
// (only calls that are safe after fork).
inline TerminalRun RunOnTerminal(const QString &program, const std::vector<std::string> &args,
                                 const std::vector<std::pair<QString, std::string>> &dialog,
                                 const std::function<void()> &inChild = {})
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<char *> argv{const_cast<char *>("humitro")};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (inChild)
            inChild();
        execv(path.constData(), argv.data());
        _exit(127);
    }
    TerminalRun run;
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    QByteArray seen;
    size_t next = 0;
    qsizetype answeredUpTo = 0;
    QDeadlineTimer deadline(30000);
    for (;;) {
        if (next < dialog.size()) {
            const QByteArray prompt = dialog[next].first.toUtf8();
            const qsizetype at = seen.indexOf(prompt, answeredUpTo);
            if (at >= 0) {
                const std::string line = dialog[next].second + "\n";
                EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                answeredUpTo = at + prompt.size();
                ++next;
                continue;
            }
        }
        pollfd p{master, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (ready <= 0) {
            ADD_FAILURE() << "no end of the program; the terminal showed: " << seen.toStdString();
            kill(pid, SIGKILL);
            break;
        }
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO: the program has closed the terminal
        seen.append(buffer, n);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    termios now{};
    run.echoes = tcgetattr(master, &now) == 0 && (now.c_lflag & ECHO);
    close(master);
    run.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.interrupted = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    run.output = QString::fromUtf8(seen);
    return run;
}
