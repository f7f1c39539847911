#pragma once
// The analysis page's lab view without widgets: the chosen grain's recent
// results with their lab values, a lab value entered against one of them, the
// check of the grain's calibration against the lab (the differences over
// time, the statistics, the verdict and its proposal), the proposal applied,
// the lab tolerance and the export of the grain's pairs as a CSV file.
#include "Global.h"
#include "LabApply.h"
#include "LabCheck.h"
#include "LabPairs.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class ActuatorLib;

// Results listed: as many as an operator picks grab samples from in a shift.
inline constexpr int kLabListRows = 50;
// Characters of a sample id (those of its column).
inline constexpr int kLabSampleLength = 40;

// A result of the list, with its lab value when it has one.
struct LabResultEntry {
    LabResultSource source = LabResultSource::Automatic;
    int64_t resultId = 0;
    int64_t tim = 0; // local clock reading as seconds counted as UTC, as the results
    int cod = 0;
    QString nam;
    double mois = 0;
    int raw = 0;
    double temp = 0;
    std::optional<double> lab;
    QString sample;
    int64_t cal = 0; // the calibration the result was computed with (history id), 0 when none
};
// One row of the list: "12-18 08:30:05  12.86%  化验 13.11%", manual tests
// marked "手动".
QString LabEntryText(const LabResultEntry &entry);

// A pair on the chart of differences.
struct LabChartPoint {
    QDateTime time;    // the result's clock reading (its fields, UTC as stored)
    double difference; // lab - meter, %
    bool counted;      // made after the grain's last calibration change
};
struct LabPicture {
    QList<LabChartPoint> points; // oldest first
    double tolerance = kLabDefaultTolerance;
};

// The statistics line: n, bias, SEP, RMSEP, slope and the two tests, in one
// line that fits under the chart.
QString LabStatsText(const LabStats &stats);
// The verdict and what it proposes.
QString LabVerdictLine(const LabCheck &check);

// GBK, CR LF, a header line, then one line per pair, oldest result first.
QByteArray LabExportCsvBytes(const QList<LabPairRow> &rows);
// SamplePrefix + "化验比对" + yyyyMMdd-HHmmss + ".csv" in SampleFolder().
QString LabExportPath(const QDateTime &now);

class LabComparisonView {
public:
    virtual ~LabComparisonView() = default;
    virtual QString SelectedGrain() const = 0;                // cbGrain, shared with the control chart
    virtual bool ManualShown() const = 0;                     // cbManual
    virtual void ShowLabResults(const QStringList &rows) = 0; // newest first
    virtual int ChosenLabResult() const = 0;                  // -1: none
    virtual void ChooseLabResult(int row) = 0;
    // The keypad titled "化验水分(%)"; none when closed without confirming.
    virtual std::optional<QString> TypeLabValue() = 0;
    // The text dialog titled "化验样本编号"; none when cancelled.
    virtual std::optional<QString> TypeSampleId() = 0;
    virtual void ShowLabPicture(const LabPicture &picture) = 0;
    virtual void ShowLabStats(const QString &text) = 0;   // lblStats
    virtual void ShowLabVerdict(const QString &text) = 0; // lblAnalyse
    virtual void SetLabStatus(const QString &text) = 0;   // the view's status line
    virtual void EnableApply(bool enabled) = 0;           // btnApply
    virtual QString LabToleranceText() const = 0;         // edtLabTolerance
    virtual void ShowLabTolerance(const QString &text) = 0;
    // The refit beside today's curve of the category; true when the operator
    // applies it.
    virtual bool ReviewLabRefit(const TGrainRec &today, const LabRefit &refit, const QList<LabPair> &pairs) = 0;
};

class LabComparison final {
public:
    LabComparison(ActuatorLib &lib, LabComparisonView &view);

    // The view is shown, or the grain or the manual switch changed: the list
    // and the check of the selected grain, read anew.
    void Refresh();
    // btnLabValue: a lab value (and a sample id) for the chosen result.
    void LabValueEntered(const QDateTime &now = QDateTime::currentDateTime());
    // btnApply: the proposal applied to the grain the pairs were judged for.
    void Apply();
    // edtLabTolerance after the keypad.
    void ToleranceEntered();
    // The page's export key while the lab view shows.
    void Export(const QDateTime &now = QDateTime::currentDateTime());

    const QList<LabResultEntry> &entries() const { return entries_; }
    const LabCheck &check() const { return check_; }

private:
    // The selected grain's category row, with the status line saying why
    // there is none.
    std::optional<TGrainRec> SelectedCategory();
    void LoadEntries(const TGrainRec &category);
    void Judge(const TGrainRec &category);
    void ShowEntries(int64_t keepResult, LabResultSource keepSource);
    void Clear();

    ActuatorLib &lib_;
    LabComparisonView &view_;
    QList<LabResultEntry> entries_; // newest first, as listed
    LabCheck check_;
    std::optional<TGrainRec> judged_; // the category check_ is of
};
