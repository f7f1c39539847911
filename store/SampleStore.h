#pragma once
// Sample rows (data/data.db) and the daily CSV file of tested samples.
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>

void InsertSample(int mod, int isAuto, int64_t tim, int cod, const QString &nam, const QString &info, double mois,
                  double temp, double water);
// Local clock reading as seconds since 1970 counted as UTC, rounded.
int64_t LocalEpochSeconds(const QDateTime &local);
// Appends one line to SampleDir + SamplePrefix + yyyymmdd + ".csv" (now);
// raises AppError with the file system's text on failure.
void AppendSampleCsv(const QString &info, double moisture, double temperature, double humidity);
// The same with an explicit moment (tests).
void AppendSampleCsvAt(const QDateTime &now, const QString &info, double moisture, double temperature, double humidity);
QString SampleCsvPath(const QDateTime &now);
// 0 for a missing file; raises AppError when the file cannot be read.
int LastCsvSequence(const QString &path);

// A sample row read back for the analysis page.
struct SampleRow {
    int64_t id = 0;
    int64_t tim = 0;
    int cod = 0;
    QString nam;
    QString info;
    double mois = 0, temp = 0, water = 0;
};
// Rows with from <= tim <= to, in id order, at most limit; data.db is opened
// read-only (a missing file is an error). Raises AppError.
QList<SampleRow> ReadSamplesBetween(int64_t from, int64_t to, int limit);
