#pragma once
// Where a finished result goes besides the page and the log: automatic mode
// (event 3) and the stored manual test hand it on here, and whatever the
// program wired (the plant publisher) takes it. UI thread only.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

struct MeasuredResult {
    bool manual = false;
    QDateTime time; // when the result was made (local clock)
    int grainCode = 0;
    QString grainName;
    std::optional<double> moisture; // percent; none when no result was computed
    int raw = 0;
    double temperature = 0; // degrees C
    double humidity = 0;    // percent
    int fault = 0;
    // The calibration-history entry in force for the grain row the moisture
    // was computed with; none when the row was never saved since the first run.
    std::optional<int64_t> calibration;
    // Manual tests only.
    std::optional<double> weight;
    std::optional<double> density;
    QString sample; // the sample name of the test page
};

class ResultSink {
public:
    virtual ~ResultSink() = default;
    virtual void Result(const MeasuredResult &result) = 0;
};

// nullptr: results go nowhere else.
void SetResultSink(ResultSink *sink);
// Hands result to the sink; never throws (a failing sink is its own business).
void NotifyResult(const MeasuredResult &result);
