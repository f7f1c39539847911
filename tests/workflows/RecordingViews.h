/*
 * Holds what two pages would show in plain fields, so that workflows can run without widgets. A
 * test fills the fields, the workflow reads and writes them through the view overrides, and the
 * test then compares the fields. Box numbers n count from 1 while the lists count from 0, hence
 * the n - 1 throughout.
 */
#pragma once
// The calibration and intercept pages as fields in memory.
#include "Calibration.h"
#include "InterceptAdjust.h"

#include <QStringList>

struct RecordingStandardView final : StandardView {
    // Five entries in each list, so n must be 1 to 5 in the accessors below; nothing here checks
    // it.
    QStringList test{"0", "0", "0", "0", "0"};
    QStringList mois{"0", "0", "0", "0", "0"};
    QStringList autoCoef{"0.0000", "0.0000", "0.0000", "0.0000", "0.0000"};
    QStringList manCoef{"0.0000", "0.0000", "0.0000", "0.0000", "0.0000"};
    double clock = -1;
    InsightLine quality;
    QString TestText(int n) const override { return test.at(n - 1); }
    void SetTestText(int n, const QString &t) override { test[n - 1] = t; }
    QString MoistureText(int n) const override { return mois.at(n - 1); }
    QString AutoCoefText(int n) const override { return autoCoef.at(n - 1); }
    void SetAutoCoefText(int n, const QString &t) override { autoCoef[n - 1] = t; }
    QString ManCoefText(int n) const override { return manCoef.at(n - 1); }
    void SetManCoefText(int n, const QString &t) override { manCoef[n - 1] = t; }
    void ShowVerifyClock(double s) override { clock = s; }
    void ShowFitQuality(const InsightLine &line) override { quality = line; }
};

struct RecordingInterceptView final : InterceptView {
    // Three entries, so n runs from 1 to 3.
    QStringList inter{"0", "0", "0"};
    QString manVal = QStringLiteral("0");
    QString intercept = QStringLiteral("0");
    double clock = -1;
    InsightLine spread;
    QString InterText(int n) const override { return inter.at(n - 1); }
    void SetInterText(int n, const QString &t) override { inter[n - 1] = t; }
    QString ManValText() const override { return manVal; }
    QString InterceptText() const override { return intercept; }
    void SetInterceptText(const QString &t) override { intercept = t; }
    void ShowInterClock(double s) override { clock = s; }
    void ShowSpreadLine(const InsightLine &line) override { spread = line; }
};
