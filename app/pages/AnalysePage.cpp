// The analysis page ("手动-分析"): the moisture control chart and the lab view.
#include "pages/AnalysePage.h"
#include "Program.h"
#include "RefitDialog.h"
#include "TouchInput.h"
#include "pages/LabView.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include "TextForms.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Puts the series on the chart, which then owns it. The axes are left to the caller: Attach() has
// to come after this, because a series can take an axis only when both belong to the same chart.
QLineSeries *Series(QChart *chart, const QString &name, const QColor &colour, Qt::PenStyle style)
{
    auto *s = new QLineSeries(chart);
    s->setName(name);
    QPen pen(colour, 2, style);
    s->setPen(pen);
    chart->addSeries(s);
    return s;
}

// Ties the series to both axes, so that a later setRange() on them moves its points as well.
// Series made after the attaching loop in BuildChart() need this call of their own.
void Attach(QChart *chart, QAbstractSeries *s)
{
    for (QAbstractAxis *a : chart->axes())
        s->attachAxis(a);
}

// The legend has a marker for a series only once that is on the chart, so call this after
// Series(). Without it the nameless bands and further runs would each take up a legend row.
void HideMarker(QChart *chart, QAbstractSeries *s)
{
    for (QLegendMarker *m : chart->legend()->markers(s))
        m->setVisible(false);
}

// Markers and value labels read well up to a few hundred points, the labels
// thinned (see ThinLabels); a full window of thousands is a line, and the hint
// tells single values.
constexpr int kMaxMarkedPoints = 300;
constexpr double kLabelGap = 4; // px between two shown labels

// Shows a result's value label only where it meets no other shown label, the
// newest always; placed by where the points stand now, so it is done again
// whenever the plot area changes.
void ThinLabels(QChart *chart, const QList<QLineSeries *> &runs)
{
    // The first run speaks for them all, since ShowPicture() switches the labels of every run
    // alike. With the labels off this return also spares mapping thousands of points.
    if (runs.isEmpty() || !runs[0]->pointLabelsVisible())
        return;
    const QFontMetricsF metrics(runs[0]->pointLabelsFont());
    QList<QPointF> at;
    double width = 0;
    for (QLineSeries *s : runs)
        for (const QPointF &p : s->points()) {
            // Screen positions, not chart values: whether two labels collide depends on the pixels
            // between them.
            at.append(chart->mapToPosition(p, s));
            // As the label format "@yPoint" writes the value.
            width = std::max(width, metrics.horizontalAdvance(QString::number(p.y())));
        }
    // Each label is taken to be as wide as the widest one, so a single box size serves the whole
    // test.
    const QList<bool> shown = LabelledPoints(at, QSizeF(width + kLabelGap, metrics.height()));
    // The points were gathered run after run into one flat list, so i keeps counting across the
    // runs while k restarts: with runs of 5 and 3 points, point 1 of the second run is shown[6].
    qsizetype i = 0;
    for (QLineSeries *s : runs) {
        QHash<int, QHash<QXYSeries::PointConfiguration, QVariant>> hidden;
        for (int k = 0; k < s->count(); ++k, ++i)
            if (!shown[i])
                hidden[k][QXYSeries::PointConfiguration::LabelVisibility] = false;
        // Replaces the run's whole configuration, so a label hidden last time and not listed now
        // shows again; an empty hash brings them all back.
        s->setPointsConfiguration(hidden);
    }
}
} // namespace

// Makes no controls: these wait for Build(), and the chart for BuildChart(). Until Build() has run
// ui_ is null, which is why many methods below test it and do nothing or answer with an empty
// text, -1 or false.
AnalysePage::AnalysePage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    setObjectName(QStringLiteral("tsAnalyse"));
}

