// The analysis page ("手动-分析"): the moisture trend chart, empty.
#include "OnFirstShow.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>

namespace {
QLineSeries *Series(QChart *chart, const QString &name, const QColor &colour, Qt::PenStyle style)
{
    auto *s = new QLineSeries(chart);
    s->setName(name);
    QPen pen(colour, 2, style);
    s->setPen(pen);
    chart->addSeries(s);
    return s;
}

QChart *TrendChart()
{
    auto *chart = new QChart;
    chart->setTitle(QStringLiteral("粮食水分仪 - 含水率趋势图"));
    chart->setTitleBrush(QColor(0, 255, 255));
    QFont titleFont = chart->titleFont();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->setBackgroundBrush(QColor(24, 30, 38));
    chart->setPlotAreaBackgroundBrush(QColor(128, 128, 128));
    chart->setPlotAreaBackgroundVisible(true);

    auto *x = new QValueAxis;
    x->setTitleText(QStringLiteral("干燥时间（s）"));
    x->setRange(0, 7000);
    x->setTickCount(8);
    x->setLabelFormat(QStringLiteral("%d"));
    auto *y = new QValueAxis;
    y->setTitleText(QStringLiteral("含水率（%）"));
    y->setRange(0, 100);
    y->setTickCount(11);
    y->setLabelFormat(QStringLiteral("%d"));
    for (QValueAxis *a : {x, y}) {
        a->setGridLinePen(QPen(QColor(192, 192, 192), 1));
        a->setMinorTickCount(1);
        a->setMinorGridLinePen(QPen(QColor(212, 212, 212), 1, Qt::DotLine));
        a->setLabelsBrush(QColor(230, 230, 230));
        a->setTitleBrush(QColor(230, 230, 230));
        a->setLinePen(QPen(QColor(230, 230, 230), 1));
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    QLineSeries *mois = Series(chart, QStringLiteral("含 水 率（%）"), QColor(128, 255, 128), Qt::SolidLine);
    mois->setPointsVisible(true);
    mois->setPointLabelsVisible(true);
    mois->setPointLabelsColor(QColor(128, 255, 128));
    Series(chart, QStringLiteral("预测含水率（%）"), QColor(255, 128, 0), Qt::DashLine);
    Series(chart, QStringLiteral("目标含水率（%）"), QColor(255, 255, 0), Qt::SolidLine);
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    QFont small = chart->titleFont();
    small.setPixelSize(15);
    small.setBold(false);
    for (QValueAxis *a : {x, y}) {
        a->setTitleFont(small);
        a->setLabelsFont(small);
    }
    // The legend stands in its own column at the right, under its title.
    QLegend *legend = chart->legend();
    legend->detachFromChart();
    legend->setFont(small);
    legend->setLabelColor(QColor(240, 240, 240));
    legend->setBackgroundVisible(true);
    legend->setBrush(QColor(42, 54, 68));
    legend->setPen(QPen(QColor(108, 122, 137)));
    legend->setAlignment(Qt::AlignTop);
    legend->setGeometry(QRectF(882 - 195, 78, 180, 96));
    chart->setMargins(QMargins(6, 6, 200, 6));
    return chart;
}
} // namespace

QWidget *BuildAnalysePage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("tsAnalyse"));
    kit::WorkingFrame(page, QStringLiteral("数据分析"), "sBitBtn7", true);

    auto *panel = kit::Label(page, "sPanel1", QStringLiteral("含水率控制图"), QRect(73, 107, 884, 40), "panel");
    panel->setAlignment(Qt::AlignCenter);

    // The chart costs start-up a second set of CJK font faces and the chart
    // library's layout: it is built when the page is first shown.
    auto *view = new QChartView(page);
    view->setObjectName(QStringLiteral("iPlot1"));
    view->setGeometry(75, 150, 882, 531);
    view->setRenderHint(QPainter::Antialiasing);

    // The legend's column title: Qt's legend has none, so it stands above it.
    auto *legendTitle = new QLabel(QStringLiteral("图示说明"), view);
    legendTitle->setObjectName(QStringLiteral("lblLegendTitle"));
    legendTitle->setProperty("role", QStringLiteral("legend"));
    legendTitle->setAlignment(Qt::AlignCenter);
    legendTitle->setGeometry(882 - 195, 50, 180, 28);
    OnFirstShow(page, [view] {
        QChart *placeholder = view->chart();
        view->setChart(TrendChart());
        delete placeholder;
    });
    return page;
}
