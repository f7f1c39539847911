#pragma once
// The corrections a lab check proposes, applied to the category row of the
// pairs' grain code (never to whatever grain the pages have chosen), with the
// rules and log lines of the intercept and calibration saves and a
// calibration-history entry that carries the check's reason.
#include "InsightLine.h"
#include "LabCheck.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>

class ActuatorLib;

// The check's reason as the history keeps it: n, bias and SEP.
QString LabReasonText(const LabStats &stats);

// A curve fitted to the counted pairs' raw readings (x) and lab values (y)
// with the five-point calibration's fit and degree.
struct LabRefit {
    std::array<QString, 5> coef;   // as the calibration save stores them
    std::optional<double> r2;      // none when the lab values are all equal
    QList<double> residuals;       // lab - curve(raw), one per pair, in order
    bool monotonic = false;        // the curve rises over the pairs' raw range
    double rawMin = 0, rawMax = 0; // that range
};
// None when the library fits nothing.
std::optional<LabRefit> RefitFromPairs(ActuatorLib &lib, const QList<LabPair> &pairs);
// The same for a grain whose stored intercept the meter adds to the curve:
// fitted to lab - intercept, so that curve + intercept meets the lab values
// (the residuals are lab - (curve(raw) + intercept)). With intercept 0 it is
// the fit above.
std::optional<LabRefit> RefitFromPairs(ActuatorLib &lib, const QList<LabPair> &pairs, double intercept);

struct LabApplied {
    bool saved = false;
    InsightLine line; // what the view shows
};
// New intercept for the category of code cod.
LabApplied ApplyLabIntercept(int cod, double newIntercept, const QString &reason);
// New coefficients for the category of code cod (a refit).
LabApplied ApplyLabRefit(int cod, const LabRefit &refit, const QString &reason);