void AnalysePage::Build()
{
    const int type = window_.screenType();
    // Comes before the event filters are installed further down, because eventFilter() reads ui_
    // without testing it.
    ui_ = std::make_unique<Controls>();
    QWidget *page = this;
    kit::WorkingFrame(page, type, QStringLiteral("数据分析"), "sBitBtn7", true);

    ui_->cbManual = kit::Check(page, "cbManual", QStringLiteral("显示手动检测"), QRect(650, 28, 200, 44));
    ui_->btnExport = kit::Key(page, "btnExport", QStringLiteral("导  出"), QRect(862, 20, 130, 58));
    ui_->btnLab = kit::Key(page, "btnLab", QStringLiteral("化验比对"), QRect(150, 20, 150, 58));

    ui_->panel = kit::Label(page, "sPanel1", QStringLiteral("含水率控制图"), QRect(73, 107, 210, 40), "panel");
    ui_->panel->setAlignment(Qt::AlignCenter);
    ui_->cbGrain = new QComboBox(page);
    ui_->cbGrain->setObjectName(QStringLiteral("cbGrain"));
    ui_->cbGrain->setGeometry(295, 107, 170, 40);
    ui_->targetCaption =
        kit::Label(page, "sLabelTarget", QStringLiteral("目标(%)"), QRect(478, 107, 92, 40), "caption");
    ui_->edtTarget = kit::KeypadField(page, "edtTarget", 0, QString(), QRect(570, 107, 100, 40));
    ui_->toleranceCaption =
        kit::Label(page, "sLabelTolerance", QStringLiteral("偏差±(%)"), QRect(688, 107, 110, 40), "caption");
    ui_->edtTolerance = kit::KeypadField(page, "edtTolerance", 0, QString(), QRect(798, 107, 100, 40));
    // The lab view's field takes the target's place in the header row.
    ui_->labToleranceCaption =
        kit::Label(page, "sLabelLabTolerance", QStringLiteral("允差±(%)"), QRect(478, 107, 110, 40), "caption");
    ui_->edtLabTolerance = kit::KeypadField(page, "edtLabTolerance", 0, QString(), QRect(588, 107, 100, 40));
    ui_->labToleranceCaption->hide();
    ui_->edtLabTolerance->hide();
    for (QLineEdit *e : {ui_->edtTarget, ui_->edtTolerance, ui_->edtLabTolerance})
        e->installEventFilter(this);

    // The chart's place, shorter on the 1024 x 600 screen; the view itself
    // takes it on the page's first show.
    ui_->plotPlace = new QWidget(page);
    // The placeholder bears the name that the chart view takes over in BuildChart(), so a lookup
    // by name finds the chart's area before and after the change.
    ui_->plotPlace->setObjectName(QStringLiteral("iPlot1"));
    ui_->plotPlace->setGeometry(kit::At(type, QRect(75, 150, 882, 531), 0, 0, -180));
    ui_->labView = new LabView(page, ui_->plotPlace->geometry());
    ui_->labView->hide();

    // Under the chart, following its height.
    ui_->lblStats = kit::Label(page, "lblStats", QString(), kit::At(type, QRect(75, 684, 882, 30), 180), "line");
    ui_->lblStats->setStyleSheet(QStringLiteral("font-size: 18px;")); // the whole line in the chart's width
    ui_->lblAnalyse = kit::Label(page, "lblAnalyse", QString(), kit::At(type, QRect(75, 716, 882, 30), 180), "line");

    // The chart's logic is looked up when used: the page is also made alone.
    OnKey(window_, ui_->btnExport, [this] { btnExportClick(); });
    OnKey(window_, ui_->btnLab, [this] { btnLabClick(); });
    OnKey(window_, ui_->labView->btnLabValue, [this] { btnLabValueClick(); });
    OnKey(window_, ui_->labView->btnApply, [this] { btnApplyClick(); });
    // Both views follow the grain and the manual switch; the lab view reads
    // anew only while it shows.
    connect(ui_->cbManual, &QCheckBox::toggled, this, [this] {
        window_.Guarded([this] { window_.program().chart().ManualSwitched(); });
        if (LabShown())
            window_.Guarded([this] { window_.program().lab().Refresh(); });
    });
    // activated comes only from the operator's choice, not from a change made in code, so
    // SelectGrain() and FillGrains() do not set off GrainChosen().
    connect(ui_->cbGrain, &QComboBox::activated, this, [this] {
        window_.Guarded([this] { window_.program().chart().GrainChosen(); });
        if (LabShown())
            window_.Guarded([this] { window_.program().lab().Refresh(); });
    });
}

// isHidden() tells whether the view itself was hidden, whereas isVisible() would also be false
// while the whole page is out of sight. The answer thus holds in showEvent() and for results that
// arrive while another page is up.
bool AnalysePage::LabShown() const { return ui_ && !ui_->labView->isHidden(); }

