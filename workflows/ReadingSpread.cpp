/*
 * Parses three readings, measures their spread against a tolerance and words the outcome as one
 * line. CheckReadings does the arithmetic; ReadingSpreadLine turns its result into text and sets
 * the warning flag.
 */
#include "ReadingSpread.h"

#include "TextForms.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

ReadingSpread CheckReadings(const std::array<QString, 3> &readings, double tolerance)
{
    ReadingSpread s;
    double lo = 0, hi = 0;
    for (int n = 1; n <= 3; ++n) {
        double v = 0;
        // Text that does not parse and a value of 0 both count as not measured; groups are
        // numbered from 1.
        if (!ParseDouble(readings[static_cast<size_t>(n - 1)], &v) || v == 0) {
            s.unmeasured << n;
            continue;
        }
        // An empty spread marks the first usable reading, which starts both bounds. Readings 13.0,
        // 0 and 13.6 list group 2 and give 0.6; a single usable reading gives 0.
        lo = s.spread ? std::min(lo, v) : v;
        hi = s.spread ? std::max(hi, v) : v;
        s.spread = hi - lo;
    }
    // Rounding noise is no excess: 13.0 and 13.5 against 0.5 are within.
    s.overTolerance = s.spread && std::round((*s.spread - tolerance) * 1e9) > 0;
    return s;
}

InsightLine ReadingSpreadLine(const ReadingSpread &s, double tolerance)
{
    InsightLine line;
    const QString tol = FormatGeneral(tolerance);
    if (!s.spread) {
        line.text = QStringLiteral("读数检查：三组读数均为初始值0，请先检测。");
        line.warning = true;
        return line;
    }
    line.text = QStringLiteral("读数检查：极差 %1 %（容差 %2 %）").arg(FormatFixed(*s.spread, 2), tol);
    QStringList warnings;
    if (!s.unmeasured.isEmpty()) {
        QStringList groups;
        for (int n : s.unmeasured)
            groups << QString::number(n);
        warnings << QStringLiteral("第%1组尚未检测，计算截距前请先检测").arg(groups.join(QStringLiteral("、")));
    }
    // Judged apart from the missing groups, so both warnings can share the line.
    if (s.overTolerance)
        warnings << QStringLiteral("极差超过容差，读数不一致的样品不宜作参考");
    if (warnings.isEmpty()) {
        line.text += QStringLiteral("。");
    } else {
        line.warning = true;
        line.text += QStringLiteral("；警告：") + warnings.join(QStringLiteral("；")) + QStringLiteral("！");
    }
    return line;
}
