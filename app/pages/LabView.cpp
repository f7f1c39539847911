/*
 * Lays out a list of results, two keys, a status line and a chart of lab-minus-meter differences
 * over time. The constructor makes everything except the chart, which BuildChart adds once, on
 * demand. ShowPicture stores its picture in pending_ and draws only if the chart exists;
 * BuildChart ends by drawing what is stored, so the two calls may come in either order.
 */
#include "pages/LabView.h"
#include "pages/PageKit.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The list and its keys on the left, the chart on the right.
constexpr int kListWidth = 370;
constexpr int kGap = 10;
constexpr int kKeyHeight = 56;
// Beside the keys: two lines, for a message that names a file.
constexpr int kStatusHeight = kKeyHeight;

// The axis counts real instants: a clock reading (stored as UTC) is placed
// where the local clock showed it.
qreal AxisTime(const QDateTime &reading)
{
    // Only the date and time digits are taken over, not the time zone: a reading of 14:30 UTC
    // becomes 14:30 local time, and the axis, which labels in local time, prints 14:30 again.
    // Using the reading's own milliseconds would shift the labels by the zone offset.
    return qreal(QDateTime(reading.date(), reading.time(), Qt::LocalTime).toMSecsSinceEpoch());
}

// The series has no axes yet when it is returned; BuildChart attaches them for all series
// together.
QLineSeries *Band(QChart *chart, const char *name, const QColor &colour, Qt::PenStyle style)
{
    auto *s = new QLineSeries(chart);
    s->setObjectName(QLatin1String(name));
    s->setPen(QPen(colour, 2, style));
    chart->addSeries(s);
    return s;
}

} // namespace

LabView::LabView(QWidget *parent, const QRect &place)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("labView"));
    setGeometry(place);
    const int h = place.height();
    lstLab = kit::List(this, "lstLab", QRect(0, 0, kListWidth, h - kKeyHeight - kGap));
    lstLab->setStyleSheet(QStringLiteral("font-size: 18px;")); // a result and its lab value on one row
    lstLab->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two keys and one gap fill the list's width: (370 - 10) / 2 = 180, so the second key starts
    // at 190.
    const int keyWidth = (kListWidth - kGap) / 2;
    btnLabValue =
        kit::Key(this, "btnLabValue", QStringLiteral("录入化验值"), QRect(0, h - kKeyHeight, keyWidth, kKeyHeight));
    btnApply = kit::Key(this, "btnApply", QStringLiteral("应  用"),
                        QRect(kListWidth - keyWidth, h - kKeyHeight, keyWidth, kKeyHeight));
    // Nothing in this class enables the key again; that is left to the code that uses the view.
    btnApply->setEnabled(false);
    const int right = kListWidth + kGap;
    lblLabStatus = kit::Label(this, "lblLabStatus", QString(),
                              QRect(right, h - kStatusHeight, place.width() - right, kStatusHeight), "line");
    lblLabStatus->setStyleSheet(QStringLiteral("font-size: 17px;"));
    lblLabStatus->setWordWrap(true);

    // Where the keypad and the text dialog write: beside the key that opens them.
    edtLabValue = kit::KeypadField(this, "edtLabValue", 0, QString(), btnLabValue->geometry());
    edtLabValue->setProperty("keypadTitle", QStringLiteral("化验水分(%)"));
    // The field has the same rectangle as btnLabValue and is made after it, so it would cover the
    // key if shown.
    edtLabValue->hide();
    edtLabSample = kit::Edit(this, "edtLabSample", QString(), btnLabValue->geometry());
    edtLabSample->hide();
}

