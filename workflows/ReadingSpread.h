#pragma once
// How well the intercept page's three readings of one grab sample agree: the
// spread (largest minus smallest) of the groups measured, the groups that
// still show their initial 0 (the proposal waits for them), and whether the
// spread exceeds the tolerance. Arithmetic only.
#include "InsightLine.h"

#include <QList>
#include <array>
#include <optional>

struct ReadingSpread {
    QList<int> unmeasured;        // groups (1..3) still at 0
    std::optional<double> spread; // over the measured groups; none when none is
    bool overTolerance = false;
};

// readings: the three fields; a text that is no number counts as unmeasured.
ReadingSpread CheckReadings(const std::array<QString, 3> &readings, double tolerance);

// The intercept page's second line.
InsightLine ReadingSpreadLine(const ReadingSpread &s, double tolerance);
