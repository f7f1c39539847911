#pragma once
// Worker threads an owner waits for before it goes (shutdown), with a bound.
// While it waits it serves the hand-overs the workers post to the UI thread,
// so a worker caught in a synchronous hand-over never stalls the wait.
// UI thread only; a tracked thread is deleted on the UI thread (deleteLater
// on finished), never from inside its own run.
#include <QList>
#include <QPointer>
#include <QThread>

class WorkerSet final {
public:
    void Track(QThread *worker);
    // Waits for every tracked worker at most ms in all. False when one still
    // runs at the deadline.
    bool WaitAll(int ms);

private:
    QList<QPointer<QThread>> workers_;
};
