/*
 * Turns stored moisture results into what the chart page draws, prints and exports. The free
 * functions do the arithmetic on plain lists, while the controller loads rows, keeps them and
 * passes finished pictures and texts to the view. Loading places the automatic results first,
 * because manual samples are positioned relative to the last of them; a redraw then derives
 * points, forecast, axes and statistics from that state. A live result is added to the loaded
 * window without reading the store again. Target and tolerance live in the shared AnalyseRec, and
 * are changed there only once they have been saved.
 */
#include "ControlChart.h"

#include "AppError.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "SafeOpen.h"
#include "SampleStore.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <unistd.h>

namespace {

// Formatting as UTC adds no zone offset, so the text is the clock reading that tim itself encodes.
QString ClockText(int64_t tim)
{
    return QDateTime::fromSecsSinceEpoch(tim, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

int64_t LocalTim(const QDateTime &now) { return LocalEpochSeconds(now.toLocalTime()); }

// A value typed on the keypad: a number within 0..100.
std::optional<double> Percent(const QString &text)
{
    double v = 0;
    // NaN would slip through both range comparisons, since each is false for it; isfinite stops
    // it.
    if (!ParseDouble(text, &v) || !std::isfinite(v) || v < 0 || v > 100)
        return std::nullopt;
    return v;
}

} // namespace

// ---- window ----

void AppendToWindow(QList<PlacedResult> &window, const AutoResultRow &row, double windowSeconds)
{
    // The first row of an empty window starts the time line at 0.
    PlacedResult p{row, 0, 0};
    if (!window.isEmpty()) {
        const PlacedResult &last = window.last();
        p.elapsed = last.elapsed + std::max<double>(0, double(row.tim) - double(last.row.tim));
    }
    window.append(p);
    // With a last elapsed of 7100 and a 7000 s window, from is 100: a row at 99 goes and one at
    // exactly 100 stays. For a non-negative window length the new row itself stays, so first()
    // below is valid.
    const double from = p.elapsed - windowSeconds;
    qsizetype drop = 0;
    while (drop < window.size() && window[drop].elapsed < from)
        ++drop;
    window.remove(0, drop);
    // Only x is moved to the new origin. elapsed keeps running, so the next append can continue
    // from it.
    const double origin = window.first().elapsed;
    for (PlacedResult &r : window)
        r.x = r.elapsed - origin;
}

QList<PlacedResult> PlaceWindow(const QList<AutoResultRow> &rows, double windowSeconds)
{
    // The newest row decides the window; walk back from it, then place forward.
    qsizetype first = rows.size();
    double span = 0;
    // At the test, span is the distance from the newest row back to rows[first - 1], so the break
    // leaves first on the oldest row that fits. Times 0, 4000 and 8000 with 7000 s: span reaches
    // 4000, then 8000, and the last two rows are kept at x 0 and 4000.
    while (first > 0) {
        if (first < rows.size())
            span += std::max<double>(0, double(rows[first].tim) - double(rows[first - 1].tim));
        if (span > windowSeconds)
            break;
        --first;
    }
    QList<PlacedResult> window;
    window.reserve(rows.size() - first);
    double elapsed = 0;
    for (qsizetype i = first; i < rows.size(); ++i) {
        // The same rule as in AppendToWindow, a backward clock step counting as 0, so a reloaded
        // window has the spacing of one grown live.
        if (i > first)
            elapsed += std::max<double>(0, double(rows[i].tim) - double(rows[i - 1].tim));
        window.append(PlacedResult{rows[i], elapsed, elapsed});
    }
    return window;
}

// Inverts the placement in PlaceSamples: x 0 and x xMax are turned back into clock times. A last
// result at tim 10000 and x 6000 with xMax 7300 gives 4000 to 11300.
QPair<int64_t, int64_t> SampleRange(const QList<PlacedResult> &window, int64_t nowTim, double xMax)
{
    const double anchorTim = window.isEmpty() ? nowTim : window.last().row.tim;
    const double anchorX = window.isEmpty() ? kWindowSeconds : window.last().x;
    // Converting a double outside the int64_t range is undefined, so the value is first held just
    // inside it.
    const auto clamp64 = [](double v) { return int64_t(std::clamp(v, -9.0e18, 9.0e18)); };
    return {clamp64(anchorTim - anchorX), clamp64(anchorTim + (xMax - anchorX))};
}

QList<PlacedSample> PlaceSamples(const QList<SampleRow> &rows, const QList<PlacedResult> &window, int64_t nowTim,
                                 double xMax)
{
    const double anchorTim = window.isEmpty() ? nowTim : window.last().row.tim;
    const double anchorX = window.isEmpty() ? kWindowSeconds : window.last().x;
    QList<PlacedSample> out;
    for (const SampleRow &r : rows) {
        // Only the last result's clock is used as reference. Samples therefore follow their own
        // clock times, even where the results' time line has absorbed a clock step.
        const double x = anchorX + (double(r.tim) - anchorTim);
        if (x >= 0 && x <= xMax)
            out.append(PlacedSample{r, x});
    }
    return out;
}

// ---- forecast ----

ForecastLine ForecastOf(const QList<QPointF> &points)
{
    ForecastLine f;
    if (points.isEmpty())
        return f;
    // The fit starts at the newest point and reaches back until a point is more than kFitSeconds
    // old or a pause exceeds kGapSeconds. Points at 0, 400, 450 and 500 give a start at 400,
    // because the pause of 400 s ends the walk.
    const double lastX = points.last().x();
    qsizetype first = points.size() - 1;
    while (first > 0 && points[first - 1].x() >= lastX - kFitSeconds &&
           points[first].x() - points[first - 1].x() <= kGapSeconds)
        --first;
    const qsizetype n = points.size() - first;
    const double span = lastX - points[first].x();
    // Too few points, or points too close together, return the default line with shown false, and
    // Redraw then draws no forecast.
    if (n < kMinFitPoints || span < kMinFitSpan)
        return f;
    double mx = 0, my = 0;
    for (qsizetype i = first; i < points.size(); ++i) {
        mx += points[i].x();
        my += points[i].y();
    }
    mx /= double(n);
    my /= double(n);
    double sxx = 0, sxy = 0;
    for (qsizetype i = first; i < points.size(); ++i) {
        sxx += (points[i].x() - mx) * (points[i].x() - mx);
        sxy += (points[i].x() - mx) * (points[i].y() - my);
    }
    // The slope divides by sxx, which is 0 when all x are equal. Written as a negation, the test
    // also catches NaN.
    if (!(sxx > 0))
        return f;
    f.slope = sxy / sxx;
    // Points covering 120 s are projected 120 s ahead, points covering 600 s only 300 s.
    const double horizon = std::min(kHorizonSeconds, span);
    // A least-squares line passes through the mean point, so the slope and the two means describe
    // it fully.
    const auto at = [&](double x) { return my + f.slope * (x - mx); };
    f.from = QPointF(lastX, at(lastX));
    f.to = QPointF(lastX + horizon, at(lastX + horizon));
    f.points = int(n);
    f.shown = std::isfinite(f.from.y()) && std::isfinite(f.to.y());
    return f;
}

// ---- statistics ----

WindowStats StatsOf(const QList<PlacedResult> &window, const TAnalyseRec &settings)
{
    // Rows that are not plotted are left out of all the figures. The first counted value seeds min
    // and max, because the initial 0 would otherwise win as minimum.
    WindowStats s;
    double sum = 0;
    for (const PlacedResult &p : window) {
        if (!p.row.plotted())
            continue;
        const double v = p.row.mois;
        s.min = s.count ? std::min(s.min, v) : v;
        s.max = s.count ? std::max(s.max, v) : v;
        sum += v;
        ++s.count;
        // The lookup goes by the row's own code. Rows without a target still count towards the
        // mean but are not judged.
        const auto t = settings.Target.constFind(p.row.cod);
        if (t != settings.Target.constEnd()) {
            ++s.judged;
            // Hundredths are what the results carry: a result exactly on the
            // limit is inside, whatever its binary form.
            if (std::fabs(v - *t) > settings.Tolerance + 1e-9)
                ++s.outside;
        }
    }
    if (s.count == 0)
        return s;
    s.mean = sum / s.count;
    // The deviation needs the finished mean, hence a second pass, and it divides by count - 1,
    // hence at least two results.
    if (s.count >= 2) {
        double q = 0;
        for (const PlacedResult &p : window)
            if (p.row.plotted())
                q += (p.row.mois - s.mean) * (p.row.mois - s.mean);
        s.sd = std::sqrt(q / (s.count - 1));
    }
    return s;
}

// With no target for any counted result the line says so instead of printing 0 outside, which
// would read as all being within the band.
QString StatsText(const WindowStats &s, double tolerance)
{
    if (s.count == 0)
        return QStringLiteral("统计：窗口内没有检测结果");
    QString text =
        FormatText(QStringLiteral("统计：数量 %d，平均 %.2f%%，最小 %.2f%%，最大 %.2f%%，标准差 %s，"),
                   {s.count, s.mean, s.min, s.max, s.count >= 2 ? FormatFixed(s.sd, 2) : QStringLiteral("—")});
    const QString band = FormatText(QStringLiteral("超出目标±%.2f%%："), {tolerance});
    if (s.judged == 0)
        return text + band + QStringLiteral("未设目标");
    text += band + QString::number(s.outside);
    if (s.judged < s.count)
        text += FormatText(QStringLiteral("（%d 个无目标）"), {s.count - s.judged});
    return text;
}

// ---- export ----

QByteArray ExportCsvBytes(const QList<PlacedResult> &window, const QList<PlacedSample> &samples)
{
    struct Line {
        double x;
        int order;
        QString text;
    };
    // Both kinds of row are built with ten fields, and the running number put in front later makes
    // the eleven columns of the header. A field one kind lacks stays empty to keep the columns
    // aligned.
    QList<Line> lines;
    for (const PlacedResult &p : window) {
        const AutoResultRow &r = p.row;
        // Without a result the moisture cell is empty rather than 0.00, so it cannot be taken for
        // a measurement.
        lines.append({p.x, 0,
                      FormatText(QStringLiteral("自动,%s,%d,%d,%s,%d,%s,%.1f,%.1f,%d"),
                                 {ClockText(r.tim), qint64(std::llround(p.x)), r.cod, CsvCell(r.nam), r.raw,
                                  r.hasResult ? FormatFixed(r.mois, 2) : QString(), r.temp, r.water, r.fault})});
    }
    for (const PlacedSample &p : samples) {
        const SampleRow &r = p.row;
        lines.append({p.x, 1,
                      FormatText(QStringLiteral("手动,%s,%d,%d,%s,,%.2f,%.2f,%.2f,"),
                                 {ClockText(r.tim), qint64(std::llround(p.x)), r.cod, CsvCell(r.nam), r.mois, r.temp,
                                  r.water})});
    }
    // Stability keeps rows of the same kind and the same x in their incoming order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line &a, const Line &b) { return a.x < b.x || (a.x == b.x && a.order < b.order); });
    QByteArray bytes =
        ToGbk(QStringLiteral("序号,方式,时间,干燥时间(s),粮种代码,粮种名称,原始读数,含水率,温度,湿度,故障码")) + kCrLf;
    // Numbers are given after sorting, so they rise down the file across both kinds.
    int n = 0;
    for (const Line &l : lines)
        bytes += ToGbk(QString::number(++n) + u',' + l.text) + kCrLf;
    return bytes;
}

QString ExportPath(const QDateTime &now)
{
    return QDir(SampleFolder())
        .filePath(SampleRec.SamplePrefix + QStringLiteral("控制图") + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                  QStringLiteral(".csv"));
}

// ---- what the page draws ----

AxisScale AxisScaleFor(double need)
{
    // The first step needing at most 8 ticks wins: 450 takes 9 ticks of 50, so it becomes 5 ticks
    // of 100 and the axis ends at 500. The 1000 step is accepted whatever its count. Subtracting
    // 1e-9 keeps rounding noise on an exact multiple from adding a tick.
    need = std::max(need, 300.0);
    for (double step : {50.0, 100.0, 200.0, 500.0, 1000.0}) {
        const double ticks = std::ceil(need / step - 1e-9);
        if (ticks <= 8 || step == 1000)
            return {ticks * step, step};
    }
    return {};
}

QString PointHintText(int64_t tim, double x, double mois, int64_t calibration)
{
    const QString curve =
        calibration > 0 ? QStringLiteral("校准记录#") + QString::number(calibration) : QStringLiteral("首次校准");
    return FormatText(QStringLiteral("%s\n干燥时间 %d s\n含水率 %.2f%%\n%s"),
                      {ClockText(tim), qint64(std::llround(x)), mois, curve});
}

QList<QList<QPointF>> SplitRuns(const QList<QPointF> &points)
{
    QList<QList<QPointF>> runs;
    // The first point opens a run unconditionally, so runs.last() exists whenever a point is
    // appended.
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (i == 0 || points[i].x() - points[i - 1].x() > kGapSeconds)
            runs.append(QList<QPointF>());
        runs.last().append(points[i]);
    }
    return runs;
}

// Works from the newest point back, so an older label gives way to a newer one. With labels 40
// wide and points at x 0, 30 and 60 on one height, 60 is shown, 30 is hidden, and 0 is shown
// because the hidden 30 blocks nothing.
QList<bool> LabelledPoints(const QList<QPointF> &at, QSizeF labelSize)
{
    QList<bool> shown(at.size(), false);
    const double w = labelSize.width(), h = labelSize.height();
    // Points from left to right (the chart's case): a shown box more than a
    // label's width to the right of a point meets no point further left.
    const bool leftToRight =
        std::is_sorted(at.begin(), at.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
    QList<QPointF> kept; // shown so far, the one shown last first
    for (qsizetype i = at.size() - 1; i >= 0; --i) {
        bool clear = true;
        for (const QPointF &k : kept) {
            // Prepending keeps the nearest shown point at the front, so once one is a full width
            // away the rest are too. For unsorted points this shortcut would skip real overlaps,
            // so all kept points are compared.
            if (leftToRight && k.x() - at[i].x() >= w)
                break;
            if (std::abs(k.x() - at[i].x()) < w && std::abs(k.y() - at[i].y()) < h) {
                clear = false;
                break;
            }
        }
        if (clear) {
            shown[i] = true;
            kept.prepend(at[i]);
        }
    }
    return shown;
}

// ---- the controller ----

ControlChart::ControlChart(ControlChartView &view)
    : view_(view)
{}

// The order matters: the grain list must be filled before one is selected, and the selection made
// before LoadSelected, which asks the view for it.
void ControlChart::Refresh(const QDateTime &now)
{
    nowTim_ = LocalTim(now);
    grains_.clear();
    const QString catalogue = ErrorOf([this] {
        for (const QString &name : FillCategoryNames())
            grains_.append({name, CategoryCodeOf(name)});
    });
    QStringList names;
    for (const auto &g : grains_)
        names << g.first;
    view_.FillGrains(names);
    view_.ShowTolerance(FormatFixed(AnalyseRec.Tolerance, 2));

    // The category last measured is the one the operator most likely looks
    // at; before any result, the grain in use.
    std::optional<int> last;
    // A failure here only loses the preferred selection. LoadSelected reads the results itself and
    // reports its own error.
    ErrorOf([&last] {
        const QList<AutoResultRow> rows = ReadLatestAutoResults(1);
        if (!rows.isEmpty())
            last = rows.first().cod;
    });
    // If neither code is in the list, the view's selection is left as it is.
    for (const int code : {last.value_or(currentGrain.cod), currentGrain.cod}) {
        const auto g =
            std::find_if(grains_.cbegin(), grains_.cend(), [code](const auto &g) { return g.second == code; });
        if (g != grains_.cend()) {
            view_.SelectGrain(g->first);
            break;
        }
    }
    LoadSelected(catalogue);
}

// Replaces the whole chart state for the selected grain. A catalogue error is handed in, so that
// it can be shown after the status line is otherwise settled here.
void ControlChart::LoadSelected(const QString &catalogueError)
{
    ShowSelectedTarget();
    window_.clear();
    sampleRows_.clear();
    // Stays false until the read succeeds, which keeps ResultStored from adding live rows to a
    // window that lacks its history.
    loaded_ = false;
    const std::optional<int> code = SelectedCode();
    // With no grain selected nothing is read and the load counts as successful. ResultStored still
    // ignores rows then, as an empty selection equals no code.
    const QString results = ErrorOf([this, &code] {
        if (code)
            window_ = PlaceWindow(ReadLatestAutoResults(kWindowRowLimit, *code));
    });
    loaded_ = results.isEmpty();
    if (!loaded_)
        window_.clear();

    QString samples;
    // Samples come after the window because their clock range is computed from its last row.
    if (loaded_ && view_.ManualShown())
        samples = ErrorOf([this] { LoadSamples(); });
    PlaceManual();
    Redraw();
    // The status holds one message: unreadable results outrank unreadable samples, which outrank
    // the catalogue. An empty text clears an earlier message.
    if (!results.isEmpty())
        view_.SetStatus(FormatText(QStringLiteral("检测数据无法读取，图表为空：%s"), {results}));
    else if (!samples.isEmpty())
        view_.SetStatus(FormatText(QStringLiteral("手动检测数据无法读取：%s"), {samples}));
    else if (!catalogueError.isEmpty())
        view_.SetStatus(FormatText(QStringLiteral("粮种目录无法读取：%s"), {catalogueError}));
    else
        view_.SetStatus(QString());
}

void ControlChart::ResultStored(const AutoResultRow &row)
{
    if (!loaded_ || SelectedCode() != row.cod)
        return;
    // Ids rise in storage order, so a row whose id is not above the last one is already in the
    // window; appending it would double the point.
    if (!window_.isEmpty() && row.id <= window_.last().row.id)
        return; // already read with the window
    AppendToWindow(window_, row);
    // Moves forward only, so a row with an earlier clock time does not pull it back. Manual points
    // are then placed again, since the anchor and perhaps the origin have changed.
    nowTim_ = std::max(nowTim_, row.tim);
    PlaceManual();
    Redraw();
}

// Clearing first means a failed read leaves no samples of an earlier window. The rows are read for
// all grains, and PlaceManual picks out the selected one.
void ControlChart::LoadSamples()
{
    sampleRows_.clear();
    const auto range = SampleRange(window_, nowTim_, kWindowSeconds + kHorizonSeconds);
    sampleRows_ = ReadSamplesBetween(range.first, range.second, kWindowRowLimit);
}

// Works from the rows already in memory, so it can run after each live result without touching the
// store. With the switch off or no grain selected, samples_ stays empty, and so the export leaves
// manual tests out too.
void ControlChart::PlaceManual()
{
    samples_.clear();
    const std::optional<int> code = SelectedCode();
    if (!view_.ManualShown() || !code)
        return;
    QList<SampleRow> ofGrain;
    for (const SampleRow &r : sampleRows_)
        if (r.cod == *code)
            ofGrain.append(r);
    samples_ = PlaceSamples(ofGrain, window_, nowTim_, kWindowSeconds + kHorizonSeconds);
}

void ControlChart::ManualSwitched()
{
    // Switching on reads the samples afresh for the present window; switching off needs no read,
    // as PlaceManual empties the drawn list.
    if (view_.ManualShown() && loaded_) {
        const QString error = ErrorOf([this] { LoadSamples(); });
        if (!error.isEmpty())
            view_.SetStatus(FormatText(QStringLiteral("手动检测数据无法读取：%s"), {error}));
    }
    PlaceManual();
    Redraw();
}

void ControlChart::Redraw()
{
    ChartPicture p;
    QList<QPointF> points;
    // times and calibrations are filled in the same step as points, so one index addresses the
    // same result in all three.
    for (const PlacedResult &r : window_)
        if (r.row.plotted()) {
            points.append(QPointF(r.x, r.row.mois));
            p.times.append(r.row.tim);
            p.calibrations.append(r.row.cal);
        }
    p.results = points;
    p.runs = SplitRuns(points);
    const ForecastLine f = ForecastOf(points);
    if (f.shown)
        p.forecast = {f.from, f.to};
    p.manualShown = view_.ManualShown();
    for (const PlacedSample &s : samples_)
        p.manual.append(QPointF(s.x, s.row.mois));
    // A run that has just begun fills the chart rather than its first
    // seconds; a full window shows 0..7000 (and the forecast beyond).
    if (!points.isEmpty() || !p.manual.isEmpty()) {
        // A forecast ending at 7300 needs more than the empty chart's 7000, and AxisScaleFor makes
        // that 8000 in steps of 1000.
        double need = f.shown ? f.to.x() : (points.isEmpty() ? 0 : points.last().x());
        for (const QPointF &m : p.manual)
            need = std::max(need, m.x());
        const AxisScale axis = AxisScaleFor(need);
        p.xMax = axis.max;
        p.xStep = axis.step;
    }

    QList<double> ys;
    for (const QPointF &q : points)
        ys << q.y();
    // Clamped for scaling only: a steep forecast cannot stretch the axis past 0..100, while the
    // line keeps its computed values.
    for (const QPointF &q : p.forecast)
        ys << std::clamp(q.y(), 0.0, 100.0);
    for (const QPointF &q : p.manual)
        ys << q.y();
    const std::optional<int> code = SelectedCode();
    const auto target = code ? AnalyseRec.Target.constFind(*code) : AnalyseRec.Target.constEnd();
    // The band is drawn across the axis, so xMax must be settled before this point. Its limits
    // join ys, which keeps them in view even when the results lie far off.
    if (target != AnalyseRec.Target.constEnd()) {
        const double t = *target, tol = AnalyseRec.Tolerance;
        p.target = {QPointF(0, t), QPointF(p.xMax, t)};
        p.upper = {QPointF(0, t + tol), QPointF(p.xMax, t + tol)};
        p.lower = {QPointF(0, t - tol), QPointF(p.xMax, t - tol)};
        ys << std::clamp(t - tol, 0.0, 100.0) << std::clamp(t + tol, 0.0, 100.0);
    }
    // This condition also guarantees that ys is not empty, so both iterators can be read.
    // Otherwise the default 0..100 stays.
    if (!points.isEmpty() || !p.manual.isEmpty()) {
        // Moisture moves by tenths: whole percents around what there is to see.
        const auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
        // A single value of 14.0 gives 13 to 15, widened to 12 to 16. At an end of the scale only
        // the other side can move: 0 alone starts as 0 to 1 and ends as 0 to 4.
        double yMin = std::max(0.0, std::floor(*lo) - 1);
        double yMax = std::min(100.0, std::ceil(*hi) + 1);
        while (yMax - yMin < 4) {
            yMin = std::max(0.0, yMin - 1);
            yMax = std::min(100.0, yMax + 1);
        }
        p.yMin = yMin;
        p.yMax = yMax;
    }
    view_.ShowPicture(p);
    view_.ShowStats(StatsText(StatsOf(window_, AnalyseRec), AnalyseRec.Tolerance));
}

// Matches by name against the loaded catalogue, so an empty list or an unknown name gives no code.
std::optional<int> ControlChart::SelectedCode() const
{
    const QString name = view_.SelectedGrain();
    for (const auto &g : grains_)
        if (g.first == name)
            return g.second;
    return std::nullopt;
}

// Rewrites the field from the stored target, or empties it when there is none. TargetEntered
// relies on this to undo rejected input.
void ControlChart::ShowSelectedTarget()
{
    const std::optional<int> code = SelectedCode();
    const auto t = code ? AnalyseRec.Target.constFind(*code) : AnalyseRec.Target.constEnd();
    view_.ShowTarget(t != AnalyseRec.Target.constEnd() ? FormatFixed(*t, 2) : QString());
}

void ControlChart::GrainChosen() { LoadSelected(QString()); }

void ControlChart::TargetEntered()
{
    const std::optional<int> code = SelectedCode();
    const std::optional<double> v = Percent(view_.TargetText());
    if (!code) {
        ShowSelectedTarget();
        view_.SetStatus(QStringLiteral("请先选择粮食种类！"));
        return;
    }
    if (!v) {
        ShowSelectedTarget();
        view_.SetStatus(QStringLiteral("目标含水率须为 0 到 100 之间的数值，未保存！"));
        return;
    }
    // Saving comes before the change in memory. If it fails, the old target stays in force and
    // returns to the field, so chart and stored setting agree.
    const QString error = ErrorOf([&] { SaveAnalyseSetting(TargetKey(*code), FormatGeneral(*v)); });
    if (!error.isEmpty()) {
        ShowSelectedTarget();
        view_.SetStatus(FormatText(QStringLiteral("目标含水率保存失败：%s"), {error}));
        return;
    }
    AnalyseRec.Target.insert(*code, *v);
    ShowSelectedTarget();
    view_.SetStatus(FormatText(QStringLiteral("目标含水率已保存：%s %.2f%%"), {view_.SelectedGrain(), *v}));
    Redraw();
}

// One tolerance serves all grains, so no selection is needed. As with the target, AnalyseRec
// changes only after a successful save.
void ControlChart::ToleranceEntered()
{
    const std::optional<double> v = Percent(view_.ToleranceText());
    if (!v) {
        view_.ShowTolerance(FormatFixed(AnalyseRec.Tolerance, 2));
        view_.SetStatus(QStringLiteral("允许偏差须为 0 到 100 之间的数值，未保存！"));
        return;
    }
    const QString error = ErrorOf([&] { SaveAnalyseSetting(QStringLiteral("Tolerance"), FormatGeneral(*v)); });
    if (!error.isEmpty()) {
        view_.ShowTolerance(FormatFixed(AnalyseRec.Tolerance, 2));
        view_.SetStatus(FormatText(QStringLiteral("允许偏差保存失败：%s"), {error}));
        return;
    }
    AnalyseRec.Tolerance = *v;
    view_.ShowTolerance(FormatFixed(*v, 2));
    view_.SetStatus(FormatText(QStringLiteral("允许偏差已保存：±%.2f%%"), {*v}));
    Redraw();
}

// Writes the rows held in memory, without a new read, so the file matches the current window. It
// includes automatic rows that are not plotted, so the reported count can exceed the points seen.
void ControlChart::Export(const QDateTime &now)
{
    if (window_.isEmpty() && samples_.isEmpty()) {
        view_.SetStatus(QStringLiteral("窗口内没有可导出的记录！"));
        return;
    }
    const QByteArray bytes = ExportCsvBytes(window_, samples_);
    const QString base = ExportPath(now);
    // Never over an earlier export of the same second, and never through a
    // link planted under the export's name.
    QString path, error;
    // The message below uses path, the name this call reports back, rather than the proposed base.
    if (!WriteNumberedNewFile(base, bytes, &path, &error)) {
        LogError(FormatText(QStringLiteral("分析：控制图导出失败--[%s]."), {error}));
        view_.SetStatus(FormatText(QStringLiteral("导出失败：%s"), {error}));
        return;
    }
    view_.SetStatus(FormatText(QStringLiteral("已导出 %d 条记录到 %s"),
                               {int(window_.size() + samples_.size()), QFileInfo(path).absoluteFilePath()}));
}
