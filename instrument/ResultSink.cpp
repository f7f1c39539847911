#include "ResultSink.h"

namespace {
ResultSink *gSink = nullptr; // UI thread only
} // namespace

void SetResultSink(ResultSink *sink) { gSink = sink; }

void NotifyResult(const MeasuredResult &result)
{
    if (!gSink)
        return;
    try {
        gSink->Result(result);
    } catch (...) {
        // The measurement is done and shown; a publisher fault must not end it.
    }
}