// Swaps the two views in place, along with the header fields and captions that share their row.
// The lines under the chart are emptied for the lab view, whose next refresh fills them, and
// restored from the kept texts on the way back. Needs Build() to have run.
void AnalysePage::ShowLab(bool shown)
{
    ui_->labView->setVisible(shown);
    // Before BuildChart() the placeholder holds the chart's place, afterwards iPlot1 does and
    // plotPlace is null.
    if (QWidget *place = iPlot1 ? static_cast<QWidget *>(iPlot1) : ui_->plotPlace)
        place->setVisible(!shown);
    for (QWidget *w : {static_cast<QWidget *>(ui_->targetCaption), static_cast<QWidget *>(ui_->edtTarget),
                       static_cast<QWidget *>(ui_->toleranceCaption), static_cast<QWidget *>(ui_->edtTolerance)})
        w->setVisible(!shown);
    ui_->labToleranceCaption->setVisible(shown);
    ui_->edtLabTolerance->setVisible(shown);
    ui_->btnLab->setText(shown ? QStringLiteral("控制图") : QStringLiteral("化验比对"));
    ui_->panel->setText(shown ? QStringLiteral("化验比对") : QStringLiteral("含水率控制图"));
    if (shown) {
        ui_->lblStats->clear();
        ui_->lblAnalyse->clear();
        ui_->labView->BuildChart();
    } else {
        ui_->lblStats->setText(chartStats_);
        ui_->lblAnalyse->setText(chartStatus_);
    }
}

void AnalysePage::btnLabClick()
{
    // Switch first, refresh second: ShowLabStats() and ShowLabVerdict() drop their text unless the
    // lab view is already showing. The way back needs no refresh, because ShowPicture() goes on
    // filling the chart while it is hidden.
    ShowLab(!LabShown());
    if (LabShown())
        window_.program().lab().Refresh();
}

void AnalysePage::btnLabValueClick() { window_.program().lab().LabValueEntered(); }

void AnalysePage::btnApplyClick() { window_.program().lab().Apply(); }

void AnalysePage::btnExportClick()
{
    if (LabShown())
        window_.program().lab().Export();
    else
        window_.program().chart().Export();
}

void AnalysePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Results may have come meanwhile: the lab view reads anew as the chart does.
    if (LabShown())
        window_.Guarded([this] { window_.program().lab().Refresh(); });
}

