#pragma once
// Pruning of the kept automatic results: the rows stored before the first one
// within KeepDays of the newest stored time go (the clock may have been far
// off, so the wall clock decides nothing but the day of the check), at most
// once a calendar day, from a timer of the UI thread, so never inside the
// handling of a measurement. The first check runs a minute after start-up,
// then one an hour.
#include <QDate>
#include <QDateTime>
#include <QTimer>

class ResultsUpkeep final {
public:
    ResultsUpkeep();
    void Start(int firstDelayMs = 60 * 1000, int periodMs = 60 * 60 * 1000);
    void Stop();
    // Prunes when nothing was pruned (or tried) on now's date yet. Returns
    // the rows deleted, -1 when not due or when the store failed (logged).
    int PruneIfDue(const QDateTime &now);

private:
    QTimer timer_;
    QDate lastDay_;
    int periodMs_ = 0;
};
