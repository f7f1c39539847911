#pragma once
// Carrying grain categories' calibrations from one panel to another: a small
// JSON file written by one panel, read, previewed against the catalogue and
// imported by another through the same saves as the calibration pages.
//
// The file (UTF-8, indented; key order carries no meaning; unknown keys and a
// leading byte-order mark are ignored when it is read):
//   {
//     "format": "humitro-calibration",
//     "version": 1,
//     "panel": "<the panel it came from>",
//     "exported": "<ISO 8601 time with its UTC offset>",
//     "grains": [ {
//         "code": 4,
//         "name": "小麦",
//         "coefficients": ["0", "0.01", "0", "0", "0"],
//         "intercept": "0",
//         "history": [ {
//             "id": 12, "time": "yyyy-MM-dd HH:mm:ss",
//             "kind": "coefficients" | "intercept",
//             "before": [...], "after": [...],   // five texts, one for an intercept
//             "reason": "..."
//         }, ... ]                                // the last ten, newest first
//     }, ... ]
//   }
// Coefficients and intercept are the catalogue's texts letter for letter, so
// the panel that imports them computes what the one that exported them did.
// The history is for the reader; an import records its own entry.
#include "CalibrationHistory.h"
#include "Global.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

inline constexpr char kCalibrationFormat[] = "humitro-calibration";
inline constexpr int kCalibrationFileVersion = 1;
// Larger files are refused before they are parsed: a real one is a few kB.
inline constexpr qsizetype kCalibrationFileMaxBytes = 1024 * 1024;
// History entries written per grain.
inline constexpr int kCalibrationFileHistory = 10;

// The file's bytes for the categories (rows of the catalogue, with their
// last history entries read from the store). Throws AppError when the store
// fails.
QByteArray CalibrationFileBytes(const QList<TGrainRec> &categories, const QString &panel, const QDateTime &now);

// "<panel>-校准-<yyyyMMdd-HHmmss>.json", the panel name made safe for a file
// name: control characters dropped, '/' and '\' as '_', no leading '.', at
// most 64 characters; "未命名" when nothing is left.
QString CalibrationFileName(const QString &panel, const QDateTime &now);

struct CalibrationExport {
    bool ok = false;
    QString path;  // the file written
    QString error; // why not, for the operator
};

// Writes the category of code (all categories when none) to a new file in
// folder, never over an earlier file nor through a link; logged.
CalibrationExport ExportCalibration(const QString &folder, std::optional<int> code, const QString &panel,
                                    const QDateTime &now);

// One grain as a file holds it.
struct CalibrationFileGrain {
    std::optional<int> code; // none when the file's value is no whole number
    QString name;
    std::optional<std::array<QString, 5>> coefficients; // none unless five values
    QString intercept;
    std::vector<CalibrationRecord> history; // as written, newest first
};

struct CalibrationImport {
    QString refusal; // not empty: the whole file is refused, nothing else is set
    QString panel;
    QString exported;
    QList<CalibrationFileGrain> grains;
};

// The file's contents, or why it cannot be imported at all ("不是校准文件",
// "校准文件版本较新，无法导入", ...).
CalibrationImport ReadCalibrationFile(const QByteArray &bytes);

// One grain of the file against this panel's category of its code.
struct ImportPreviewGrain {
    CalibrationFileGrain file;
    QString refusal; // not empty: not imported, the line says why
    TGrainRec here;  // the category of the code here (flag false when none)
    bool coefficientsChange = false;
    bool interceptChange = false;
};

struct ImportPreview {
    QString panel; // where the file came from
    QList<ImportPreviewGrain> grains;
};

// What an import of file would change, grain by grain. Reads the catalogue;
// throws AppError when the store fails.
ImportPreview PreviewImport(const CalibrationImport &file);

// One line per grain for the operator: old → new, no change, or the refusal.
QStringList PreviewLines(const ImportPreview &preview);

// Imports the accepted grains of preview into the category rows of their
// codes through the calibration saves (only the parts that differ from what
// is stored now), each with a history entry "导入自 <panel>" ("未命名" for a
// file without a panel name). A grain that
// fails keeps its own line; the others still go in. One line per grain:
// imported, unchanged, or refused with why.
QStringList ApplyImport(const ImportPreview &preview);