// Runs once, and only after Build(); further calls return at the first test. Axes go on the chart
// before the series, so that the loop over chart->series() can attach them, and the legend and
// hint are laid over the finished view.
void AnalysePage::BuildChart()
{
    if (chart || !ui_)
        return;
    iPlot1 = new QChartView(this);
    iPlot1->setGeometry(ui_->plotPlace->geometry());
    // A new child would land on top of its siblings; under the placeholder it stays below the
    // widgets made later, the lab view among them.
    iPlot1->stackUnder(ui_->plotPlace);
    // Nulling the pointer along with the delete keeps ShowLab() from reaching a widget that is
    // gone.
    delete std::exchange(ui_->plotPlace, nullptr);
    iPlot1->setObjectName(QStringLiteral("iPlot1"));
    iPlot1->setRenderHint(QPainter::Antialiasing);
    iPlot1->setVisible(!LabShown()); // the page may be on screen already
    chart = iPlot1->chart();
    chart->setTitle(QStringLiteral("粮食水分仪 - 含水率趋势图"));
    chart->setTitleBrush(QColor(0, 255, 255));
    QFont titleFont = chart->titleFont();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->setBackgroundBrush(QColor(24, 30, 38));
    chart->setPlotAreaBackgroundBrush(QColor(128, 128, 128));
    chart->setPlotAreaBackgroundVisible(true);

    axisX = new QValueAxis;
    axisX->setTitleText(QStringLiteral("干燥时间（s）"));
    axisX->setRange(0, 7000);
    // Ticks stand at the anchor plus multiples of the interval, not at equal parts of the range: 0
    // to 7000 in steps of 1000 gives eight. ShowPicture() sets range and interval together to keep
    // their number reasonable.
    axisX->setTickType(QValueAxis::TicksDynamic);
    axisX->setTickAnchor(0);
    axisX->setTickInterval(1000);
    axisX->setLabelFormat(QStringLiteral("%d"));
    axisY = new QValueAxis;
    axisY->setTitleText(QStringLiteral("含水率（%）"));
    axisY->setRange(0, 100);
    axisY->setTickCount(11);
    axisY->setLabelFormat(QStringLiteral("%d"));
    for (QValueAxis *a : {axisX, axisY}) {
        a->setGridLinePen(QPen(QColor(192, 192, 192), 1));
        a->setMinorTickCount(1);
        a->setMinorGridLinePen(QPen(QColor(212, 212, 212), 1, Qt::DotLine));
        a->setLabelsBrush(QColor(230, 230, 230));
        a->setTitleBrush(QColor(230, 230, 230));
        a->setLinePen(QPen(QColor(230, 230, 230), 1));
    }
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    // The labels' places move with the plot area (first layout, a resize).
    connect(chart, &QChart::plotAreaChanged, this, [this] { ThinLabels(chart, runs); });

    // Made first so that moisture leads the legend, whose order follows that in which the series
    // are added.
    moisture = RunSeries(0);
    forecast = Series(chart, QStringLiteral("预测含水率（%）"), QColor(255, 128, 0), Qt::DashLine);
    QPen dashed = forecast->pen();
    dashed.setWidth(3);
    forecast->setPen(dashed);
    target = Series(chart, QStringLiteral("目标含水率（%）"), QColor(255, 255, 0), Qt::SolidLine);
    // Catches the three series made so far, run 0 included; RunSeries() attaches only the runs
    // after it, so that none is attached twice.
    for (QAbstractSeries *s : chart->series())
        Attach(chart, s);
    QFont small = chart->titleFont();
    small.setPixelSize(15);
    small.setBold(false);
    for (QValueAxis *a : {axisX, axisY}) {
        a->setTitleFont(small);
        a->setLabelsFont(small);
    }
    // The legend stands in its own column at the right, under its title.
    QLegend *legend = chart->legend();
    // An attached legend is placed by the chart's layout, which would override the geometry set
    // below.
    legend->detachFromChart();
    legend->setFont(small);
    legend->setLabelColor(QColor(240, 240, 240));
    legend->setBackgroundVisible(true);
    legend->setBrush(QColor(42, 54, 68));
    legend->setPen(QPen(QColor(108, 122, 137)));
    legend->setAlignment(Qt::AlignTop);
    legend->setGeometry(QRectF(882 - 195, 78, 180, 120));
    // Keeps a column free at the right for legend and hint. In a view 882 px wide the plot side
    // ends at 682; the column starts at 882 - 195 = 687 and ends at 867. From top to bottom it
    // holds the title (50 to 78), the legend (78 to 198) and the hint (from 210), so moving one
    // means checking the others.
    chart->setMargins(QMargins(6, 6, 200, 6));

    // The legend's column title: Qt's legend has none, so it stands above it.
    auto *legendTitle = new QLabel(QStringLiteral("图示说明"), iPlot1);
    legendTitle->setObjectName(QStringLiteral("lblLegendTitle"));
    legendTitle->setProperty("role", QStringLiteral("legend"));
    legendTitle->setAlignment(Qt::AlignCenter);
    legendTitle->setGeometry(882 - 195, 50, 180, 28);
    legendTitle->show(); // the page may be on screen already

    // The value hint of a touched point, in the legend's column.
    lblHint = new QLabel(iPlot1);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setProperty("role", QStringLiteral("legend"));
    lblHint->setAlignment(Qt::AlignCenter);
    lblHint->setWordWrap(true);
    lblHint->setGeometry(882 - 195, 210, 180, 104); // four lines: time, drying time, moisture, calibration
    lblHint->hide();
}

