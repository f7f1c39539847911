#pragma once
// The calibration history: table calhist of config/grain.db, one record per
// save of a grain type's coefficients or intercept, so that a save never
// replaces the old values without a trace. Every operation opens the file,
// works and closes it; failures raise AppError. The file is never created
// here: without grain.db there is no history.
#include "SqliteDb.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

enum class CalibrationKind { Coefficients = 1, Intercept = 2 };

struct CalibrationRecord {
    int64_t id = 0;
    QString tim; // local time, "yyyy-MM-dd HH:mm:ss"
    int32_t cod = 0;
    QString nam;
    CalibrationKind kind = CalibrationKind::Coefficients;
    // Coefficients: all five; intercept: the first only, the rest empty.
    std::array<QString, 5> before, after;
    // The five points and R² of the fit the save followed, when it did
    // (R² stays empty when it is undefined, for five equal moistures).
    std::optional<std::array<double, 5>> x, y;
    std::optional<double> r2;
    // Why the values changed when the operator did not type them on the
    // calibration or intercept page (a lab check, an import); empty otherwise.
    QString reason;
    bool operator==(const CalibrationRecord &) const = default;
};

// The statement that makes the table calhist of grain.db when it is missing
// (the start adds it to files of earlier versions; a save makes it again).
QString CalibrationHistorySchema();
// The columns later versions added to calhist (the start and a save add them
// to a table of an earlier version).
inline constexpr SqliteColumn kCalibrationHistoryNewColumns[] = {{"reason", "VARCHAR(200) NULL"}};
// Appends r (its id is ignored; an empty tim becomes now) and returns its id.
int64_t AppendCalibrationRecord(const CalibrationRecord &r);
// The last `limit` records of the grain type (cod, nam), newest first.
std::vector<CalibrationRecord> LastCalibrationRecords(int32_t cod, const QString &nam, int limit);
std::optional<CalibrationRecord> FindCalibrationRecord(int64_t id);
// The calibration in force for the grain row (cod, nam): the id of its newest
// record; 0 when it has none (never saved since the first run), when there
// is no history table and when there is no grain.db.
int64_t CalibrationInForce(int32_t cod, const QString &nam);