void LabView::BuildChart()
{
    // A second run would lay another chart view over the first and overwrite the pointers to its
    // series.
    if (chart)
        return;
    const int right = kListWidth + kGap;
    iLabPlot = new QChartView(this);
    iLabPlot->setObjectName(QStringLiteral("iLabPlot"));
    iLabPlot->setGeometry(right, 0, width() - right, height() - kStatusHeight - 4);
    iLabPlot->setRenderHint(QPainter::Antialiasing);
    iLabPlot->show(); // the view may be on screen already
    // The view brings its own empty chart and owns it; the axes and series added below pass to
    // that chart.
    chart = iLabPlot->chart();
    chart->setTitle(QStringLiteral("化验值 - 仪器值（%）"));
    chart->setTitleBrush(QColor(0, 255, 255));
    QFont title = chart->titleFont();
    title.setPixelSize(18);
    title.setBold(true);
    chart->setTitleFont(title);
    chart->setBackgroundBrush(QColor(24, 30, 38));
    chart->setPlotAreaBackgroundBrush(QColor(128, 128, 128));
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(4, 4, 8, 4));

    axisX = new QDateTimeAxis;
    axisX->setFormat(QStringLiteral("MM-dd hh:mm"));
    axisX->setTickCount(4);
    axisY = new QValueAxis;
    axisY->setLabelFormat(QStringLiteral("%.2f"));
    QFont small = title;
    small.setPixelSize(14);
    small.setBold(false);
    for (QAbstractAxis *a : {static_cast<QAbstractAxis *>(axisX), static_cast<QAbstractAxis *>(axisY)}) {
        a->setGridLinePen(QPen(QColor(192, 192, 192), 1));
        a->setLabelsBrush(QColor(230, 230, 230));
        a->setLabelsFont(small);
        a->setLinePen(QPen(QColor(230, 230, 230), 1));
    }
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);

    zero = Band(chart, "seriesLabZero", QColor(230, 230, 230), Qt::SolidLine);
    upper = Band(chart, "seriesLabUpper", QColor(255, 255, 0), Qt::DashLine);
    lower = Band(chart, "seriesLabLower", QColor(255, 255, 0), Qt::DashLine);
    // Only the upper line is named: it stands for both tolerance lines in the legend, where the
    // lower one is hidden below.
    upper->setName(QStringLiteral("允差"));
    counted = new QScatterSeries(chart);
    counted->setObjectName(QStringLiteral("seriesLabCounted"));
    counted->setName(QStringLiteral("计入"));
    counted->setColor(QColor(128, 255, 128));
    counted->setBorderColor(QColor(24, 30, 38));
    counted->setMarkerSize(11);
    chart->addSeries(counted);
    ignored = new QScatterSeries(chart);
    ignored->setObjectName(QStringLiteral("seriesLabIgnored"));
    ignored->setName(QStringLiteral("校准前（不计入）"));
    ignored->setColor(QColor(200, 200, 200));
    ignored->setBorderColor(QColor(90, 90, 90));
    ignored->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    ignored->setMarkerSize(9);
    chart->addSeries(ignored);
    // All five series share one pair of axes, so a single range change moves points and band
    // together. Axes and series must already be in the chart before they can be attached.
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(axisX);
        s->attachAxis(axisY);
    }
    QLegend *legend = chart->legend();
    legend->setAlignment(Qt::AlignBottom);
    legend->setFont(small);
    legend->setLabelColor(QColor(240, 240, 240));
    for (QAbstractSeries *s : {static_cast<QAbstractSeries *>(zero), static_cast<QAbstractSeries *>(lower)})
        for (QLegendMarker *m : legend->markers(s))
            m->setVisible(false);
    ShowPicture(pending_);
}

void LabView::ShowPicture(const LabPicture &p)
{
    // When BuildChart calls, p is pending_ itself. Clearing or moving from pending_ in this method
    // would therefore empty the picture being drawn.
    pending_ = p;
    if (!chart)
        return;
    QList<QPointF> in, out;
    double reach = p.tolerance;
    qreal from = 0, to = 0;
    for (const LabChartPoint &q : p.points) {
        const qreal x = AxisTime(q.time);
        (q.counted ? in : out).append(QPointF(x, q.difference));
        reach = std::max(reach, std::abs(q.difference));
        // The point has just been appended, so a total of 1 marks the first one, which sets the
        // start outright. Taking the minimum with the initial 0 would stretch the axis back to
        // 1970.
        from = in.size() + out.size() == 1 ? x : std::min(from, x);
        to = std::max(to, x);
    }
    if (p.points.isEmpty()) {
        // Without points the axis covers the 24 hours up to now, so the band still has a width to
        // be drawn over.
        to = qreal(QDateTime::currentMSecsSinceEpoch());
        from = to - 86400000.0;
    }
    // A margin either side, at least a minute: single points stay off the
    // edges, and samples taken minutes apart do not shrink into one spot.
    const qreal pad = std::max<qreal>((to - from) * 0.05, 60000.0);
    // Points 10 minutes apart get the minimum of one minute a side, 12 minutes in all. The label
    // format goes by this padded width: 2 h 50 min grows by 8.5 minutes a side to 3 h 7 min and so
    // shows dates.
    from -= pad;
    to += pad;
    // Seconds tell points of a short run apart; dates matter over days.
    axisX->setFormat(to - from < 3 * 3600000.0 ? QStringLiteral("hh:mm:ss") : QStringLiteral("MM-dd hh:mm"));
    counted->replace(in);
    ignored->replace(out);
    // The three lines are just two end points each, so they must be set again whenever the time
    // range or the tolerance changes.
    zero->replace({QPointF(from, 0), QPointF(to, 0)});
    upper->replace({QPointF(from, p.tolerance), QPointF(to, p.tolerance)});
    lower->replace({QPointF(from, -p.tolerance), QPointF(to, -p.tolerance)});
    axisX->setRange(QDateTime::fromMSecsSinceEpoch(qint64(from)), QDateTime::fromMSecsSinceEpoch(qint64(to)));
    // Tenths of a percent around what there is, never narrower than the band.
    const double y = std::max(0.5, std::ceil(reach * 1.25 * 10) / 10);
    // A reach of 0.62 gives 0.775, rounded up to 0.8; a reach of 0.3 gives 0.4, raised to 0.5. The
    // range is symmetric, so with five ticks the middle one falls on zero, and steps of half of y
    // fit the two label decimals.
    axisY->setRange(-y, y);
    axisY->setTickCount(5);
}
