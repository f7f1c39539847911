#pragma once
// What the curve dialog of the calibration page shows and does: the five
// points, the curve of the automatic row (what a save would store), the curve
// of the grain type's saved coefficients, the grain type's last history
// records, and the restore of a record through the normal save paths.
#include "CalibrationHistory.h"

#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

class Calibration;
class InterceptAdjust;

struct CurveData {
    QString grainName;
    std::vector<std::pair<double, double>> points; // (test value, moisture) of the page's numeric pairs
    std::optional<std::array<double, 5>> pending;  // the automatic row, when all five are numbers
    std::optional<std::array<double, 5>> saved;    // the stored coefficients of the current grain type
    double lo = 0, hi = 0;                         // the test values to draw the curves over
    std::vector<CalibrationRecord> history;        // newest first
    QString historyError;                          // why the history could not be read
};

class CalibrationReview final {
public:
    // How many records the dialog lists.
    static constexpr int kRecords = 10;

    CalibrationReview(Calibration &calibration, InterceptAdjust &intercept);
    CurveData Collect() const;
    // Restores the values a record saved, through the page's own save (which
    // records the restore too). Returns what to show; changes nothing when the
    // record or its grain type is gone or is not the current grain type.
    QString Restore(int64_t id);

private:
    Calibration &calibration_;
    InterceptAdjust &intercept_;
};
