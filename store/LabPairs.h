#pragma once
// The lab's reference moisture entered against a stored result: one row per
// result in the table labpair of data/data.db (added to existing files), with
// what the result said, so a pair outlives nothing it needs to be judged.
// A result carries at most one lab value; entering another replaces it.
#include <QList>
#include <QString>

#include "SqliteDb.h"

#include <cstdint>
#include <optional>

enum class LabResultSource { Automatic = 0, Manual = 1 };

struct LabPairRow {
    int64_t id = 0; // assigned when stored
    LabResultSource source = LabResultSource::Automatic;
    int64_t resultId = 0; // the id of the result in its own table
    int64_t tim = 0;      // the result's time, as its own row counts it
    int cod = 0;          // grain code
    QString nam;          // grain name
    double mois = 0;      // the meter's moisture, %
    int raw = 0;          // raw reading
    double temp = 0;      // °C
    double lab = 0;       // the lab's moisture, %
    QString sample;       // sample id, may be empty
    int64_t entered = 0;  // when the lab value was entered, same count as tim
    int64_t cal = 0;      // the result's calibration in force (history id), 0 when none
};

inline constexpr double kLabMoistureMin = 0;
inline constexpr double kLabMoistureMax = 40;

// The lab value typed as text: its number, or why it is refused.
struct LabValue {
    std::optional<double> value;
    QString refusal; // the operator's text when refused
};
LabValue ParseLabMoisture(const QString &text);

QStringList LabPairsSchema();
// The columns a table of an earlier version lacks (the start adds them).
inline constexpr SqliteColumn kLabPairsNewColumns[] = {{"cal", "INTEGER NULL"}};
// Stores row (its id set); true when it replaced the lab value the same
// result had, so the caller can log the replacement. A lab value outside
// 0–40 % is refused with AppError. Never creates data.db. Throws AppError.
bool StoreLabPair(LabPairRow &row);
// The pairs of grain code cod, oldest result first. Throws AppError.
QList<LabPairRow> ReadLabPairs(int cod);
// Removes the pairs of automatic results that are no longer stored: run after
// the results' pruning so the pairs follow the results' retention. Returns
// how many. Throws AppError.
int PruneLabPairs();
