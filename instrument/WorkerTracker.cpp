/*
 * Keeps one program-wide list of guarded thread pointers, pruned of deleted threads at each
 * registration and after each wait.
 */
#include "WorkerTracker.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QThread>

namespace {
QList<QPointer<QThread>> &Workers()
{
    static QList<QPointer<QThread>> workers;
    return workers;
}
} // namespace

void TrackWorker(QThread *worker)
{
    auto &workers = Workers();
    workers.removeAll(QPointer<QThread>());
    workers.append(worker);
}

bool WaitForWorkers(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    bool allDone = true;
    for (const QPointer<QThread> &w : Workers()) {
        // One deadline is shared, so time spent on one worker shortens the wait for the next.
        if (w && !w->wait(deadline))
            allDone = false;
    }
    Workers().removeAll(QPointer<QThread>());
    return allDone;
}
