/*
 * Deletes expired automatic results and then their lab values, at most once per local calendar
 * day, driven by a timer that re-arms itself after each check; a store exception ends as a log
 * line.
 */
#include "ResultsUpkeep.h"

#include "AnalyseSettings.h"
#include "AppError.h"
#include "AutoResults.h"
#include "LabPairs.h"
#include "TextForms.h"
#include "log4me.h"

#include <exception>

ResultsUpkeep::ResultsUpkeep()
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        PruneIfDue(QDateTime::currentDateTime());
        // Re-arming after the check lets the first delay differ from the period, and a slow prune
        // delays the next tick instead of overlapping it.
        timer_.start(periodMs_);
    });
}

void ResultsUpkeep::Start(int firstDelayMs, int periodMs)
{
    periodMs_ = periodMs;
    timer_.start(firstDelayMs);
}

void ResultsUpkeep::Stop() { timer_.stop(); }

int ResultsUpkeep::PruneIfDue(const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    // A null lastDay_ matches no valid date, so the first call prunes.
    if (lastDay_ == today)
        return -1;
    // A failure is tried again tomorrow, not every hour.
    lastDay_ = today;
    QString error;
    try {
        const int n = PruneAutoResults(AnalyseRec.KeepDays);
        if (n > 0)
            LogInfo(FormatText(QStringLiteral("存储：已删除 %d 条比最新结果早 %d 天以上的自动检测结果."),
                               {n, AnalyseRec.KeepDays}));
        PruneLabPairs(); // the lab values go with their results
        return n;
    } catch (const std::exception &e) {
        error = ErrorText(e);
    }
    LogError(FormatText(QStringLiteral("存储：自动检测结果清理失败--[%s]."), {error}));
    return -1;
}
