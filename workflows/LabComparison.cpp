/*
 * Controller behind the lab comparison view: it lists a grain's recent results, takes lab values
 * for them, judges the stored pairs and applies or exports what follows. Refresh and
 * LabValueEntered share one path: SelectedCategory, LoadEntries, ShowEntries, Judge. Judge keeps
 * its outcome in check_ and the row it used in judged_; Apply works from these two and refuses
 * while judged_ is empty. Reads and writes that can throw run inside ErrorOf, whose text goes to
 * the view's status line, so the order of status calls decides which message stays visible.
 */
#include "LabComparison.h"

#include "AppError.h"
#include "AutoResults.h"
#include "CalibSettings.h"
#include "CalibrationHistory.h"
#include "GrainCatalogue.h"
#include "SafeOpen.h"
#include "SampleStore.h"
#include "Settings.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPair>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>

// Ties the default of the stored setting to the check's own constant: changing one alone stops the
// build.
static_assert(TCalibRec{}.LabTolerance == kLabDefaultTolerance);

namespace {

// Result times are local clock time counted as if it were UTC (see LocalEpochSeconds). Formatting
// them as UTC gives the local time back; using the local zone here would add the offset a second
// time.
QString ClockText(int64_t tim)
{
    return QDateTime::fromSecsSinceEpoch(tim, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QDateTime PairTime(int64_t tim) { return QDateTime::fromSecsSinceEpoch(tim, Qt::UTC); }

QString Signed(double v, int decimals)
{
    // The limit is half of the last shown digit: with two decimals -0.004 is below 0.005 and gives
    // +0.00, while -0.006 gives -0.01.
    const double shown = std::abs(v) < 0.5 * std::pow(10.0, -decimals) ? 0 : v; // no "-0.00"
    return (shown < 0 ? QString() : QStringLiteral("+")) + FormatFixed(shown, decimals);
}

// When the category's newest calibration change took effect for the pairs,
// counted as the results count their time; invalid when it has none.
QDateTime CalibratedAt(const TGrainRec &category)
{
    const std::vector<CalibrationRecord> last = LastCalibrationRecords(category.cod, category.nam, 1);
    if (last.empty())
        return {};
    // A change at 10:00:05 gives 10:00:06, and the pairs are compared with a strict "later than",
    // so the first one counted is at 10:00:07. A time that does not parse gives an invalid result,
    // and then every pair counts.
    const QDateTime local = QDateTime::fromString(last.front().tim, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The history cuts its time to the second, a result rounds its own: one
    // stored just before the change may carry the next second. Counting
    // starts after that second.
    return local.isValid() ? PairTime(LocalEpochSeconds(local) + 1) : QDateTime();
}

// The manual tests of the grain, newest first: the sample table is read by
// id from a start time, so the span is widened until it holds enough.
QList<SampleRow> RecentSamples(int cod, int64_t nowTim)
{
    constexpr int64_t kDay = 86400;
    constexpr int kReadLimit = 10000;
    QList<SampleRow> ofGrain;
    // The spans run from a day to a year; -1 stands for the whole table.
    for (const int64_t span : {kDay, 7 * kDay, 31 * kDay, 366 * kDay, int64_t{-1}}) {
        const int64_t from = span < 0 ? std::numeric_limits<int64_t>::min() : nowTim - span;
        const QList<SampleRow> rows = ReadSamplesBetween(from, std::numeric_limits<int64_t>::max(), kReadLimit);
        // Each wider span contains the one before, so the matches are collected anew rather than
        // added twice.
        ofGrain.clear();
        for (const SampleRow &r : rows)
            if (r.cod == cod)
                ofGrain.append(r);
        // A read that fills kReadLimit ends the search as well, since a wider span would meet the
        // same limit.
        if (ofGrain.size() >= kLabListRows || rows.size() >= kReadLimit)
            break;
    }
    // The rows come oldest first; the caller cuts the list from the front, so the newest must
    // stand there.
    std::reverse(ofGrain.begin(), ofGrain.end());
    return ofGrain;
}

} // namespace

// One line of the result list: a manual result of 13.25 with a lab value of 13.4 ends in "手动
// 13.25%  化验 13.40%". The lab part is left out while there is no value.
QString LabEntryText(const LabResultEntry &e)
{
    QString text = QDateTime::fromSecsSinceEpoch(e.tim, Qt::UTC).toString(QStringLiteral("MM-dd hh:mm:ss"));
    if (e.source == LabResultSource::Manual)
        text += QStringLiteral(" 手动");
    text += QStringLiteral("  ") + FormatFixed(e.mois, 2) + u'%';
    if (e.lab)
        text += QStringLiteral("  化验 ") + FormatFixed(*e.lab, 2) + u'%';
    return text;
}

QString LabStatsText(const LabStats &s)
{
    if (s.n == 0)
        return QStringLiteral("比对：校准后尚无化验值");
    // With a single pair ComputeLabStats leaves SEP and slope at 0; a dash keeps that from being
    // read as a measured zero.
    const QString none = QStringLiteral("—");
    const bool line = s.sX > 0 && s.n >= 2;
    return FormatText(QStringLiteral("比对：n=%d，偏差 %s%%，SEP %s，RMSEP %s，斜率 %s，%s，%s"),
                      {s.n, Signed(s.bias, 2), s.n >= 2 ? FormatFixed(s.sep, 2) : none, FormatFixed(s.rmsep, 2),
                       line ? FormatFixed(s.slope, 3) : none, BiasTestText(s.biasTest), SlopeTestText(s.slopeTest)});
}

// The verdict followed by what can be done about it. A stored intercept of 0.10 and an adjustment
// of +0.23 end in "（截距 → 0.33）".
QString LabVerdictLine(const LabCheck &c)
{
    const QString verdict = LabVerdictText(c.verdict);
    switch (c.proposal) {
    case LabProposal::Intercept:
        return verdict + QStringLiteral("：") + InterceptProposalText(c.adjustment) +
               FormatText(QStringLiteral("（截距 → %s）"), {FormatFixed(c.newIntercept, 2)});
    case LabProposal::Refit:
        return verdict + QStringLiteral("；建议按比对样本重新拟合曲线");
    case LabProposal::NewCalibration:
        return verdict + FormatText(QStringLiteral("（按样本拟合须至少%d个、跨度%s%%）"),
                                    {kLabRefitPairs, FormatGeneral(kLabRefitSpan)});
    case LabProposal::None:
        break;
    }
    return verdict;
}

// The header and the row format must keep the same twelve columns in the same order. Name and
// sample go through CsvCell because they are free text that could hold a separator. Manual tests
// show a raw reading of 0, as LoadEntries sets it.
QByteArray LabExportCsvBytes(const QList<LabPairRow> &rows)
{
    QByteArray bytes = ToGbk(QStringLiteral("时间,方式,粮种代码,粮种名称,仪器水分,化验水分,差值,原始读数,温度,"
                                            "样本编号,录入时间,校准记录")) +
                       kCrLf;
    for (const LabPairRow &r : rows)
        bytes +=
            ToGbk(FormatText(QStringLiteral("%s,%s,%d,%s,%.2f,%.2f,%.2f,%d,%.1f,%s,%s,%s"),
                             {ClockText(r.tim),
                              r.source == LabResultSource::Manual ? QStringLiteral("手动") : QStringLiteral("自动"),
                              r.cod, CsvCell(r.nam), r.mois, r.lab, r.lab - r.mois, r.raw, r.temp, CsvCell(r.sample),
                              ClockText(r.entered),
                              // The history entry of the calibration the result was computed with.
                              r.cal > 0 ? QString::number(r.cal) : QString()})) +
            kCrLf;
    return bytes;
}

// The name is exact to the second, so two exports within one second get the same path; Export
// leaves it to WriteNumberedNewFile to tell them apart.
QString LabExportPath(const QDateTime &now)
{
    return QDir(SampleFolder())
        .filePath(SampleRec.SamplePrefix + QStringLiteral("化验比对") +
                  now.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".csv"));
}

// ---- the controller ----

LabComparison::LabComparison(ActuatorLib &lib, LabComparisonView &view)
    : lib_(lib),
      view_(view)
{}

// Returns view and state to "nothing judged". Resetting judged_ makes Apply refuse and keeps
// ToleranceEntered from judging again. The status line is left alone, so the reason
// SelectedCategory gave stays readable.
void LabComparison::Clear()
{
    entries_.clear();
    check_ = LabCheck{};
    judged_.reset();
    view_.ShowLabResults({});
    view_.ShowLabPicture(LabPicture{{}, CalibRec.LabTolerance});
    view_.ShowLabStats(QString());
    view_.ShowLabVerdict(QString());
    view_.EnableApply(false);
}

std::optional<TGrainRec> LabComparison::SelectedCategory()
{
    const QString name = view_.SelectedGrain();
    if (name.isEmpty()) {
        view_.SetLabStatus(QStringLiteral("请先选择粮食种类！"));
        return std::nullopt;
    }
    std::optional<TGrainRec> category;
    const QString error = ErrorOf([&] {
        // The row found by code must also carry the selected name; otherwise the pairs of another
        // grain could be shown and corrected under this one.
        const TGrainRec row = LoadCategoryByCode(CategoryCodeOf(name));
        if (row.nam == name)
            category = row;
    });
    // An empty error means the catalogue was read but holds no matching row; the two cases get
    // different messages.
    if (!category)
        view_.SetLabStatus(error.isEmpty() ? QStringLiteral("粮种目录中没有该粮种！")
                                           : FormatText(QStringLiteral("粮种目录无法读取：%s"), {error}));
    return category;
}

void LabComparison::Refresh()
{
    view_.ShowLabTolerance(FormatFixed(CalibRec.LabTolerance, 2));
    const std::optional<TGrainRec> category = SelectedCategory();
    if (!category) {
        Clear();
        return;
    }
    // Cleared before the loading steps, since LoadEntries and Judge write their own failures here.
    view_.SetLabStatus(QString());
    LoadEntries(*category);
    ShowEntries(0, LabResultSource::Automatic);
    Judge(*category);
}

// Fills entries_ from up to kLabListRows results of each source, attaches the stored lab values,
// then sorts and cuts. Taking the full number from both sources first means the cut leaves the
// newest of the two together. A failed read of the pairs still leaves the results listed, without
// lab values.
void LabComparison::LoadEntries(const TGrainRec &category)
{
    entries_.clear();
    const int cod = category.cod;
    QList<LabResultEntry> found;
    const QString results = ErrorOf([&] {
        for (const AutoResultRow &r : ReadLatestAutoResults(kLabListRows, cod))
            if (r.plotted())
                found.append(
                    {LabResultSource::Automatic, r.id, r.tim, r.cod, r.nam, r.mois, r.raw, r.temp, {}, {}, r.cal});
    });
    QString samples;
    // Manual tests are read only if the view shows them and the automatic results could be read.
    if (results.isEmpty() && view_.ManualShown())
        samples = ErrorOf([&] {
            // A manual test keeps no raw reading: its pair has none to refit with.
            for (const SampleRow &r :
                 RecentSamples(cod, LocalEpochSeconds(QDateTime::currentDateTime())).mid(0, kLabListRows))
                found.append({LabResultSource::Manual, r.id, r.tim, r.cod, r.nam, r.mois, 0, r.temp, {}, {}, r.cal});
        });
    // The key needs the source as well as the id: an automatic result 7 and a manual result 7 are
    // different results.
    QHash<QPair<int, int64_t>, LabPairRow> labs;
    const QString pairs = ErrorOf([&] {
        for (const LabPairRow &p : ReadLabPairs(cod))
            labs.insert({int(p.source), p.resultId}, p);
    });
    for (LabResultEntry &e : found) {
        const auto p = labs.constFind({int(e.source), e.resultId});
        if (p != labs.constEnd()) {
            e.lab = p->lab;
            e.sample = p->sample;
        }
    }
    // Newest first whatever their table; the later stored first at one second.
    std::stable_sort(found.begin(), found.end(), [](const LabResultEntry &a, const LabResultEntry &b) {
        return a.tim > b.tim || (a.tim == b.tim && a.resultId > b.resultId);
    });
    entries_ = found.mid(0, kLabListRows);
    if (!results.isEmpty())
        view_.SetLabStatus(FormatText(QStringLiteral("检测数据无法读取：%s"), {results}));
    else if (!samples.isEmpty())
        view_.SetLabStatus(FormatText(QStringLiteral("手动检测数据无法读取：%s"), {samples}));
    else if (!pairs.isEmpty())
        view_.SetLabStatus(FormatText(QStringLiteral("化验值无法读取：%s"), {pairs}));
}

// The rows go to the view in the order of entries_, because LabValueEntered uses the chosen row as
// an index into it. A result that is no longer listed leaves keep at -1, which means no choice.
void LabComparison::ShowEntries(int64_t keepResult, LabResultSource keepSource)
{
    QStringList rows;
    int keep = -1;
    for (const LabResultEntry &e : entries_) {
        if (e.resultId == keepResult && e.source == keepSource)
            keep = int(rows.size());
        rows << LabEntryText(e);
    }
    view_.ShowLabResults(rows);
    view_.ChooseLabResult(keep);
}

// Judges all stored pairs of the category's code, read anew, not just those in the list. Callers
// that changed the row must pass the reloaded one, since its intercept is the base of the next
// proposal.
void LabComparison::Judge(const TGrainRec &category)
{
    judged_ = category;
    QList<LabPair> pairs;
    QDateTime calibratedAt;
    // Both reads share one ErrorOf: with the pairs but no calibration time, the check would count
    // every pair, including those from before the last change.
    const QString error = ErrorOf([&] {
        for (const LabPairRow &r : ReadLabPairs(category.cod))
            pairs.append({r.mois, r.lab, double(r.raw), PairTime(r.tim)});
        calibratedAt = CalibratedAt(category);
    });
    if (!error.isEmpty()) {
        check_ = LabCheck{};
        // Without this Apply could still act for a grain whose judgement failed.
        judged_.reset();
        view_.ShowLabPicture(LabPicture{{}, CalibRec.LabTolerance});
        view_.ShowLabStats(QString());
        view_.ShowLabVerdict(QString());
        view_.EnableApply(false);
        view_.SetLabStatus(FormatText(QStringLiteral("化验比对无法判断：%s"), {error}));
        return;
    }
    double intercept = 0;
    ParseDouble(category.intercept, &intercept);
    check_ = CheckAgainstLab(pairs, calibratedAt, CalibRec.LabTolerance, intercept);

    LabPicture picture;
    picture.tolerance = CalibRec.LabTolerance;
    // The last field marks whether a pair is counted. Its condition must stay the same as the one
    // in CheckAgainstLab, or the picture would contradict the statistics.
    for (const LabPair &p : pairs)
        picture.points.append({p.time, p.lab - p.meter, !calibratedAt.isValid() || p.time > calibratedAt});
    view_.ShowLabPicture(picture);
    view_.ShowLabStats(LabStatsText(check_.stats));
    view_.ShowLabVerdict(LabVerdictLine(check_));
    // NewCalibration has a text but nothing to store, so it leaves the button disabled.
    view_.EnableApply(check_.proposal == LabProposal::Intercept || check_.proposal == LabProposal::Refit);
}

// Stores a lab value for the chosen result, then reloads and judges again so that the new pair
// takes effect at once.
void LabComparison::LabValueEntered(const QDateTime &now)
{
    const int chosen = view_.ChosenLabResult();
    if (chosen < 0 || chosen >= entries_.size()) {
        view_.SetLabStatus(QStringLiteral("请先在列表中选择一条检测结果！"));
        return;
    }
    // A copy, because LoadEntries rebuilds entries_ below while e is still needed to keep the
    // choice.
    const LabResultEntry e = entries_[chosen];
    const std::optional<QString> typed = view_.TypeLabValue();
    if (!typed)
        return;
    const LabValue value = ParseLabMoisture(*typed);
    if (!value.value) {
        view_.SetLabStatus(value.refusal);
        return;
    }
    // Cancelling the sample prompt does not cancel the entry: the pair is stored with an empty
    // sample. Trimming comes before the cut so that leading blanks do not use up the length.
    const QString sample = view_.TypeSampleId().value_or(QString()).trimmed().left(kLabSampleLength);

    LabPairRow row;
    row.source = e.source;
    row.resultId = e.resultId;
    // The time of the test, not of the entry, decides whether the pair lies after the last
    // calibration; the entry time is kept apart in entered.
    row.tim = e.tim;
    row.cod = e.cod;
    row.nam = e.nam;
    row.mois = e.mois;
    row.raw = e.raw;
    row.temp = e.temp;
    row.cal = e.cal;
    row.lab = *value.value;
    row.sample = sample;
    row.entered = LocalEpochSeconds(now.toLocalTime());
    bool replaced = false;
    const QString error = ErrorOf([&] { replaced = StoreLabPair(row); });
    if (!error.isEmpty()) {
        view_.SetLabStatus(FormatText(QStringLiteral("化验值保存失败：%s"), {error}));
        return;
    }
    QString status;
    if (replaced) {
        // The old value comes from the list, which may have none, for instance when the pairs
        // could not be read; then "?" stands in.
        const QString old = e.lab ? FormatFixed(*e.lab, 2) : QStringLiteral("?");
        LogInfo(FormatText(QStringLiteral("分析：化验值已替换--粮种[%s]，检测时间[%s]，化验水分 %s%% → %.2f%%."),
                           {e.nam, ClockText(e.tim), old, row.lab}));
        status = FormatText(QStringLiteral("化验值已替换：%s %s%% → %.2f%%"), {ClockText(e.tim), old, row.lab});
    } else {
        status = FormatText(QStringLiteral("化验值已保存：%s 仪器 %.2f%%，化验 %.2f%%"),
                            {ClockText(e.tim), e.mois, row.lab});
    }
    const std::optional<TGrainRec> category = SelectedCategory();
    if (category) {
        view_.SetLabStatus(QString());
        LoadEntries(*category);
        ShowEntries(e.resultId, e.source);
        Judge(*category);
    }
    // Set last, because the reload above clears the line.
    view_.SetLabStatus(status);
}

// Applies the proposal in check_ to the judged category, then judges again. An intercept is stored
// directly; a refit is first calculated and put before the operator, and each early return on that
// path leaves before the save.
void LabComparison::Apply()
{
    if (!judged_ || (check_.proposal != LabProposal::Intercept && check_.proposal != LabProposal::Refit)) {
        view_.SetLabStatus(QStringLiteral("没有可应用的建议！"));
        return;
    }
    // The grain the pairs were judged for, whatever grain the pages use now.
    const TGrainRec category = *judged_;
    const QString reason = LabReasonText(check_.stats);
    LabApplied applied;
    if (check_.proposal == LabProposal::Intercept) {
        applied = ApplyLabIntercept(category.cod, check_.newIntercept, reason);
    } else {
        // A manual test keeps no raw reading: its pair has no place on the curve.
        QList<LabPair> withRaw;
        // The proposal was made on all counted pairs, so the number is checked again: 12 pairs
        // with 3 manual ones leave 9, below the 10 needed, and the refit is refused.
        for (const LabPair &p : check_.counted)
            if (p.raw > 0)
                withRaw.append(p);
        if (withRaw.size() < kLabRefitPairs) {
            view_.SetLabStatus(
                FormatText(QStringLiteral("有原始读数的比对样本不足%d个，无法拟合，曲线未改变！"), {kLabRefitPairs}));
            return;
        }
        // The meter shows curve + intercept: the curve is fitted to what the
        // intercept leaves, so the stored intercept still holds after the refit.
        double intercept = 0;
        if (!ParseDouble(category.intercept, &intercept))
            intercept = 0;
        const std::optional<LabRefit> refit = RefitFromPairs(lib_, withRaw, intercept);
        if (!refit) {
            view_.SetLabStatus(QStringLiteral("无法按比对样本拟合曲线，曲线未改变！"));
            return;
        }
        // The operator sees the same refit object and pairs that the save and the fit use, so what
        // is agreed to is what gets stored.
        if (!view_.ReviewLabRefit(category, *refit, withRaw)) {
            view_.SetLabStatus(QStringLiteral("已取消，曲线未改变。"));
            return;
        }
        applied = ApplyLabRefit(category.cod, *refit, reason);
    }
    // The history now has the change: the pairs before it stay in sight,
    // no longer counted.
    std::optional<TGrainRec> now;
    // The row is loaded again because a save may have changed its intercept: after going from 0.10
    // to 0.33, judging with the old row would base the next proposal on 0.10.
    const QString error = ErrorOf([&] {
        const TGrainRec row = LoadCategoryByCode(category.cod);
        if (row.nam == category.nam)
            now = row;
    });
    // If the row cannot be loaded again, or now has another name, the copy from before the save is
    // used.
    Judge(now.value_or(category));
    // Written after Judge, which may set the status itself.
    if (!applied.line.text.isEmpty())
        view_.SetLabStatus(applied.line.text);
    else
        view_.SetLabStatus(applied.saved ? QStringLiteral("已应用。") : QStringLiteral("未能应用，校准未改变！"));
    if (!error.isEmpty())
        view_.SetLabStatus(FormatText(QStringLiteral("粮种目录无法读取：%s"), {error}));
}

void LabComparison::ToleranceEntered()
{
    double v = 0;
    const QString text = view_.LabToleranceText().trimmed();
    // NaN compares false with both bounds and would pass the range test, hence the separate check
    // for a finite number.
    if (!ParseDouble(text, &v) || !std::isfinite(v) || v < kLabToleranceMin || v > kLabToleranceMax) {
        view_.ShowLabTolerance(FormatFixed(CalibRec.LabTolerance, 2));
        view_.SetLabStatus(FormatText(QStringLiteral("允差须为 %s 到 %s 之间的数值，未保存！"),
                                      {FormatGeneral(kLabToleranceMin), FormatGeneral(kLabToleranceMax)}));
        return;
    }
    const double old = CalibRec.LabTolerance;
    // SaveCalibSettings takes no argument, so the global must hold the new value before the call.
    // If the save fails the old value is put back, and the running program does not use a
    // tolerance that was not stored.
    CalibRec.LabTolerance = v;
    const QString error = ErrorOf([] { SaveCalibSettings(); });
    if (!error.isEmpty()) {
        CalibRec.LabTolerance = old;
        view_.ShowLabTolerance(FormatFixed(old, 2));
        view_.SetLabStatus(FormatText(QStringLiteral("允差保存失败：%s"), {error}));
        return;
    }
    view_.ShowLabTolerance(FormatFixed(v, 2));
    // The tolerance can change the verdict: a significant bias of 0.25 holds at 0.30 but leads to
    // an intercept proposal at 0.20, provided the slope test is not significant.
    if (judged_)
        Judge(*judged_);
    view_.SetLabStatus(FormatText(QStringLiteral("化验允差已保存：±%.2f%%"), {v}));
}

// Writes every stored pair of the grain, including those from before the last calibration that the
// check leaves out.
void LabComparison::Export(const QDateTime &now)
{
    const std::optional<TGrainRec> category = SelectedCategory();
    if (!category)
        return;
    QList<LabPairRow> rows;
    const QString readError = ErrorOf([&] { rows = ReadLabPairs(category->cod); });
    if (!readError.isEmpty()) {
        view_.SetLabStatus(FormatText(QStringLiteral("化验值无法读取：%s"), {readError}));
        return;
    }
    if (rows.isEmpty()) {
        view_.SetLabStatus(QStringLiteral("该粮种没有可导出的化验比对记录！"));
        return;
    }
    const QByteArray bytes = LabExportCsvBytes(rows);
    const QString base = LabExportPath(now);
    // Never over an earlier export of the same second, and never through a
    // link planted under the export's name.
    QString path, error;
    if (!WriteNumberedNewFile(base, bytes, &path, &error)) {
        LogError(FormatText(QStringLiteral("分析：化验比对导出失败--[%s]."), {error}));
        view_.SetLabStatus(FormatText(QStringLiteral("导出失败：%s"), {error}));
        return;
    }
    // Reports path rather than base, since the file may have been given a numbered name.
    view_.SetLabStatus(FormatText(QStringLiteral("已导出 %d 条化验比对记录到 %s"),
                                  {int(rows.size()), QFileInfo(path).absoluteFilePath()}));
}
