#pragma once
// The settings of the analysis page: target moisture per grain category, the
// tolerance around it and how long automatic results are kept. Table analyse
// of config/config.db (id, nam, val as the other settings tables), added to
// existing files; the other tables stay as they are.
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

// Writes key = value (updated when present, inserted otherwise). Throws AppError.
// (The load is the other settings' one: see Settings.h.)
void SaveAnalyseSetting(const QString &key, const QString &value);
