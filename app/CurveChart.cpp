/*
 * Builds the chart of calibration curves in steps that share one running span of y. A caller makes
 * the chart, adds each curve with the same yMin and yMax, and attaches the axes last, when the
 * span is complete. FitDialogToWindow stands apart and only sizes a dialog.
 */
#include "CurveChart.h"

#include <QChart>
#include <QDialog>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {
// Counts the intervals: the loop in AddCurve includes both ends and so computes 161 points.
constexpr int kCurveSamples = 160; // points of a drawn curve
} // namespace

QChart *NewCurveChart()
{
    auto *chart = new QChart;
    chart->setTheme(QChart::ChartThemeDark);
    chart->setBackgroundBrush(QColor(18, 34, 50));
    chart->legend()->setAlignment(Qt::AlignTop);
    QFont legendFont = chart->legend()->font();
    legendFont.setPixelSize(16);
    chart->legend()->setFont(legendFont);
    chart->setMargins(QMargins(4, 4, 4, 4));
    return chart;
}

// yMin and yMax are read as well as written, so the caller must set them first; +infinity and
// -infinity let the first point set both.
QLineSeries *AddCurve(QChart *chart, const QString &name, const Points5 &c, double offset, double lo, double hi,
                      const QPen &pen, double *yMin, double *yMax)
{
    auto *s = new QLineSeries(chart);
    s->setName(name);
    s->setPen(pen);
    for (int i = 0; i <= kCurveSamples; ++i) {
        const double x = lo + (hi - lo) * i / kCurveSamples;
        const double y = Polynomial(c, x) + offset;
        // A value that is not finite is left out, as an infinite one would stretch the axis
        // without limit.
        if (!std::isfinite(y))
            continue;
        s->append(x, y);
        *yMin = std::min(*yMin, y);
        *yMax = std::max(*yMax, y);
    }
    chart->addSeries(s);
    return s;
}

void AttachCurveAxes(QChart *chart, const QList<QAbstractSeries *> &series, double lo, double hi, double yMin,
                     double yMax)
{
    // Written as a negation so that NaN falls in here too, besides the reversed span left when
    // nothing was drawn. A single value, with yMin equal to yMax, is kept.
    if (!(yMax >= yMin)) {
        yMin = 0;
        yMax = 30;
    }
    // 8% of the span but at least 0.5: 10 to 20 is padded by 0.8, while 12 to 14 would give 0.16
    // and gets 0.5.
    const double pad = std::max(0.5, (yMax - yMin) * 0.08);
    auto *ax = new QValueAxis;
    ax->setTitleText(QStringLiteral("测试值(mV)"));
    ax->setRange(lo, hi);
    ax->setLabelFormat(QStringLiteral("%.0f"));
    auto *ay = new QValueAxis;
    ay->setTitleText(QStringLiteral("含水率(%)"));
    ay->setRange(yMin - pad, yMax + pad);
    ay->setLabelFormat(QStringLiteral("%.1f"));
    for (QValueAxis *a : {ax, ay}) {
        QFont f = a->labelsFont();
        f.setPixelSize(15);
        a->setLabelsFont(f);
        f.setPixelSize(16);
        a->setTitleFont(f);
        // Round ticks; the curves themselves stay within their range.
        a->applyNiceNumbers();
    }
    // The axes must belong to the chart before a series can be attached to them.
    chart->addAxis(ax, Qt::AlignBottom);
    chart->addAxis(ay, Qt::AlignLeft);
    for (QAbstractSeries *s : series) {
        s->attachAxis(ax);
        s->attachAxis(ay);
    }
}

void FitDialogToWindow(QDialog *dialog)
{
    // A dialog without a parent keeps its size and place. A 1024 x 768 window gives 1000 x 744,
    // set 12 pixels in from each edge.
    if (QWidget *w = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr) {
        dialog->setFixedSize(w->width() - 24, w->height() - 24);
        dialog->move(w->mapToGlobal(QPoint(12, 12)));
    }
}
