#pragma once
// Writing a save into the calibration history without ever blocking the save:
// a record that cannot be written is logged and handed back as the line the
// page shows.
#include "CalibrationHistory.h"
#include "InsightLine.h"

#include <optional>

// None when the record was written.
std::optional<InsightLine> RecordCalibration(const CalibrationRecord &record);
