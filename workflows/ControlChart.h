#pragma once
// The analysis page's control chart without widgets: the automatic results of
// the last 7000 s of drying time placed on the x axis, the forecast, the
// target and its tolerance, the statistics line, the manual tests of the same
// window and the export of the window as a CSV file.
#include "AnalyseSettings.h"
#include "AutoResults.h"
#include "SampleStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

inline constexpr double kWindowSeconds = 7000;
// Newest rows read for one window: more than 7000 s hold at one result a second.
inline constexpr int kWindowRowLimit = 10000;

// ---- the window: x = seconds of drying time since its first result ----

struct PlacedResult {
    AutoResultRow row;
    double elapsed = 0; // seconds on the run's own time line (see AppendToWindow)
    double x = 0;       // elapsed - elapsed of the window's first row
};

// Appends row (stored after the rows of window) and drops the rows that fall
// out of the last windowSeconds. The time line follows the clock between
// consecutive rows, but a step back of the clock (time set back) counts as
// 0 s: every row keeps its place in id order, none is dropped or doubled, and
// the rows after the change go on from the last position.
void AppendToWindow(QList<PlacedResult> &window, const AutoResultRow &row, double windowSeconds = kWindowSeconds);
// The window of rows given in id order (oldest first).
QList<PlacedResult> PlaceWindow(const QList<AutoResultRow> &rows, double windowSeconds = kWindowSeconds);

struct PlacedSample {
    SampleRow row;
    double x = 0;
};
// The clock range of samples that can fall into the window: the last
// automatic result's tim stands at its x; without results, nowTim stands at
// windowSeconds.
QPair<int64_t, int64_t> SampleRange(const QList<PlacedResult> &window, int64_t nowTim, double xMax);
// Manual samples at x = anchor x + (tim - anchor tim), those within 0..xMax.
QList<PlacedSample> PlaceSamples(const QList<SampleRow> &rows, const QList<PlacedResult> &window, int64_t nowTim,
                                 double xMax);

// ---- forecast: a least-squares line over the recent results ----

inline constexpr double kFitSeconds = 600; // results of the last 10 minutes
inline constexpr double kGapSeconds = 300; // a longer pause starts a new run: older points are not used
inline constexpr int kMinFitPoints = 5;
inline constexpr double kMinFitSpan = 60;      // seconds the used points must cover
inline constexpr double kHorizonSeconds = 300; // at most this far, and never further than the span used

struct ForecastLine {
    bool shown = false;
    QPointF from, to; // from the fitted value at the last point to the horizon
    double slope = 0; // % per second
    int points = 0;   // points the fit used
};
// points ordered by x.
ForecastLine ForecastOf(const QList<QPointF> &points);

// ---- statistics of the window ----

struct WindowStats {
    int count = 0;
    double mean = 0, min = 0, max = 0;
    double sd = 0;   // sample standard deviation; 0 with fewer than two results
    int judged = 0;  // results whose grain has a target
    int outside = 0; // of those, further than the tolerance from their grain's target
};
// The plotted results (measured moisture, fault 0) of window; each against
// the target of its own grain.
WindowStats StatsOf(const QList<PlacedResult> &window, const TAnalyseRec &settings);
QString StatsText(const WindowStats &stats, double tolerance);

// ---- export ----

// GBK, CR LF, a header line, then one line per row by x (automatic rows
// before manual ones at the same x); grain names as CSV text cells (CsvCell),
// as in the daily sample file.
QByteArray ExportCsvBytes(const QList<PlacedResult> &window, const QList<PlacedSample> &samples);
// SamplePrefix + "控制图" + yyyyMMdd-HHmmss + ".csv" in SampleFolder().
QString ExportPath(const QDateTime &now);

// ---- what the page draws ----

// The x axis for what there is to show up to need seconds: a whole number of
// ticks of 50, 100, 200, 500 or 1000 s, at most 8 of them, at least 300 s; a
// full window gives 0..7000 in steps of 1000, as the empty chart.
struct AxisScale {
    double max = kWindowSeconds;
    double step = 1000;
    bool operator==(const AxisScale &) const = default;
};
AxisScale AxisScaleFor(double need);