// Opens the keypad when the left button is released inside one of the three fields; a finger that
// slides off before lifting opens nothing. Returning true keeps that release from the field
// itself, while other events go on to it as usual.
bool AnalysePage::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ui_->edtTarget || watched == ui_->edtTolerance || watched == ui_->edtLabTolerance) &&
        event->type() == QEvent::MouseButtonRelease) {
        auto *field = static_cast<QLineEdit *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && field->rect().contains(mouse->position().toPoint())) {
            edtTargetClick(field);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AnalysePage::edtTargetClick(QLineEdit *field)
{
    // Below the field, right edges aligned: inside the window on both panels.
    QWidget *main = window_.mainWindow();
    // The 479 is subtracted from the field's right edge to get the keypad's left one. For
    // edtTarget, at x 570 and 100 wide, that is 570 + 100 - 479 = 191 on the page, and 8 px below
    // the field. ShowKeypadNear() may still shift it to fit the window.
    const QPoint at = main->pos() + field->mapTo(main, QPoint(field->width() - 479, field->height() + 8));
    if (!ShowKeypadNear(field, at))
        return;
    // Reached only after Return, when the field already holds the new text. The last branch stands
    // for edtLabTolerance, the one other field eventFilter() lets through.
    window_.Guarded([this, field] {
        if (field == ui_->edtTarget)
            window_.program().chart().TargetEntered();
        else if (field == ui_->edtTolerance)
            window_.program().chart().ToleranceEntered();
        else
            window_.program().lab().ToleranceEntered();
    });
}

// Makes one dotted limit line on first need. By then the attaching loop in BuildChart() is over,
// so the line attaches itself, and having no name it is kept out of the legend.
QLineSeries *AnalysePage::BandSeries(const char *name)
{
    auto *s = Series(chart, QString(), QColor(255, 255, 0), Qt::DotLine);
    s->setObjectName(QLatin1String(name));
    Attach(chart, s);
    HideMarker(chart, s);
    return s;
}

// Returns the series of that run, first making those still lacking up to it: with one run present,
// index 2 makes runs 1 and 2. The list never shrinks; ShowPicture() empties a surplus series and
// uses it again later.
QLineSeries *AnalysePage::RunSeries(qsizetype index)
{
    while (runs.size() <= index) {
        const qsizetype run = runs.size();
        // Only the first run names the series in the legend.
        auto *s =
            Series(chart, run == 0 ? QStringLiteral("含 水 率（%）") : QString(), QColor(128, 255, 128), Qt::SolidLine);
        s->setObjectName(QStringLiteral("seriesMoisture%1").arg(run));
        s->setPointsVisible(true);
        s->setPointLabelsVisible(true);
        s->setPointLabelsColor(QColor(128, 255, 128));
        s->setPointLabelsFormat(QStringLiteral("@yPoint"));
        s->setPointLabelsClipping(true);
        if (run > 0) {
            Attach(chart, s);
            HideMarker(chart, s);
        }
        // The run's number is captured rather than the series, since ShowHint() needs it to find
        // the run's start in the flat lists of times and calibrations.
        connect(s, &QXYSeries::clicked, this, [this, run](const QPointF &p) { ShowHint(run, p, true); });
        connect(s, &QXYSeries::hovered, this, [this, run](const QPointF &p, bool on) { ShowHint(run, p, on); });
        runs.append(s);
    }
    return runs[index];
}

void AnalysePage::ShowHint(qsizetype run, const QPointF &at, bool shown)
{
    // The signal gives the place under the finger, which may lie on the line
    // between two points: the hint is that of the nearest point, as stored.
    QLineSeries *s = runs.value(run);
    // runs.value() gives null for an unknown run, and a run that the present picture lacks has no
    // entry in runStart_; either way an older hint is taken away.
    if (!shown || !s || s->count() == 0 || run >= runStart_.size()) {
        lblHint->hide();
        return;
    }
    // Distances are compared in pixels, because seconds and percent have no common measure: on the
    // starting axes 70 s take up as much of the width as 1 % does of the height.
    const QPointF finger = chart->mapToPosition(at, s);
    qsizetype nearest = 0;
    double best = -1;
    const QList<QPointF> points = s->points();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF d = chart->mapToPosition(points[i], s) - finger;
        const double distance = QPointF::dotProduct(d, d);
        // The negative start value lets the first point in; after that only a smaller distance
        // replaces it, so of two equally near points the earlier one stays.
        if (best < 0 || distance < best) {
            best = distance;
            nearest = i;
        }
    }
    // The point as stored: its y is the result's moisture, not a place on the axis.
    const qsizetype point = runStart_[run] + nearest;
    lblHint->setText(
        PointHintText(times_.value(point), points[nearest].x(), points[nearest].y(), calibrations_.value(point)));
    lblHint->show();
}

