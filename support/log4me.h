#pragma once
// The event log: one GBK text file per day, switched and placed by
// config/log4me.ini in the program folder, written from any thread.
#include <QDateTime>
#include <QString>
#include <functional>

// Reads the settings and writes the start line. programDir ends with '/'.
void LogStart(const QString &programDir);
// Writes the stop line and closes the daily file.
void LogStop();
// Never throw, never create a folder; a failed write leaves a line in
// log/log4me_err.log instead.
void LogInfo(const QString &text);
void LogError(const QString &text);

// Tests: the clock the log reads its local date and time from; an empty
// function puts the system clock back.
void LogSetClock(std::function<QDateTime()> now);
