#pragma once
// The settings of the analysis page: target moisture per grain category, the
// tolerance around it and how long automatic results are kept. Table analyse
// of config/config.db (id, nam, val as the other settings tables), added to
// existing files; the other tables stay as they are.
#include "KeyValueStore.h"

#include <QList>
#include <QMap>
#include <QString>

inline constexpr int kDefaultKeepDays = 90;
inline constexpr int kMaxKeepDays = 3650;

struct TAnalyseRec {
    int KeepDays = kDefaultKeepDays; // automatic results older than this are pruned
    double Tolerance = 0.5;          // ± around the target, moisture %
    QMap<int, double> Target;        // grain code -> target moisture %, set ones only
};
// Program-wide, UI thread.
extern TAnalyseRec AnalyseRec;

// The key of the target of grain code cod: "Target<cod>".
QString TargetKey(int cod);

// The rows the table starts with: KeepDays and Tolerance of TAnalyseRec{}.
QList<KeyValueRow> AnalyseFirstRows();
// Fills AnalyseRec from the table; a value that is no number, or out of range,
// keeps its default. Throws AppError (AnalyseRec then holds the defaults).
void LoadAnalyseSettings();
// Writes key = value (updated when present, inserted otherwise). Throws AppError.
void SaveAnalyseSetting(const QString &key, const QString &value);

// Start-up step after the store files and tables are made: the settings
// load. Never throws: a failure is logged, the defaults stay and the page
// later shows an empty chart with its message.
void LoadAnalyseSettingsOrDefaults();