// What a tap on a result shows: its clock time (tim), drying time (x),
// stored moisture and the calibration it was computed with (the history
// entry; 0: none, the first run's).
QString PointHintText(int64_t tim, double x, double mois, int64_t calibration);

// points ordered by x, split where the next point lies more than kGapSeconds
// after the last: a pause is drawn as a break in the line, not as a line
// across it.
QList<QList<QPointF>> SplitRuns(const QList<QPointF> &points);

// Which points show their value label: the newest (last) always, then each
// older one whose label box overlaps none already shown, newest first. A box
// is labelSize centred on the point's place on the screen (positionsPx, in
// pixels); boxes that only touch do not overlap. A moving trend keeps the
// labels apart instead of printing the values over each other.
QList<bool> LabelledPoints(const QList<QPointF> &positionsPx, QSizeF labelSize);

struct ChartPicture {
    QList<QPointF> results;      // "含 水 率（%）"
    QList<QList<QPointF>> runs;  // results, a line each (see SplitRuns)
    QList<int64_t> times;        // the clock time (tim) of each point of results
    QList<int64_t> calibrations; // the calibration (history id, 0: none) of each point of results
    QList<QPointF> forecast;     // "预测含水率（%）": none or two points
    QList<QPointF> target;       // "目标含水率（%）": none or across the axis
    QList<QPointF> upper, lower; // target ± tolerance
    QList<QPointF> manual;       // manual tests, when switched on
    bool manualShown = false;
    double xMax = kWindowSeconds;
    double xStep = 1000; // between ticks
    double yMin = 0, yMax = 100;
};

class ControlChartView {
public:
    virtual ~ControlChartView() = default;
    virtual void ShowPicture(const ChartPicture &picture) = 0; // iPlot1
    virtual void ShowStats(const QString &text) = 0;           // lblStats
    virtual void SetStatus(const QString &text) = 0;           // lblAnalyse
    virtual void FillGrains(const QStringList &names) = 0;     // cbGrain
    virtual QString SelectedGrain() const = 0;
    virtual void SelectGrain(const QString &name) = 0;
    virtual QString TargetText() const = 0; // edtTarget
    virtual void ShowTarget(const QString &text) = 0;
    virtual QString ToleranceText() const = 0; // edtTolerance
    virtual void ShowTolerance(const QString &text) = 0;
    virtual bool ManualShown() const = 0; // cbManual
};

class ControlChart final {
public:
    explicit ControlChart(ControlChartView &view);

    // The page is shown: catalogue, settings and the window from the store,
    // of the grain last measured. A missing or locked data.db leaves an empty
    // chart and says so.
    void Refresh(const QDateTime &now = QDateTime::currentDateTime());
    // An automatic result was stored while the page shows: drawn when it is
    // of the selected grain.
    void ResultStored(const AutoResultRow &row);
    // cbGrain: chart, band, statistics and manual tests of that grain only;
    // results of different grains have no mean that means anything.
    void GrainChosen();
    void TargetEntered();    // edtTarget after the keypad
    void ToleranceEntered(); // edtTolerance after the keypad
    void ManualSwitched();   // cbManual
    void Export(const QDateTime &now = QDateTime::currentDateTime());

    const QList<PlacedResult> &window() const { return window_; }
    const QList<PlacedSample> &samples() const { return samples_; }

private:
    // The window and (when shown) the manual tests of the selected grain;
    // sets the page's status line to what could not be read.
    void LoadSelected(const QString &catalogueError);
    void LoadSamples();
    void PlaceManual();
    void Redraw();
    std::optional<int> SelectedCode() const;
    void ShowSelectedTarget();

    ControlChartView &view_;
    QList<PlacedResult> window_;
    QList<SampleRow> sampleRows_;
    QList<PlacedSample> samples_;
    QList<QPair<QString, int>> grains_; // category name, code
    int64_t nowTim_ = 0;
    bool loaded_ = false; // the window was read: live results may be added
};
