/*
 * Shows a grain type's calibration curves, points and history, and lets the operator restore a
 * history record. The dialog reads and stores nothing itself: collect_ supplies all it shows and
 * restore_ carries out the restore. Rebuild redraws everything from a fresh collect_ call, once at
 * the end of the constructor and again after each restore. The record's id travels in the list
 * item's user data from Rebuild to btnRestoreClick.
 */
#include "CurveDialog.h"

#include "CurveChart.h"

#include "FitQuality.h"
#include "TextForms.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScatterSeries>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString Joined(const std::array<QString, 5> &v)
{
    QStringList parts(v.begin(), v.end());
    return parts.join(QStringLiteral(", "));
}

} // namespace

// An intercept record becomes one line, plus a line for the reason if there is one. A coefficient
// record has a heading, then the new and the old values on lines of their own.
QString HistoryText(const CalibrationRecord &r)
{
    // Why the values changed, when something other than the operator's typing did it.
    const QString reason = r.reason.isEmpty() ? QString() : QStringLiteral("\n原因：") + r.reason;
    // The id is what a result's calibration is traced by ("校准记录#12").
    const QString when = QStringLiteral("#%1  %2").arg(r.id).arg(r.tim);
    // An intercept record uses only the first of its five values.
    if (r.kind == CalibrationKind::Intercept)
        return QStringLiteral("%1  截距  %2 → %3").arg(when, r.before[0], r.after[0]) + reason;
    QString head = QStringLiteral("%1  校准系数").arg(when);
    // R² is optional and is left out of the heading when the record has none.
    if (r.r2)
        head += QStringLiteral("  R²=") + FormatFixed(*r.r2, 4);
    return head + QStringLiteral("\n新：") + Joined(r.after) + QStringLiteral("\n旧：") + Joined(r.before) + reason;
}

