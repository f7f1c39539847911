/*
 * Waits in two passes under one deadline: first for workers that end by themselves, then, once
 * told to end, for the lasting ones. Guarded pointers turn null when a thread is deleted, which
 * counts as ended.
 */
#include "WorkerSet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <utility>

void WorkerSet::Track(QThread *worker) { TrackLasting(worker, {}); }

void WorkerSet::TrackLasting(QThread *worker, std::function<void()> endRequest)
{
    if (!waiting_) // a wait walks the list by index
        workers_.removeIf([](const Entry &e) { return e.worker.isNull(); });
    workers_.append(Entry{worker, std::move(endRequest)});
}

bool WorkerSet::WaitAll(int ms)
{
    const QDeadlineTimer deadline(ms);
    bool allEnded = true;
    waiting_ = true;
    // By index: a hand-over served here may start (and track) another worker.
    auto waitFor = [&](bool lasting) {
        for (qsizetype i = 0; i < workers_.size(); ++i) {
            if (bool(workers_[i].endRequest) != lasting)
                continue;
            // A copy, because a call served below may append to the list and move its entries.
            const QPointer<QThread> w = workers_[i].worker;
            while (w && !w->wait(10) && !deadline.hasExpired())
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            allEnded = allEnded && (!w || w->isFinished());
        }
    };
    waitFor(false);
    // Also done when the deadline has already passed, so lasting workers are told in any case.
    for (const Entry &e : std::as_const(workers_))
        if (e.endRequest && e.worker)
            e.endRequest();
    waitFor(true);
    waiting_ = false;
    workers_.removeIf([](const Entry &e) { return e.worker.isNull(); });
    return allEnded;
}
