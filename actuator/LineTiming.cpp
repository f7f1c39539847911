#include "LineTiming.h"

#include <algorithm>

namespace actuator {
namespace {

using namespace std::chrono_literals;

// The instrument's own time before its first answer byte, on any line.
constexpr microseconds kAnswerAllowance = 400ms;
constexpr microseconds kConnectAllowance = 1s;
constexpr microseconds kByteAllowance = 100ms;
constexpr microseconds kDrainAllowance = 500ms;
constexpr microseconds kLinkWaitAllowance = 3s;
// Frames this library sends and takes: the longest request is the five-word
// write (19 bytes), the longest answer a full read (5 + 2 * 125 bytes).
constexpr int kLongestRequest = 19;
constexpr int kLongestAnswer = 255;
constexpr int kStateRequest = 8;
constexpr int kStateAnswer = 9;
constexpr microseconds kMinFast = 25ms;
constexpr microseconds kMinSlow = 200ms;

} // namespace

LineTiming::LineTiming(int baud, char parity, int dataBits, int stopBits) {
    const int bits = 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits;
    // Rounded up: a time-out is never shorter than the wire needs.
    const long long b = std::max(baud, 1);
    charTime_ = microseconds((bits * 1'000'000LL + b - 1) / b);
}

microseconds LineTiming::frameGap() const { return std::max<microseconds>(1750us, (charTime_ * 7 + 1us) / 2); }

microseconds LineTiming::stateExchange() const { return wire(kStateRequest + kStateAnswer) + 2 * frameGap(); }

microseconds LineTiming::responseTimeout() const { return kAnswerAllowance + wire(kLongestRequest + 1) + frameGap(); }

microseconds LineTiming::connectTimeout() const { return kConnectAllowance + wire(kLongestRequest + 1) + frameGap(); }

microseconds LineTiming::byteTimeout() const { return kByteAllowance + wire(2); }

microseconds LineTiming::drainLimit() const { return kDrainAllowance + wire(kLongestAnswer); }

microseconds LineTiming::transactionBound() const {
    return responseTimeout() + wire(kLongestAnswer) + byteTimeout() + drainLimit() + frameGap();
}

microseconds LineTiming::longestExchange() const { return wire(kLongestRequest + kLongestAnswer); }

microseconds LineTiming::linkWait() const { return kLinkWaitAllowance + 2 * longestExchange(); }

// At most half the wire's time while polling fast.
microseconds LineTiming::fastInterval() const { return std::max(kMinFast, 2 * stateExchange()); }

microseconds LineTiming::slowInterval() const { return std::max(kMinSlow, 4 * fastInterval()); }

PollSchedule::PollSchedule(const LineTiming &timing, Clock::time_point start, Clock::duration nominal)
    : fast_(timing.fastInterval()),
      slow_(timing.slowInterval()),
      start_(start),
      end_(start + nominal),
      last_(start),
      interval_(timing.fastInterval()) {}

bool PollSchedule::inFastWindow(Clock::time_point t) const {
    return t < start_ + kStartWindow || (t >= end_ - kBeforeEnd && t < end_ + kAfterEnd);
}

Clock::time_point PollSchedule::next() const {
    Clock::time_point at;
    if (count_ == 0) {
        at = start_ + fast_ / 2; // a command that ends at once is seen at once
    } else if (inFastWindow(last_)) {
        at = last_ + fast_;
    } else {
        at = last_ + interval_;
        // Backing off never steps over the window around the expected end.
        if (last_ < end_ - kBeforeEnd && at > end_ - kBeforeEnd)
            at = std::max(end_ - kBeforeEnd, last_ + fast_);
    }
    if (count_ >= recent_.size())
        at = std::max(at, recent_[count_ % recent_.size()] + std::chrono::seconds(1));
    return at;
}

void PollSchedule::sent(Clock::time_point t) {
    last_ = t;
    recent_[count_ % recent_.size()] = t;
    ++count_;
    if (inFastWindow(t))
        interval_ = fast_;
    else
        interval_ = std::min<Clock::duration>(slow_, interval_ * 3 / 2);
}

} // namespace actuator
