#pragma once
// Whoever shows the current grain type (the manual pages) learns here that
// currentGrain changed: a selection on any page, an automatic measurement of
// another grain, a rename, a fit or a save. One listener; UI thread only, like
// currentGrain itself.
#include <functional>

// An empty listener: nobody is told.
void SetCurrentGrainListener(std::function<void()> listener);
// Call after every change of currentGrain. The listener only shows what
// changed and must not throw.
void CurrentGrainChanged();
