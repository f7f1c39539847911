#pragma once
// Worker threads an owner waits for before it goes (shutdown), with a bound.
// While it waits it serves the hand-overs the workers post to the UI thread,
// so a worker caught in a synchronous hand-over never stalls the wait.
// UI thread only; a tracked thread is deleted on the UI thread (deleteLater
// on finished, or by its owner), never from inside its own run.
#include <QList>
#include <QPointer>
#include <QThread>

#include <functional>

class WorkerSet final {
public:
    // A worker that ends by itself.
    void Track(QThread *worker);
    // A lasting worker that runs until it is told to end (endRequest, any
    // thread-safe call). At the wait it is told only after every other worker
    // has ended: until then it may still carry what they report.
    void TrackLasting(QThread *worker, std::function<void()> endRequest);
    // Waits for every tracked worker at most ms in all. False when one still
    // runs at the deadline.
    bool WaitAll(int ms);

private:
    struct Entry {
        QPointer<QThread> worker;
        std::function<void()> endRequest; // empty: ends by itself
    };
    QList<Entry> workers_;
    bool waiting_ = false;
};
