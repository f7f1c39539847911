#include "CommandLine.h"

#include <QCoreApplication>
#include <QDir>

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

void Say(const QString &text) { std::fputs((text + u'\n').toLocal8Bit().constData(), stderr); }

InstallLayout CommandLayout()
{
    return ReadInstallLayout(QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()));
}

namespace {
// The terminal as it was before echo went off, for a Ctrl+C meanwhile.
termios gSaved{};
volatile sig_atomic_t gQuiet = 0;

void RestoreTerminalAndStop(int sig)
{
    if (gQuiet)
        tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
} // namespace

std::optional<std::string> ReadTerminalLine(const QString &prompt, bool hidden, size_t maxLength)
{
    if (hidden) {
        if (tcgetattr(STDIN_FILENO, &gSaved) != 0)
            return std::nullopt;
        termios quiet = gSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP})
            std::signal(sig, RestoreTerminalAndStop);
        gQuiet = 1;
        // TCSANOW: what was typed ahead of the prompt is kept, not thrown away.
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // Only now: an answer typed as soon as the prompt shows is not echoed.
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::string line;
    bool ended = false;
    for (char c = 0;;) {
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        if (line.size() < maxLength + 1)
            line += c;
    }
    if (hidden) {
        tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
        gQuiet = 0;
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP})
            std::signal(sig, SIG_DFL);
        std::fputs("\n", stderr);
    }
    if (!ended && line.empty())
        return std::nullopt;
    return line;
}
