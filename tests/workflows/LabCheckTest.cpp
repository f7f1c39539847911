// The lab check: the statistics on a table computed by hand, both t-tests
// just either side of their limits, and the verdict and proposal per case.
#include "LabCheck.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// Fixed base time for the pairs. It is in UTC, so adding hours or a day never meets a daylight
// saving step, and the sums around the calibration change below stay exact.
const QDateTime kT0(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// One pair per meter value, an hour apart from start.
QList<LabPair> Pairs(const QList<double> &meter, const QList<double> &lab, const QDateTime &start = kT0)
{
    // lab must hold at least as many values as meter, since the loop runs over meter and indexes
    // both. The raw reading simply climbs by 100 per pair from 1000 and is not derived from the
    // moisture.
    QList<LabPair> out;
    for (qsizetype i = 0; i < meter.size(); ++i)
        out << LabPair{meter[i], lab[i], 1000.0 + 100.0 * static_cast<double>(i), start.addSecs(3600 * i)};
    return out;
}

// lab = meter + d.
QList<LabPair> Offsets(const QList<double> &meter, const QList<double> &d, const QDateTime &start = kT0)
{
    // A positive d means the lab found more water than the meter: 12.0 with d = 0.406 gives a lab
    // value of 12.406. d needs one entry per meter value.
    QList<double> lab;
    for (qsizetype i = 0; i < meter.size(); ++i)
        lab << meter[i] + d[i];
    return Pairs(meter, lab, start);
}

// lab = centre + slope · (meter - centre) + e.
QList<LabPair> Line(const QList<double> &meter, double centre, double slope, const QList<double> &e)
{
    // centre is the reading at which lab and meter agree, apart from e. With centre 14, slope 1.3
    // and e = 0.02, a reading of 12 gives 14 - 2.6 + 0.02 = 11.42. Moving centre away from the
    // mean reading adds a bias as well as a slope.
    QList<double> lab;
    for (qsizetype i = 0; i < meter.size(); ++i)
        lab << centre + slope * (meter[i] - centre) + e[i];
    return Pairs(meter, lab);
}

// The readings are evenly spaced about their mean of 14. The tilt in TestsEitherSideOfTheirLimits
// relies on that mean, so other readings here need another centre there.
const QList<double> kMeter{12.0, 13.0, 14.0, 15.0, 16.0};
const QList<double> kLab{12.2, 13.1, 14.3, 15.2, 16.4};

// By hand, for kMeter / kLab:
//   d = 0.2 0.1 0.3 0.2 0.4            bias = 1.2 / 5 = 0.24
//   Σ(d - bias)² = 0.052               SEP = √(0.052 / 4) = 0.1140175
//   Σd² = 0.34                         RMSEP = √(0.34 / 5) = 0.2607681
//   Sxx = 10, Sxy = 10.5               b = 1.05, a = 14.24 - 1.05 · 14 = -0.46
//   residuals 0.06 -0.09 0.06 -0.09 0.06, Σ = 0.027
//                                      s_res = √(0.027 / 3) = 0.0948683
//                                      s_x = √(10 / 4) = 1.5811388
//   t(0.975, 4) = 2.776445             bias limit = 2.776445 · 0.1140175 / √5 = 0.1415715
//   t(0.975, 3) = 3.182446             slope limit = 3.182446 · 0.0948683 / (1.5811388 · 2) = 0.0954734
TEST(LabCheck, StatisticsOfAHandCheckedTable)
{
    const LabStats s = ComputeLabStats(Pairs(kMeter, kLab));
    EXPECT_EQ(s.n, 5);
    EXPECT_NEAR(s.bias, 0.24, 1e-9);
    EXPECT_NEAR(s.sep, 0.1140175, 1e-7);
    EXPECT_NEAR(s.rmsep, 0.2607681, 1e-7);
    EXPECT_NEAR(s.slope, 1.05, 1e-9);
    EXPECT_NEAR(s.intercept, -0.46, 1e-9);
    EXPECT_NEAR(s.sRes, 0.0948683, 1e-7);
    EXPECT_NEAR(s.sX, 1.5811388, 1e-7);
    // limit is dereferenced next, so a test that was not made has to stop the function here and
    // not merely record a failure.
    ASSERT_TRUE(s.biasTest.made());
    EXPECT_NEAR(*s.biasTest.limit, 0.1415715, 1e-6);
    EXPECT_TRUE(s.biasTest.significant);
    ASSERT_TRUE(s.slopeTest.made());
    EXPECT_NEAR(*s.slopeTest.limit, 0.0954734, 1e-6);
    // The slope is compared by its distance from 1, not from 0: |1.05 - 1| = 0.05 lies below the
    // limit of 0.0954734. The bias of 0.24 exceeds its own limit of 0.1415715.
    EXPECT_FALSE(s.slopeTest.significant);

    EXPECT_NEAR(StudentT975(1), 12.706205, 1e-6);
    EXPECT_NEAR(StudentT975(3), 3.182446, 1e-6);
    EXPECT_NEAR(StudentT975(4), 2.776445, 1e-6);
    EXPECT_NEAR(StudentT975(30), 2.042272, 1e-6);
}

TEST(LabCheck, TestsEitherSideOfTheirLimits)
{
    // Shifting every lab value moves the bias and keeps SEP; tilting them about
    // the mean meter reading moves b and keeps s_res and s_x: the limits stay.
    const auto shifted = [](double bias) {
        // kLab already carries a bias of 0.24, so that is taken off first and the argument becomes
        // the bias itself. shifted(0.1416) moves each lab value by -0.0984.
        QList<double> lab;
        for (double v : kLab)
            lab << v + bias - 0.24;
        return ComputeLabStats(Pairs(kMeter, lab));
    };
    const auto tilted = [](double bMinus1) {
        // The slope of kLab is already 1.05, hence the 0.05 taken off. tilted(0.0955) adds 0.0455
        // per unit of reading: -0.091 at 12, nothing at 14 and +0.091 at 16, so the bias stays
        // 0.24.
        QList<double> lab;
        for (qsizetype i = 0; i < kLab.size(); ++i)
            lab << kLab[i] + (bMinus1 - 0.05) * (kMeter[i] - 14.0);
        return ComputeLabStats(Pairs(kMeter, lab));
    };
    // The limit is 0.1415715, so 0.1416 is just over it and 0.1415 just under. The negative pair
    // shows that the size of the bias is judged and not its sign.
    EXPECT_TRUE(shifted(0.1416).biasTest.significant);
    EXPECT_FALSE(shifted(0.1415).biasTest.significant);
    EXPECT_TRUE(shifted(-0.1416).biasTest.significant);
    EXPECT_FALSE(shifted(-0.1415).biasTest.significant);
    EXPECT_TRUE(tilted(0.0955).slopeTest.significant);
    EXPECT_FALSE(tilted(0.0954).slopeTest.significant);
    EXPECT_TRUE(tilted(-0.0955).slopeTest.significant);
    EXPECT_FALSE(tilted(-0.0954).slopeTest.significant);
    EXPECT_NEAR(*tilted(0.0955).slopeTest.limit, 0.0954734, 1e-6);
}

TEST(LabCheck, VerdictAndProposal)
{
    // The readings span 4.5 here and 1.8 in tenNarrow. A slope of 1.3 stretches that to 5.85 and
    // 2.34 on the lab side, the figures in the case names. With equal counts, the span alone
    // separates Refit from NewCalibration.
    const QList<double> ten{11.0, 11.5, 12.0, 12.5, 13.0, 13.5, 14.0, 14.5, 15.0, 15.5};
    const QList<double> tenNarrow{12.0, 12.2, 12.4, 12.6, 12.8, 13.0, 13.2, 13.4, 13.6, 13.8};
    // Small scatter that leaves the residuals above zero without causing a finding of its own: e5
    // has a mean of -0.002 and e10 a mean of 0.
    const QList<double> e5{0.02, -0.03, 0.01, 0.0, -0.01};
    const QList<double> e10{0.01, -0.01, 0.0, 0.01, -0.01, 0.0, 0.01, -0.01, 0.01, -0.01};
    // The mean is 2.28 / 5 = 0.456, while the cases expect an adjustment of 0.46 to within 1e-9.
    // The proposal is therefore rounded to two decimals, and an unrounded one would fail.
    const QList<double> bias456{0.406, 0.506, 0.456, 0.556, 0.356};
    const QDateTime change = kT0.addDays(1);
    // The five biased pairs end four hours after kT0, well before the change a day later. The five
    // good ones start a minute after it, so just these may decide the verdict.
    QList<LabPair> beforeAndAfter = Offsets(kMeter, bias456);
    beforeAndAfter += Offsets(kMeter, e5, change.addSecs(60));
    // The pairs fall at -30, +30, +90, +150 and +210 minutes from the change, which leaves four to
    // count.
    QList<LabPair> fourAfter = Offsets(kMeter, e5, change.addSecs(-1800)); // the first is before
    fourAfter = Offsets(kMeter, bias456) + fourAfter;

    // An empty calibratedAt is an invalid time and lets all pairs count. biasMade and slopeMade
    // tell whether a test could be made at all, which is separate from the verdict: four pairs are
    // TooFew although both tests are made. In the SEP 0 cases the values are exact in binary, so
    // the differences carry no rounding noise.
    const struct {
        const char *name;
        QList<LabPair> pairs;
        QDateTime calibratedAt;
        LabVerdict verdict;
        LabProposal proposal;
        int counted;
        double adjustment; // Intercept only
        bool biasMade, slopeMade;
    } cases[] = {
        {"holds", Offsets(kMeter, e5), {}, LabVerdict::Holds, LabProposal::None, 5, 0, true, true},
        {"bias only", Offsets(kMeter, bias456), {}, LabVerdict::BiasOff, LabProposal::Intercept, 5, 0.46, true, true},
        {"bias only, meter reads high",
         Offsets(kMeter, {-0.406, -0.506, -0.456, -0.556, -0.356}),
         {},
         LabVerdict::BiasOff,
         LabProposal::Intercept,
         5,
         -0.46,
         true,
         true},
        {"bias significant within tolerance",
         Offsets(kMeter, {0.18, 0.28, 0.23, 0.33, 0.13}),
         {},
         LabVerdict::Holds,
         LabProposal::None,
         5,
         0,
         true,
         true},
        {"slope, too few to refit",
         Line(kMeter, 14, 1.3, e5),
         {},
         LabVerdict::SlopeOff,
         LabProposal::NewCalibration,
         5,
         0,
         true,
         true},
        {"slope, ten pairs over 5.85 %",
         Line(ten, 13, 1.3, e10),
         {},
         LabVerdict::SlopeOff,
         LabProposal::Refit,
         10,
         0,
         true,
         true},
        {"slope, ten pairs over 2.34 %",
         Line(tenNarrow, 13, 1.3, e10),
         {},
         LabVerdict::SlopeOff,
         LabProposal::NewCalibration,
         10,
         0,
         true,
         true},
        {"slope and bias",
         Line(kMeter, 14.6, 1.3, e5),
         {},
         LabVerdict::SlopeOff,
         LabProposal::NewCalibration,
         5,
         0,
         true,
         true},
        {"four pairs",
         Offsets(kMeter.mid(0, 4), bias456.mid(0, 4)),
         {},
         LabVerdict::TooFew,
         LabProposal::None,
         4,
         0,
         true,
         true},
        {"biased pairs before the change", beforeAndAfter, change, LabVerdict::Holds, LabProposal::None, 5, 0, true,
         true},
        {"four pairs after the change", fourAfter, change, LabVerdict::TooFew, LabProposal::None, 4, 0, true, true},
        // The same difference every time: the bias is certain, the slope is 1
        // by construction and cannot be tested.
        {"SEP 0, a constant offset",
         Offsets(kMeter, {0.5, 0.5, 0.5, 0.5, 0.5}),
         {},
         LabVerdict::BiasOff,
         LabProposal::Intercept,
         5,
         0.5,
         true,
         false},
        {"SEP 0, no offset",
         Offsets(kMeter, {0, 0, 0, 0, 0}),
         {},
         LabVerdict::Holds,
         LabProposal::None,
         5,
         0,
         true,
         false},
        {"equal meter readings",
         Offsets({13, 13, 13, 13, 13}, bias456),
         {},
         LabVerdict::BiasOff,
         LabProposal::Intercept,
         5,
         0.46,
         true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 0.10 stands for the intercept in force. The proposal is added to it, so an adjustment of
        // 0.46 gives a new intercept of 0.56.
        const LabCheck r = CheckAgainstLab(c.pairs, c.calibratedAt, kLabDefaultTolerance, 0.10);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.proposal, c.proposal);
        EXPECT_EQ(r.counted.size(), c.counted);
        EXPECT_EQ(r.stats.biasTest.made(), c.biasMade);
        EXPECT_EQ(r.stats.slopeTest.made(), c.slopeMade);
        // The comparison is strict: a pair taken at the very moment of the change must not be
        // among the counted ones.
        for (const LabPair &p : r.counted)
            EXPECT_TRUE(!c.calibratedAt.isValid() || p.time > c.calibratedAt);
        // adjustment and newIntercept are checked for an intercept proposal only, so the 0 in the
        // other rows is a filler and not an expectation.
        if (c.proposal == LabProposal::Intercept) {
            EXPECT_NEAR(r.adjustment, c.adjustment, 1e-9);
            EXPECT_NEAR(r.newIntercept, 0.10 + c.adjustment, 1e-9);
        }
    }
}

TEST(LabCheck, Texts)
{
    // toStdString gives UTF-8, so the literals match only while this source is saved and compiled
    // as UTF-8.
    EXPECT_EQ(LabVerdictText(LabVerdict::TooFew).toStdString(), "比对样本不足（至少5个）");
    EXPECT_EQ(LabVerdictText(LabVerdict::SlopeOff).toStdString(), "斜率显著，建议重新五点校准");
    EXPECT_EQ(LabVerdictText(LabVerdict::BiasOff).toStdString(), "偏差显著，建议调整截距");
    EXPECT_EQ(LabVerdictText(LabVerdict::Holds).toStdString(), "校准有效");
    EXPECT_EQ(InterceptProposalText(0.23).toStdString(), "建议截距调整 +0.23%");
    EXPECT_EQ(InterceptProposalText(-0.4).toStdString(), "建议截距调整 -0.40%");
    // Negative zero must not print as -0.00; the sign shown has to agree with the rounded figure.
    EXPECT_EQ(InterceptProposalText(-0.0).toStdString(), "建议截距调整 +0.00%");
    // A default LabTest has no limit, so it counts as not made. That needs its own wording, since
    // "not significant" would claim a result that nobody obtained.
    EXPECT_EQ(SlopeTestText(LabTest{}).toStdString(), "无法检验斜率");
    EXPECT_EQ(SlopeTestText(LabTest{0.1, true}).toStdString(), "斜率显著");
}

} // namespace
