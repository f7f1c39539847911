#pragma once
// Work a hidden page needs only once it is seen (a chart, for instance) runs
// at the page's first show: before its first paint, so nothing appears later
// than if it had been done at start-up, and start-up does not pay for it.
#include <functional>

class QWidget;

// Runs build once, the first time widget is shown, before it is painted.
void OnFirstShow(QWidget *widget, std::function<void()> build);