CurveDialog::CurveDialog(QWidget *parent, Collect collect, Restore restore)
    : WindowSizedDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      collect_(std::move(collect)),
      restore_(std::move(restore))
{
    setObjectName(QStringLiteral("frmCurve"));
    setWindowTitle(QStringLiteral("校准曲线"));
    // The dialogs keep their own look: the pages' sheet is not theirs.
    setStyleSheet(QStringLiteral(R"(
QDialog#frmCurve { background: #0b1420; border: 2px solid #58a6e8; }
QLabel { color: #f2f5f8; font-size: 20px; background: transparent; }
QLabel#lblCurveTitle { font-size: 26px; font-weight: bold; }
QLabel#lblCurve { color: #7fe3ff; }
QListWidget { background: #122232; color: #ffffff; font-size: 17px; border: 2px solid #58a6e8; border-radius: 6px; }
QListWidget::item { padding: 6px; border-bottom: 1px solid #35516d; }
QListWidget::item:selected { background: #2f8fdb; color: #ffffff; }
QScrollBar:vertical { width: 30px; background: #0f1a26; }
QScrollBar::handle:vertical { background: #4b6d8e; min-height: 40px; border-radius: 6px; }
QPushButton { color: #ffffff; font-size: 22px; font-weight: bold; min-width: 150px; min-height: 64px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2b5d8c, stop:1 #173a5c);
  border: 2px solid #58a6e8; border-radius: 10px; }
QPushButton:pressed { background: #0f2a44; }
)"));

    lblCurveTitle = new QLabel(this);
    lblCurveTitle->setObjectName(QStringLiteral("lblCurveTitle"));
    chartCurve = new QChartView(this);
    chartCurve->setObjectName(QStringLiteral("chartCurve"));
    chartCurve->setRenderHint(QPainter::Antialiasing);
    chartCurve->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    lbHistory = new QListWidget(this);
    lbHistory->setObjectName(QStringLiteral("lbHistory"));
    lbHistory->setWordWrap(true);
    lbHistory->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    btnRestore = new QPushButton(QStringLiteral("恢  复"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnCloseCurve = new QPushButton(QStringLiteral("关  闭"), this);
    btnCloseCurve->setObjectName(QStringLiteral("btnCloseCurve"));
    for (QPushButton *b : {btnRestore, btnCloseCurve}) {
        // Neither key becomes the dialog's default or takes the focus, so Enter does not press one
        // and a tap leaves the focus where it was.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    lblCurve = new QLabel(this);
    lblCurve->setObjectName(QStringLiteral("lblCurve"));
    lblCurve->setWordWrap(true);

    auto *keys = new QVBoxLayout;
    keys->addWidget(btnRestore);
    keys->addWidget(btnCloseCurve);
    keys->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lbHistory, 1);
    bottom->addLayout(keys);
    // The chart takes three parts of the height, the history one, though never
    // less than its two keys need; on the 600-line screen too the chart gets
    // most of it. Neither follows what it holds: the history scrolls.
    for (QWidget *w : {static_cast<QWidget *>(chartCurve), static_cast<QWidget *>(lbHistory)})
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // Two keys of 64 and a gap of 6 make 134 pixels. With the Ignored policy above, this minimum
    // is what keeps the list from being squeezed further.
    lbHistory->setMinimumHeight(2 * 64 + 6);
    auto *all = new QVBoxLayout(this);
    all->setContentsMargins(14, 10, 14, 10);
    all->addWidget(lblCurveTitle);
    all->addWidget(chartCurve, 3);
    all->addLayout(bottom, 1);
    all->addWidget(lblCurve);

    connect(btnRestore, &QPushButton::clicked, this, &CurveDialog::btnRestoreClick);
    connect(btnCloseCurve, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because it fills the widgets created above.
    Rebuild();
}

void CurveDialog::Rebuild()
{
    const CurveData d = collect_();
    lblCurveTitle->setText(QStringLiteral("校准曲线 - [%1]").arg(d.grainName));

    QChart *chart = NewCurveChart();

    // Reversed infinities: a first point at 12.5 makes both ends 12.5. With no curve and no point
    // they stay reversed, and AttachCurveAxes falls back to 0 to 30.
    double yMin = INFINITY, yMax = -INFINITY;
    QList<QAbstractSeries *> series;
    // Both curves are drawn with offset 0, so no intercept is added to them here.
    if (d.saved)
        series << AddCurve(chart, QStringLiteral("已保存曲线"), *d.saved, 0, d.lo, d.hi,
                           QPen(QColor(255, 190, 60), 3, Qt::DashLine), &yMin, &yMax);
    if (d.pending)
        series << AddCurve(chart, QStringLiteral("自动校准系数曲线（保存后生效）"), *d.pending, 0, d.lo, d.hi,
                           QPen(QColor(80, 220, 255), 3), &yMin, &yMax);
    auto *points = new QScatterSeries(chart);
    points->setName(QStringLiteral("校准点"));
    points->setMarkerSize(16);
    points->setColor(QColor(120, 255, 140));
    for (const auto &[x, y] : d.points) {
        points->append(x, y);
        // The points widen the span as well, so one lying far off the curves still fits on the
        // chart.
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }
    chart->addSeries(points);
    series << points;

    AttachCurveAxes(chart, series, d.lo, d.hi, yMin, yMax);
    // setChart does not delete the chart it replaces, so the old one is fetched first and deleted
    // once the view no longer uses it.
    QChart *old = chartCurve->chart();
    chartCurve->setChart(chart);
    delete old;

    lbHistory->clear();
    for (const CalibrationRecord &r : d.history) {
        // Giving the list as parent also appends the item, which the list then owns and deletes on
        // clear().
        auto *item = new QListWidgetItem(HistoryText(r), lbHistory);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(r.id));
    }
    // An error comes before the empty-list text, as a failed read may also leave the list empty.
    // With neither, the label keeps what it said.
    if (!d.historyError.isEmpty())
        lblCurve->setText(d.historyError);
    else if (d.history.empty())
        lblCurve->setText(QStringLiteral("该粮种还没有校准记录。"));
}

void CurveDialog::btnRestoreClick()
{
    QListWidgetItem *item = lbHistory->currentItem();
    // A list can have a current item that is not selected, so both are tested; otherwise a record
    // the operator does not see marked could be restored.
    if (!item || !item->isSelected()) {
        lblCurve->setText(QStringLiteral("请先在列表中选择一条记录。"));
        return;
    }
    // The id is read before Rebuild, which clears the list and deletes item.
    const QString said = restore_(item->data(Qt::UserRole).toLongLong());
    Rebuild();
    // Set after Rebuild, which may write its own text to this label and would cover the answer.
    lblCurve->setText(said);
}
