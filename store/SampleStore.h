#pragma once
// Sample rows (data/data.db) and the daily CSV file of tested samples.
#include <QDateTime>
#include <QList>
#include <QString>

#include "SqliteDb.h"

#include <cstdint>

// cal: the calibration in force for the grain row the moisture was computed
// with (history id), 0 (stored as NULL) when none.
void InsertSample(int mod, int isAuto, int64_t tim, int cod, const QString &nam, const QString &info, double mois,
                  double temp, double water, int64_t cal = 0);
// The columns a sample table of an earlier version lacks (the start adds them).
inline constexpr SqliteColumn kSampleNewColumns[] = {{"cal", "INTEGER NULL"}};
// Local clock reading as seconds since 1970 counted as UTC, rounded.
int64_t LocalEpochSeconds(const QDateTime &local);
// Appends one line to SampleCsvPath(now), never through a link; raises
// AppError with the file system's text on failure or refusal.
void AppendSampleCsv(const QString &info, double moisture, double temperature, double humidity);
// The same with an explicit moment (tests).
void AppendSampleCsvAt(const QDateTime &now, const QString &info, double moisture, double temperature, double humidity);
QString SampleCsvPath(const QDateTime &now);
// The folder of the sample files: SampleDir taken as a folder (with or without
// its closing '/'), a relative one and an empty one from the data folder
// (data/ of the program folder), never from the working folder.
QString SampleFolder();
// A text cell of a CSV line: quoted (quotes doubled) when it holds a comma, a
// quote, CR or LF; one beginning with = + - @, a tab or CR gets a leading
// apostrophe, so that a spreadsheet shows it as text instead of running it.
QString CsvCell(const QString &text);
// The number of the last line after the header; a line end inside a quoted
// cell does not end a line. 0 for a missing file; raises AppError when the
// file cannot be read or is a link or no regular file.
int LastCsvSequence(const QString &path);

// A sample row read back for the analysis page.
struct SampleRow {
    int64_t id = 0;
    int64_t tim = 0;
    int cod = 0;
    QString nam;
    QString info;
    double mois = 0, temp = 0, water = 0;
    int64_t cal = 0; // calibration in force (history id), 0 when none
};
// Rows with from <= tim <= to, in id order, at most limit; data.db is opened
// read-only (a missing file is an error). Raises AppError.
QList<SampleRow> ReadSamplesBetween(int64_t from, int64_t to, int limit);
