#pragma once
// A bounded wait that keeps the event loop running, for tests whose code
// under test answers through queued signals and timers.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

// Serves events until cond holds; false after ms.
inline bool WaitFor(const std::function<bool()> &cond, int ms)
{
    QDeadlineTimer t(ms);
    while (!cond()) {
        if (t.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
