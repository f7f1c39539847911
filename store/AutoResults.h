#pragma once
// The results of automatic mode, kept for the analysis page: one row per
// event 3 in the table autodata of data/data.db (added to existing files,
// beside the sample table, which stays as it is). Rows are ordered by id, the
// order in which they were stored, whatever the clock said.
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "SqliteDb.h"

#include <cstdint>
#include <optional>

struct AutoResultRow {
    int64_t id = 0;         // assigned when stored
    int64_t tim = 0;        // local clock reading as seconds counted as UTC (as the sample rows)
    int cod = 0;            // grain code of the event
    QString nam;            // name of the category found for it, empty when none
    int raw = 0;            // raw reading
    bool hasResult = false; // a moisture was written back (reading above 0)
    double mois = 0;        // as written back: signed hundredths / 100
    double temp = 0;        // °C
    double water = 0;       // humidity, %
    int fault = 0;          // fault word of the record after the write-back (0, or no result)
    int64_t cal = 0;        // the calibration in force for the category used (history id), 0 when none
    // A measured moisture the chart may show.
    bool plotted() const { return hasResult && fault == 0; }
};

// The statements that make autodata and its indexes, each only when missing:
// run on a table of an earlier version they add the indexes it lacks.
QStringList AutoResultsSchema();
// The index a table of an earlier version lacks.
inline constexpr char kAutoResultsNewestIndex[] = "index_autodata_cod";
// The columns a table of an earlier version lacks.
inline constexpr SqliteColumn kAutoResultsNewColumns[] = {{"cal", "INTEGER NULL"}};
// Runs AutoResultsSchema on data.db unless the table and its indexes are in
// place, and adds the columns it lacks; an existing file keeps everything
// else. Throws AppError.
void EnsureAutoResultsTable();
// Inserts row in one transaction and sets its id. Never creates data.db:
// a missing file is an error. Throws AppError.
void InsertAutoResult(AutoResultRow &row);
// The newest rows, at most limit, in id order (oldest first); with cod, only
// the rows of that grain code. data.db is opened read-only, so a missing file
// is an error, not a new empty file. Throws AppError.
QList<AutoResultRow> ReadLatestAutoResults(int limit, std::optional<int> cod = std::nullopt);
// Deletes the rows stored before the first row whose tim lies within
// keepDays of the newest tim stored; returns how many. The wall clock plays
// no part. Throws AppError.
int PruneAutoResults(int keepDays);

// Stores the results of automatic mode on the UI thread. A failure never
// leaves here: the first failure of each kind is logged, the later ones of the
// same kind are not, and automatic mode goes on.
class AutoResultsWriter final {
public:
    // True when row was stored (its id set).
    bool Store(AutoResultRow &row) noexcept;

private:
    QSet<QString> logged_;
    bool ensured_ = false;
};

// The kind of a store error for logging once: its step and SQLite's code, or
// the open failure, without the statement and the path.
QString StoreErrorKind(const QString &message);
