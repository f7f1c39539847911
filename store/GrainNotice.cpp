#include "GrainNotice.h"

#include <utility>

namespace {
std::function<void()> &Listener()
{
    static std::function<void()> listener; // UI thread only
    return listener;
}
} // namespace

void SetCurrentGrainListener(std::function<void()> listener) { Listener() = std::move(listener); }

void CurrentGrainChanged()
{
    // A copy: the listener may replace itself while it runs.
    const std::function<void()> listener = Listener();
    if (listener)
        listener();
}
