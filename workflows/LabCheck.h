#pragma once
// How a grain's calibration holds against the lab: pairs of the meter's
// moisture and the reference (oven) moisture of the same grab sample, their
// bias, standard error of prediction, the regression of lab on meter, the
// t-tests of bias and slope, the verdict and the correction it proposes.
// Arithmetic only: the caller reads the pairs and the calibration history.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct LabPair {
    double meter = 0; // the result's moisture, %
    double lab = 0;   // the reference moisture, %
    double raw = 0;   // the result's raw reading, kept for a refit
    QDateTime time;   // the result's time
};

// A t-test: its limit when it could be made, and whether it is exceeded.
struct LabTest {
    std::optional<double> limit; // none: too few pairs or no spread to test with
    bool significant = false;
    bool made() const { return limit.has_value(); }
};

struct LabStats {
    int n = 0;
    double bias = 0;      // mean of lab - meter
    double sep = 0;       // standard deviation of lab - meter (n - 1)
    double rmsep = 0;     // root of the mean of (lab - meter)²
    double slope = 0;     // b of lab = a + b · meter, least squares
    double intercept = 0; // a
    double sRes = 0;      // residual standard deviation of that line (n - 2)
    double sX = 0;        // standard deviation of the meter readings (n - 1)
    LabTest biasTest;     // |bias| > t(0.975, n - 1) · SEP / √n
    LabTest slopeTest;    // |b - 1| > t(0.975, n - 2) · s_res / (s_x · √(n - 1))
};

// The statistics of exactly these pairs.
LabStats ComputeLabStats(const QList<LabPair> &pairs);

// The two-sided 95 % quantile of Student's t with df degrees of freedom.
double StudentT975(int df);

enum class LabVerdict { TooFew, SlopeOff, BiasOff, Holds };

enum class LabProposal {
    None,          // nothing to change
    Intercept,     // stored intercept + rounded bias
    Refit,         // enough pairs to fit the curve to raw readings and lab values
    NewCalibration // the slope is off, too few pairs to refit: calibrate anew, change nothing
};

struct LabCheck {
    QList<LabPair> counted; // the pairs after the last calibration change, as given
    LabStats stats;
    LabVerdict verdict = LabVerdict::TooFew;
    LabProposal proposal = LabProposal::None;
    double adjustment = 0;   // the bias rounded to hundredths (Intercept only)
    double newIntercept = 0; // storedIntercept + adjustment (Intercept only)
};

inline constexpr int kLabMinPairs = 5;
inline constexpr int kLabRefitPairs = 10;
inline constexpr double kLabRefitSpan = 3.0; // % moisture the lab values must span
inline constexpr double kLabDefaultTolerance = 0.3;

// Judges the pairs made after calibratedAt (every pair when it is invalid).
LabCheck CheckAgainstLab(const QList<LabPair> &pairs, const QDateTime &calibratedAt, double tolerance,
                         double storedIntercept);

QString LabVerdictText(LabVerdict v);
// "建议截距调整 +0.23%": the sign always shown.
QString InterceptProposalText(double adjustment);
// The tests as the statistics line words them.
QString BiasTestText(const LabTest &t);
QString SlopeTestText(const LabTest &t);
