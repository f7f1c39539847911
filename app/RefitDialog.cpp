/*
 * Shows a proposed refit beside the current curve and asks the operator to apply or cancel it.
 * ReviewRefit builds the dialog from a RefitReview and turns its result into a bool. The
 * coefficients arrive as text: Numbers parses them for RefitChart, while CoefText prints them as
 * they came. RefitChart draws both curves over the refit's raw range with the lab pairs as points;
 * FitText and MonotonicText put the figures of the refit into words below the chart.
 */
#include "RefitDialog.h"

#include "CurveChart.h"
#include "FitQuality.h"
#include "ModalSeam.h"
#include "TextForms.h"
#include "Theme.h"

#include <QChart>
#include <QChartView>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScatterSeries>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

// Own names: the app is compiled a few files together.
namespace refit_review {
namespace {

// All five must parse: one text that does not gives nullopt, so a curve is left out rather than
// drawn with a zero in place of a coefficient.
std::optional<Points5> Numbers(const std::array<QString, 5> &texts)
{
    Points5 c{};
    for (size_t i = 0; i < c.size(); ++i)
        if (!ParseDouble(texts[i], &c[i]))
            return std::nullopt;
    return c;
}

QChart *RefitChart(const RefitReview &r, double intercept)
{
    QChart *chart = NewCurveChart();

    double lo = r.refit.rawMin, hi = r.refit.rawMax;
    // A range without width, as when all raw values are equal, is widened by 1 on each side: 420
    // to 420 becomes 419 to 421.
    if (!(hi > lo)) {
        lo -= 1;
        hi += 1;
    }
    double yMin = INFINITY, yMax = -INFINITY;
    QList<QAbstractSeries *> series;
    if (const auto today = Numbers(r.today))
        series << AddCurve(chart, QStringLiteral("当前曲线"), *today, intercept, lo, hi,
                           QPen(QColor(255, 190, 60), 3, Qt::DashLine), &yMin, &yMax);
    if (const auto refit = Numbers(r.refit.coef))
        series << AddCurve(chart, QStringLiteral("重新拟合曲线（应用后）"), *refit, intercept, lo, hi,
                           QPen(QColor(80, 220, 255), 3), &yMin, &yMax);
    auto *points = new QScatterSeries(chart);
    points->setName(QStringLiteral("化验值"));
    points->setMarkerSize(14);
    points->setColor(QColor(120, 255, 140));
    // The points widen the y range too, so a lab value far from both curves still counts in the
    // limits handed to the axes.
    for (const LabPair &p : r.pairs) {
        points->append(p.raw, p.lab);
        yMin = std::min(yMin, p.lab);
        yMax = std::max(yMax, p.lab);
    }
    // A series must be in the chart before an axis can be attached to it, so this comes before
    // AttachCurveAxes.
    chart->addSeries(points);
    series << points;

    AttachCurveAxes(chart, series, lo, hi, yMin, yMax);
    return chart;
}

// R², the largest residual and which pair it is, n.
QString FitText(const RefitReview &r)
{
    QString text = QStringLiteral("化验比对 n=%1，R²=%2")
                       .arg(r.pairs.size())
                       .arg(r.refit.r2 ? FormatFixed(*r.refit.r2, 4) : QStringLiteral("—"));
    // -1 means there are no residuals, and the clause is then left out. The comparison is strict,
    // so of equal residuals the first is named. Residuals 0.12, -0.35, 0.20 leave worst at 1, and
    // the text gives 0.35 for pair 2.
    qsizetype worst = -1;
    for (qsizetype i = 0; i < r.refit.residuals.size(); ++i)
        if (worst < 0 || std::fabs(r.refit.residuals[i]) > std::fabs(r.refit.residuals[worst]))
            worst = i;
    if (worst >= 0)
        text += QStringLiteral("，最大残差 %1 %（第%2对）")
                    .arg(FormatFixed(std::fabs(r.refit.residuals[worst]), 2))
                    .arg(worst + 1);
    return text + QStringLiteral("。");
}

QString MonotonicText(const LabRefit &refit)
{
    if (refit.monotonic)
        return QStringLiteral("曲线单调");
    return QStringLiteral("警告：曲线在测试值 %1～%2 mV 之间不是单调上升，读数越大含水率并不总是越高！")
        .arg(FormatFixed(refit.rawMin, 0), FormatFixed(refit.rawMax, 0));
}

QString CoefText(const QString &caption, const std::array<QString, 5> &c)
{
    return caption + QStringList(c.begin(), c.end()).join(QStringLiteral(", "));
}

class RefitDialog final : public WindowSizedDialog {
public:
    RefitDialog(QWidget *parent, const RefitReview &r)
        : WindowSizedDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("frmRefit"));
        setWindowTitle(QStringLiteral("曲线重新拟合"));
        QPalette ground = palette();
        ground.setColor(QPalette::Window, ThemeGround());
        setPalette(ground);
        // The pages' look on a panel of the dialog's own, keys for a finger.
        auto *panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("pnlRefit"));
        panel->setProperty("role", QStringLiteral("dialog"));
        panel->setStyleSheet(ThemeDialogStyleSheet() + QStringLiteral(R"(
QLabel { color: #f2f5f8; font-size: 19px; }
QLabel#lblRefitTitle { font-size: 26px; font-weight: bold; }
QLabel#lblRefitFit { color: #7fe3ff; }
QLabel#lblRefitMonotonic[warning="true"] { color: #ffe14d; font-weight: bold; }
QLabel#lblRefitCoef { font-size: 16px; color: #c0c8d0; }
QPushButton { font-size: 22px; font-weight: bold; min-width: 150px; min-height: 64px; }
)"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(panel);

        // An intercept that does not parse counts as 0, whatever the failed parse left behind; the
        // curves are then drawn without one and the note about it below stays out.
        double intercept = 0;
        if (!ParseDouble(r.todayIntercept, &intercept))
            intercept = 0;
        auto *title = new QLabel(QStringLiteral("曲线重新拟合 - [%1]").arg(r.grainName), panel);
        title->setObjectName(QStringLiteral("lblRefitTitle"));
        auto *chart = new QChartView(RefitChart(r, intercept), panel);
        chart->setObjectName(QStringLiteral("chartRefit"));
        chart->setRenderHint(QPainter::Antialiasing);
        chart->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        // The height hint is ignored, so the chart takes what the texts and keys leave, through
        // its stretch of 1 in the panel's layout.
        chart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);

        auto *fit = new QLabel(FitText(r), panel);
        fit->setObjectName(QStringLiteral("lblRefitFit"));
        auto *monotonic = new QLabel(MonotonicText(r.refit), panel);
        monotonic->setObjectName(QStringLiteral("lblRefitMonotonic"));
        // The style sheet above colours the label by this property, so it is set before the dialog
        // is first shown; a later change would need the style applied again.
        monotonic->setProperty("warning", !r.refit.monotonic);
        monotonic->setWordWrap(true);
        QString coefText =
            CoefText(QStringLiteral("新系数："), r.refit.coef) + u'\n' + CoefText(QStringLiteral("现系数："), r.today);
        // Both curves are what the meter shows: the stored intercept stays.
        if (intercept != 0)
            coefText += QStringLiteral("（两条曲线均含截距 %1 %）").arg(r.todayIntercept);
        auto *coef = new QLabel(coefText, panel);
        coef->setObjectName(QStringLiteral("lblRefitCoef"));
        coef->setWordWrap(true);

        auto *apply = new QPushButton(QStringLiteral("应  用"), panel);
        apply->setObjectName(QStringLiteral("btnRefitApply"));
        auto *cancel = new QPushButton(QStringLiteral("取  消"), panel);
        cancel->setObjectName(QStringLiteral("btnRefitCancel"));
        for (QPushButton *b : {apply, cancel}) {
            // Neither key takes the focus or becomes the default, so Enter on a keyboard does not
            // apply the refit.
            b->setAutoDefault(false);
            b->setFocusPolicy(Qt::NoFocus);
        }
        connect(apply, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

        auto *lines = new QVBoxLayout;
        lines->addWidget(fit);
        lines->addWidget(monotonic);
        lines->addWidget(coef);
        auto *bottom = new QHBoxLayout;
        bottom->addLayout(lines, 1);
        bottom->addWidget(apply, 0, Qt::AlignBottom);
        bottom->addWidget(cancel, 0, Qt::AlignBottom);
        auto *all = new QVBoxLayout(panel);
        all->setContentsMargins(14, 10, 14, 10);
        all->addWidget(title);
        all->addWidget(chart, 1);
        all->addLayout(bottom);
    }
};

} // namespace
} // namespace refit_review

bool ReviewRefit(QWidget *parent, const RefitReview &review)
{
    refit_review::RefitDialog dialog(parent, review);
    // Anything but an accepted dialog, closing the window included, gives false.
    return ModalSeam::Exec(&dialog) == QDialog::Accepted;
}
