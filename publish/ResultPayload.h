#pragma once
// The JSON of the messages a panel publishes (UTF-8, one object each).
#include "ResultSink.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// <Topic>/result: seq, time, panel, mode, grainCode, grainName, moisture,
// raw, temperature, humidity, fault; manual results also weight, density and
// sample; calibration (the history entry's id) only when the result has one.
// A value that is no finite number is null, never a number.
QByteArray ResultPayload(qint64 seq, const QString &panel, const MeasuredResult &result);
// <Topic>/status (retained): panel, state ("online"/"offline"), device (the
// device-status text, empty when none yet), time.
QByteArray StatusPayload(const QString &panel, const QString &state, const QString &device, const QDateTime &time);
// ISO 8601 with milliseconds and the UTC offset: 2026-12-15T22:30:00.125+08:00.
QString IsoTimeWithOffset(const QDateTime &time);
