#pragma once
// Wrong password entries in a row, counted across every password prompt of
// the program: after too many the prompts refuse every entry for a while, so
// that the short keypad passwords cannot be tried one after another. The
// count lives in memory only and starts again with the program.
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class PasswordLockout final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kAllowedWrong = 5;
    static constexpr std::chrono::seconds kLockTime{60};

    explicit PasswordLockout(Clock clock = &std::chrono::steady_clock::now)
        : clock_(std::move(clock))
    {}

    // A steady clock a test can advance.
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    // True while entries are refused, whatever they are.
    bool Locked() const { return lockedUntil_ && clock_() < *lockedUntil_; }
    // Counts one checked entry; returns true when this one starts the lock.
    bool Record(bool right)
    {
        if (right) {
            wrong_ = 0;
            return false;
        }
        if (++wrong_ < kAllowedWrong)
            return false;
        wrong_ = 0;
        lockedUntil_ = clock_() + kLockTime;
        return true;
    }

private:
    Clock clock_;
    int wrong_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lockedUntil_;
};
