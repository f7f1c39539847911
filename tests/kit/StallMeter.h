#pragma once
// The longest the event loop of this thread went without serving a timer:
// a 10 ms timer notes the gaps between its ticks from Start to Stop. A
// handler that blocks the UI thread shows up as one long gap.
//
// A busy machine can also hold the whole process off the processor for a
// while; a witness thread that only sleeps and wakes tells those gaps apart:
// the stretches of a gap in which the witness did not wake for 20 ms either
// are the machine's, not the event loop's, and are not counted.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class StallMeter final {
public:
    StallMeter()
    {
        tick_.setInterval(10);
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] {
            const qint64 now = clock_.elapsed();
            if (now - last_ > 50)
                gaps_.push_back({last_, now});
            last_ = now;
        });
    }
    ~StallMeter() { Stop(); }

    void Start()
    {
        gaps_.clear();
        wakes_.clear();
        clock_.start();
        last_ = 0;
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

    // The longest gap of the event loop in ms, the last one (up to now)
    // included, less the time the witness did not run either.
    qint64 Stop()
    {
        if (!running_)
            return longest_;
        tick_.stop();
        const qint64 now = clock_.elapsed();
        if (now - last_ > 50)
            gaps_.push_back({last_, now});
        running_ = false;
        witness_.join();
        longest_ = 0;
        for (const auto &[from, to] : gaps_) {
            // The stretches inside the gap in which the witness did not wake
            // for 20 ms or more: the process was not running.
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
            longest_ = std::max(longest_, to - from - idle);
        }
        return longest_;
    }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
    std::vector<std::pair<qint64, qint64>> gaps_;
    std::mutex lock_;
    std::vector<qint64> wakes_;
    std::atomic<bool> running_{false};
    std::thread witness_;
};
