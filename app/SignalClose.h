#pragma once
// SIGTERM and SIGINT close the window, so the ordinary shutdown runs (server
// stopped, instrument released, log stop line) instead of the process dying.
class QWidget;

void CloseWindowOnTermination(QWidget *window);