// Replaces everything on the chart with the given picture, and does nothing before BuildChart().
// The hint goes first, as it speaks of a point of the old picture. Series are refilled rather than
// removed, so their styles, axes and connections stay.
void AnalysePage::ShowPicture(const ChartPicture &p)
{
    if (!chart)
        return;
    lblHint->hide();
    const qsizetype n = p.results.size();
    times_ = p.times;
    calibrations_ = p.calibrations;
    runStart_.clear();
    qsizetype start = 0;
    // Goes to the larger of both counts: runs the picture adds get a series, and those left over
    // from a longer picture are emptied, or their old points would stay on the chart.
    for (qsizetype i = 0; i < std::max<qsizetype>(p.runs.size(), runs.size()); ++i) {
        QLineSeries *s = RunSeries(i);
        // n counts the results of all runs together, so the runs change their look as one: 300
        // results still have markers and labels, 301 are plain lines.
        s->setPointsVisible(n <= kMaxMarkedPoints);
        s->setPointLabelsVisible(n <= kMaxMarkedPoints);
        if (i < p.runs.size()) {
            runStart_.append(start);
            start += p.runs[i].size();
            s->replace(p.runs[i]);
        } else {
            s->clear();
        }
    }
    forecast->replace(p.forecast);
    target->replace(p.target);
    // Both limits are made together, so testing upper answers for lower as well. Once made they
    // stay, and an empty list merely clears them.
    if (!p.upper.isEmpty() && !upper) {
        upper = BandSeries("seriesUpper");
        lower = BandSeries("seriesLower");
    }
    if (upper) {
        upper->replace(p.upper);
        lower->replace(p.lower);
    }
    // Added on first need, with a name, so unlike the bands it has a legend entry. The series then
    // remains on the chart, which is why its marker is switched with every picture below.
    if (p.manualShown && !manual) {
        manual = new QScatterSeries(chart);
        manual->setObjectName(QStringLiteral("seriesManual"));
        manual->setName(QStringLiteral("手动检测（%）"));
        manual->setColor(QColor(0, 200, 255));
        manual->setBorderColor(QColor(255, 255, 255));
        manual->setMarkerSize(11);
        chart->addSeries(manual);
        Attach(chart, manual);
    }
    if (manual) {
        manual->replace(p.manual);
        for (QLegendMarker *m : chart->legend()->markers(manual))
            m->setVisible(p.manualShown);
    }
    axisX->setRange(0, p.xMax);
    axisX->setTickInterval(p.xStep);
    axisY->setRange(p.yMin, p.yMax);
    // Whole percents on a narrow range, tens on the full one.
    const int span = int(std::lround(p.yMax - p.yMin));
    // The count includes both ends: a range from 12 to 18 has span 6 and gets 7 ticks, one per
    // percent, and 0 to 100 gets 11, one per ten.
    axisY->setTickCount(span <= 10 ? span + 1 : 11);
    axisY->setLabelFormat(span <= 10 ? QStringLiteral("%.0f") : QStringLiteral("%d"));
    // Called here as well as on plotAreaChanged, because new points or a new range can move the
    // labels without changing the plot area. It must follow the setRange() calls, on which the
    // mapped positions depend.
    ThinLabels(chart, runs);
}

// The lines under the chart belong to the view in sight; the chart's are
// kept for when it shows again.
void AnalysePage::ShowStats(const QString &text)
{
    chartStats_ = text;
    if (ui_ && !LabShown())
        ui_->lblStats->setText(text);
}
void AnalysePage::SetStatus(const QString &text)
{
    chartStatus_ = text;
    if (ui_ && !LabShown())
        ui_->lblAnalyse->setText(text);
}

void AnalysePage::FillGrains(const QStringList &names)
{
    if (!ui_)
        return;
    // Keeps clearing and filling from being reported as choices of a grain.
    const QSignalBlocker quiet(ui_->cbGrain);
    ui_->cbGrain->clear();
    ui_->cbGrain->addItems(names);
    // Filling an empty box selects its first entry; -1 takes that back, so SelectedGrain() is
    // empty until a grain is chosen.
    ui_->cbGrain->setCurrentIndex(-1);
}

