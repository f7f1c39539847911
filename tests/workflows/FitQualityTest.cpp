// The insight lines: fit quality on constructed points, and the agreement of
// the intercept readings.
#include "FitQuality.h"
#include "ReadingSpread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

// Checks the wording and numbers behind two insight lines using hand-built input. AssessFit turns
// points, coefficients and a result code into a FitQuality, which FitQualityLine puts into words;
// CheckReadings and ReadingSpreadLine do the same for the three intercept readings. The flag in an
// InsightLine is true when the line warns the operator. PrintTo makes a failed comparison print a
// QString as quoted text.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

TEST(FitQuality, ConstructedPoints)
{
    // c: the coefficients the page would hold for these points.
    const Points5 cubic{2, 0.004, -1e-6, 2e-10, 0};
    const Points5 xs{1000, 2000, 3000, 4000, 5000};
    Points5 onCubic{};
    for (size_t i = 0; i < 5; ++i)
        onCubic[i] = Polynomial(cubic, xs[i]);
    // A line 5 + 0.002 x with ±0.1 % read off it; fitted by the line itself.
    const Points5 noisy{7.1, 8.9, 11.1, 12.9, 15.0};
    // The line gives 7, 9, 11, 13 and 15, so the noisy points miss it by 0.1, -0.1, 0.1, -0.1 and
    // 0, and the squares add up to 0.04. The noisy values average 11 and their squared distances
    // from it add up to 39.24; the expected R² in the table is 1 - 0.04 / 39.24.
    const Points5 line{5, 0.002, 0, 0, 0};
    // Cubic with a maximum at x = 2000 and a minimum at x = 4000 inside 1000..5000.
    const Points5 folding{0, 0.024, -9e-6, 1e-9, 0};
    // The values come out as 16, 20, 18, 16 and 20, so a moisture of 16 belongs to two different x
    // even though the fit is exact.
    Points5 onFold{};
    for (size_t i = 0; i < 5; ++i)
        onFold[i] = Polynomial(folding, xs[i]);

    const struct {
        const char *name;
        Points5 x, y, c;
        int32_t result;
        bool fitted;
        int distinct;
        double r2, maxResidual; // r2 < -100: none
        bool folds;
    } cases[] = {
        {"exact cubic", xs, onCubic, cubic, 0, true, 5, 1.0, 0.0, false},
        {"noisy line", xs, noisy, line, 0, true, 5, 1 - 0.04 / 39.24, 0.1, false},
        {"repeated x", {1000, 1000, 2000, 2000, 3000}, {10, 10.2, 12, 12, 14}, {}, -4, false, 3, -999, 0, false},
        {"folding cubic", xs, onFold, folding, 0, true, 5, 1.0, 0.0, true},
        {"flat moisture", xs, {12, 12, 12, 12, 12}, {12, 0, 0, 0, 0}, 0, true, 5, -999, 0.0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FitQuality q = AssessFit(c.x, c.y, c.c, c.result);
        EXPECT_EQ(q.fitted, c.fitted);
        EXPECT_EQ(q.distinctX, c.distinct);
        EXPECT_EQ(q.foldAt.has_value(), c.folds);
        // Without a fit, R² and the residual are not checked; the distinct x count and the absent
        // fold still are.
        if (!c.fitted)
            continue;
        // Flat moisture has no variance, so R² would divide by zero and has to stay empty.
        if (c.r2 < -100)
            EXPECT_FALSE(q.r2.has_value());
        else
            EXPECT_NEAR(q.r2.value_or(-1), c.r2, 1e-5);
        EXPECT_NEAR(q.maxResidual, c.maxResidual, 1e-9);
    }
    // The worst point of an outlier, and the fold at the curve's maximum, x = 2000.
    EXPECT_EQ(AssessFit(xs, {7, 9, 11.5, 13, 15}, line, 0).worstPoint, 3);
    EXPECT_NEAR(AssessFit(xs, onFold, folding, 0).foldAt.value_or(0), 2000, 5);
}

TEST(FitQuality, LineWarnsInPlainWords)
{
    FitQuality good;
    good.fitted = true;
    good.distinctX = 5;
    good.r2 = 0.99987;
    good.maxResidual = 0.084;
    good.worstPoint = 3;
    EXPECT_EQ(FitQualityLine(good),
              (InsightLine{QStringLiteral("拟合检查：R²=0.9999，最大残差 0.08 %（第3点）。"), false}));

    FitQuality folds = good;
    // A fold alone turns the same good fit into a warning; 2345.4 is shown as 2345.
    folds.foldAt = 2345.4;
    EXPECT_EQ(FitQualityLine(folds),
              (InsightLine{QStringLiteral("拟合检查：R²=0.9999，最大残差 0.08 %（第3点）；警告：曲线在测试值约 2345 mV "
                                          "处折返，同一读数会对应两个含水率！"),
                           true}));

    FitQuality none;
    none.distinctX = 1;
    EXPECT_EQ(FitQualityLine(none),
              (InsightLine{QStringLiteral("拟合检查：警告：测试值只有1个不同数值，三次曲线至少需要4个；"
                                          "仪器库未给出拟合结果！"),
                           true}));
}

TEST(ReadingSpread, LineOverTheThreeGroups)
{
    const struct {
        const char *name;
        // A reading of 0 means not measured and stays out of the spread: 13.5, 0, 0 gives 0.00,
        // not 13.50. A spread equal to the tolerance passes, as 13.5 - 13.0 = 0.5 does.
        std::array<QString, 3> readings;
        const char *line;
        bool warning;
    } cases[] = {
        {"one group measured",
         {"13.5", "0", "0"},
         "读数检查：极差 0.00 %（容差 0.5 %）；警告：第2、3组尚未检测，计算截距前请先检测！",
         true},
        {"below the tolerance", {"13.0", "13.47", "13.2"}, "读数检查：极差 0.47 %（容差 0.5 %）。", false},
        {"at the tolerance", {"13.0", "13.5", "13.2"}, "读数检查：极差 0.50 %（容差 0.5 %）。", false},
        {"above the tolerance",
         {"13.0", "13.9", "13.2"},
         "读数检查：极差 0.90 %（容差 0.5 %）；警告：极差超过容差，读数不一致的样品不宜作参考！",
         true},
        {"none measured", {"0", "0", "0"}, "读数检查：三组读数均为初始值0，请先检测。", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadingSpreadLine(CheckReadings(c.readings, 0.5), 0.5),
                  (InsightLine{QString::fromUtf8(c.line), c.warning}));
    }
    EXPECT_TRUE(CheckReadings({"12", "12.3", "0"}, 0.2).overTolerance);
}

} // namespace
