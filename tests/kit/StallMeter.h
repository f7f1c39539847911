#pragma once
// The longest the event loop of this thread went without serving a timer:
// a 10 ms timer notes the gaps between its ticks from Start to Stop. A
// handler that blocks the UI thread shows up as one long gap.
//
// A busy machine can also hold the thread off the processor: the kernel
// counts the time it waited ready on a run queue (/proc/thread-self/schedstat),
// and a virtual machine's own pauses stop every thread of the process, which
// a witness thread that only sleeps and wakes shows as a stretch without a
// wake. The larger of the two is taken off each gap; what is left is the
// time the event loop worked or waited for something itself.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

class StallMeter final {
public:
    StallMeter()
    {
        tick_.setInterval(10);
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] { Note(); });
    }
    ~StallMeter() { Stop(); }

    void Start()
    {
        gaps_.clear();
        wakes_.clear();
        longest_ = endedAt_ = shortest_ = 0;
        clock_.start();
        lastMs_ = 0;
        lastQueuedNs_ = QueuedNs();
        running_ = true;
        witness_ = std::thread([this] {
            while (running_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const std::lock_guard<std::mutex> hold(lock_);
                wakes_.push_back(clock_.elapsed());
            }
        });
        tick_.start();
    }

    // The longest gap in ms (the last one up to now included), less the time
    // the machine did not run the thread.
    qint64 Stop()
    {
        if (!running_)
            return longest_;
        tick_.stop();
        Note();
        running_ = false;
        witness_.join();
        longest_ = shortest_;
        for (const Gap &g : gaps_) {
            const qint64 own = g.to - g.from - std::max(g.queuedMs, WitnessIdle(g.from, g.to));
            if (own > longest_) {
                longest_ = own;
                endedAt_ = g.to;
            }
        }
        return longest_;
    }

    // When the longest gap ended, in ms after Start.
    qint64 LongestEndedAt() const { return endedAt_; }

private:
    struct Gap {
        qint64 from, to, queuedMs;
    };

    // Nanoseconds this thread has waited on a run queue, 0 when unknown.
    static long long QueuedNs()
    {
        long long run = 0, queued = 0;
        FILE *f = std::fopen("/proc/thread-self/schedstat", "r");
        if (!f)
            return 0;
        if (std::fscanf(f, "%lld %lld", &run, &queued) != 2)
            queued = 0;
        std::fclose(f);
        return queued;
    }

    void Note()
    {
        const qint64 now = clock_.elapsed();
        const long long queued = QueuedNs();
        if (now - lastMs_ > 50)
            gaps_.push_back({lastMs_, now, static_cast<qint64>((queued - lastQueuedNs_) / 1000000)});
        else
            shortest_ = std::max(shortest_, now - lastMs_); // the longest of the short gaps, taken whole
        lastMs_ = now;
        lastQueuedNs_ = queued;
    }

    // The stretches of [from, to] of 20 ms or more without a wake of the
    // witness (after the witness has stopped: no lock needed).
    qint64 WitnessIdle(qint64 from, qint64 to) const
    {
        qint64 idle = 0, prev = from;
        for (const qint64 w : wakes_) {
            if (w <= from)
                continue;
            const qint64 end = std::min(w, to);
            if (end - prev >= 20)
                idle += end - prev;
            prev = end;
            if (w >= to)
                break;
        }
        if (to - prev >= 20)
            idle += to - prev;
        return idle;
    }

    QTimer tick_;
    QElapsedTimer clock_;
    qint64 lastMs_ = 0, longest_ = 0, endedAt_ = 0, shortest_ = 0;
    long long lastQueuedNs_ = 0;
    std::vector<Gap> gaps_;
    std::mutex lock_;
    std::vector<qint64> wakes_;
    std::atomic<bool> running_{false};
    std::thread witness_;
};
