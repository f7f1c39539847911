#pragma once
// How long things take on the serial line at its baud rate and framing, and
// when a running command's state is asked for next. At 115200 baud a state
// request and its answer take under 2 ms of wire time; at 9600 about 18 ms,
// so every time-out that waits for the wire grows with it.
#include <array>
#include <chrono>
#include <cstddef>

namespace actuator {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

class LineTiming final {
public:
    // Bits per character: start bit, data bits, parity bit unless 'N', stop bits.
    LineTiming(int baud, char parity, int dataBits, int stopBits);

    microseconds charTime() const { return charTime_; }
    // Wire time of n characters.
    microseconds wire(int chars) const { return charTime_ * chars; }
    // The silence that separates two frames: 3.5 characters, and never under
    // the 1.75 ms that Modbus RTU fixes for fast lines (a USB adapter or a
    // small controller needs it there too).
    microseconds frameGap() const;
    // The longest a state request and its answer keep the line busy, gaps
    // included (request 8 bytes, answer 9).
    microseconds stateExchange() const;

    // Until the first byte of an answer: the instrument's own allowance plus
    // the request still leaving the port (write() returns before the bytes are
    // on the wire) and the gap before the answer.
    microseconds responseTimeout() const;
    // ConnectDevice's version read: a second for a slow-starting instrument,
    // plus the wire.
    microseconds connectTimeout() const;
    // Between two bytes of an answer.
    microseconds byteTimeout() const;
    // After a failed transaction the line must be quiet this long ...
    microseconds quietTime() const { return byteTimeout(); }
    // ... for at most this long (a late answer may be a whole frame).
    microseconds drainLimit() const;
    // The longest one transaction may hold the line, failures included.
    microseconds transactionBound() const;
    // Wire time of the longest request and the longest answer: what a slow
    // line adds to a wait for other callers' transactions.
    microseconds longestExchange() const;
    // A caller waits this long for other callers' transactions.
    microseconds linkWait() const;

    // State polling of a running command.
    microseconds fastInterval() const;
    microseconds slowInterval() const;

private:
    microseconds charTime_;
};

// When the next state request of a running command goes out. Fast for the
// first 100 ms (a command that is refused late or ends at once, the simulator
// at a small time scale) and around the command's own time, when the
// instrument is expected to end; backing off to a slow interval between, so
// that a 20-second measurement costs about a hundred requests instead of
// thousands. Never more than kMaxPerSecond requests in any one second.
class PollSchedule final {
public:
    static constexpr int kMaxPerSecond = 20;
    static constexpr std::chrono::milliseconds kStartWindow{100};
    static constexpr std::chrono::milliseconds kBeforeEnd{100};
    static constexpr std::chrono::milliseconds kAfterEnd{200};

    // start: the command was accepted; nominal: its own time (b seconds).
    PollSchedule(const LineTiming &timing, Clock::time_point start, Clock::duration nominal);

    // When the next request may go out.
    Clock::time_point next() const;
    // A request went out at t.
    void sent(Clock::time_point t);

private:
    bool inFastWindow(Clock::time_point t) const;

    microseconds fast_, slow_;
    Clock::time_point start_, end_;
    Clock::time_point last_;
    Clock::duration interval_;
    std::array<Clock::time_point, kMaxPerSecond> recent_{}; // ring of the last sends
    size_t count_ = 0;
};

} // namespace actuator
