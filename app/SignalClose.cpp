/*
 * Turns a termination signal into an ordinary window close: the handler writes one byte into a
 * pipe, the notifier on its read end wakes the event loop, and the slot there closes the window.
 * The pipe must exist before the handlers are installed.
 */
#include "SignalClose.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

extern "C" void OnTerminate(int)
{
    // Only async-signal-safe work here: one byte into the self-pipe.
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
}
} // namespace

void CloseWindowOnTermination(QWidget *window)
{
    if (g_pipe[0] < 0) {
        if (::pipe(g_pipe) != 0)
            return;
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char buf[16];
        // Emptied completely, as the notifier fires again while bytes remain; the non-blocking
        // read ends the loop.
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        if (target)
            target->close();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
