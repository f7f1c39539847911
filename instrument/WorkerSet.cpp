#include "WorkerSet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

void WorkerSet::Track(QThread *worker)
{
    workers_.removeAll(QPointer<QThread>());
    workers_.append(worker);
}

bool WorkerSet::WaitAll(int ms)
{
    const QDeadlineTimer deadline(ms);
    bool allEnded = true;
    for (const QPointer<QThread> &w : workers_) {
        while (w && !w->wait(10) && !deadline.hasExpired())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        allEnded = allEnded && (!w || w->isFinished());
    }
    workers_.removeAll(QPointer<QThread>());
    return allEnded;
}