QString AnalysePage::SelectedGrain() const { return ui_ ? ui_->cbGrain->currentText() : QString(); }

void AnalysePage::SelectGrain(const QString &name)
{
    if (!ui_)
        return;
    const QSignalBlocker quiet(ui_->cbGrain);
    // A name that is not in the list gives -1 and so clears the selection instead of leaving the
    // former grain showing.
    ui_->cbGrain->setCurrentIndex(ui_->cbGrain->findText(name));
}

QString AnalysePage::TargetText() const { return ui_ ? ui_->edtTarget->text() : QString(); }
void AnalysePage::ShowTarget(const QString &text)
{
    if (ui_)
        ui_->edtTarget->setText(text);
}
QString AnalysePage::ToleranceText() const { return ui_ ? ui_->edtTolerance->text() : QString(); }
void AnalysePage::ShowTolerance(const QString &text)
{
    if (ui_)
        ui_->edtTolerance->setText(text);
}
bool AnalysePage::ManualShown() const { return ui_ && ui_->cbManual->isChecked(); }

// ---- the lab view ----

void AnalysePage::ShowLabResults(const QStringList &rows)
{
    if (ui_)
        kit::FillList(ui_->labView->lstLab, rows);
}
int AnalysePage::ChosenLabResult() const { return ui_ ? kit::SelectedRow(ui_->labView->lstLab) : -1; }
void AnalysePage::ChooseLabResult(int row)
{
    if (ui_)
        kit::SetHighlight(ui_->labView->lstLab, row);
}

// Clears the field first, so the keypad opens empty and no earlier value can be confirmed by
// mistake. Return gives the text as typed, unchecked; closing the keypad gives none, with the
// field left empty.
std::optional<QString> AnalysePage::TypeLabValue()
{
    // Right of the list, over the chart: the list and the chosen result stay in sight.
    QLineEdit *field = ui_->labView->edtLabValue;
    field->clear();
    QWidget *main = window_.mainWindow();
    const QListWidget *list = ui_->labView->lstLab;
    const QPoint at = main->pos() + list->mapTo(main, QPoint(list->width() + 8, 0));
    if (!ShowKeypadNear(field, at))
        return std::nullopt;
    return field->text();
}

// A cancelled dialog leaves the cleared field, so the caller gets an empty text and not nullopt,
// whereas TypeLabValue() gives nullopt when closed.
std::optional<QString> AnalysePage::TypeSampleId()
{
    QLineEdit *field = ui_->labView->edtLabSample;
    field->clear(); // 取消: no sample id
    TypeFreeText(window_, field, kLabSampleLength, QStringLiteral("化验样本编号"));
    return field->text();
}

void AnalysePage::ShowLabPicture(const LabPicture &picture)
{
    if (ui_)
        ui_->labView->ShowPicture(picture);
}
// Not kept when the chart is in sight, unlike the chart's own line in ShowStats(): btnLabClick()
// refreshes the lab view each time it opens, which brings the text anew.
void AnalysePage::ShowLabStats(const QString &text)
{
    if (LabShown())
        ui_->lblStats->setText(text);
}
void AnalysePage::ShowLabVerdict(const QString &text)
{
    if (LabShown())
        ui_->lblAnalyse->setText(text);
}
void AnalysePage::SetLabStatus(const QString &text)
{
    if (ui_)
        ui_->labView->lblLabStatus->setText(text);
}
void AnalysePage::EnableApply(bool enabled)
{
    if (ui_)
        ui_->labView->btnApply->setEnabled(enabled);
}
QString AnalysePage::LabToleranceText() const { return ui_ ? ui_->edtLabTolerance->text() : QString(); }
void AnalysePage::ShowLabTolerance(const QString &text)
{
    if (ui_)
        ui_->edtLabTolerance->setText(text);
}

bool AnalysePage::ReviewLabRefit(const TGrainRec &today, const LabRefit &refit, const QList<LabPair> &pairs)
{
    // Filled by position, so the order here must match the fields of RefitReview: the grain's
    // present name, code, coefficient and intercept, then the proposed refit and the pairs.
    const RefitReview review{today.nam, today.cod, today.coef, today.intercept, refit, pairs};
    return ReviewRefit(window_.mainWindow(), review);
}
