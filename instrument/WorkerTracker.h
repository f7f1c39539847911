#pragma once
// The manual workers (one QThread each) register here so that shutdown can
// wait for one still inside an instrument call before the handle goes.
// UI thread only; a tracked thread must be deleted on the UI thread
// (deleteLater on finished), never from inside its own run.
class QThread;

void TrackWorker(QThread *worker);
// Waits for every tracked worker that still runs, at most timeoutMs in all.
// False when one was still running at the deadline.
bool WaitForWorkers(int timeoutMs);
