#pragma once
// The analysis page ("手动-分析"): the moisture control chart, the target and
// tolerance fields, the manual-test switch, the export key and the two lines
// under the chart; in the chart's place, on the key "化验比对", the lab view
// with its tolerance field. What it shows comes from the control chart's and
// the lab comparison's logic.
#include "ControlChart.h"
#include "LabComparison.h"

#include "pages/DeferredPage.h"
#include "pages/PageWindow.h"

#include <QWidget>
#include <functional>
#include <memory>

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QValueAxis;
class LabView;

class AnalysePage final : public QWidget, public DeferredPage, public ControlChartView, public LabComparisonView {
public:
    // The page alone; its controls come with Build, its keys wired to the
    // workflows of window's program.
    AnalysePage(QWidget *parent, PageWindow &window);
    void Build() override;
    bool Built() const override { return ui_ != nullptr; }
    // Nothing read from the records: the chart is read when the page is shown.
    void Refresh() override {}

    void ShowPicture(const ChartPicture &picture) override;
    void ShowStats(const QString &text) override;
    void SetStatus(const QString &text) override;
    void FillGrains(const QStringList &names) override;
    QString SelectedGrain() const override;
    void SelectGrain(const QString &name) override;
    QString TargetText() const override;
    void ShowTarget(const QString &text) override;
    QString ToleranceText() const override;
    void ShowTolerance(const QString &text) override;
    bool ManualShown() const override;

    void ShowLabResults(const QStringList &rows) override;
    int ChosenLabResult() const override;
    void ChooseLabResult(int row) override;
    std::optional<QString> TypeLabValue() override;
    std::optional<QString> TypeSampleId() override;
    void ShowLabPicture(const LabPicture &picture) override;
    void ShowLabStats(const QString &text) override;
    void ShowLabVerdict(const QString &text) override;
    void SetLabStatus(const QString &text) override;
    void EnableApply(bool enabled) override;
    QString LabToleranceText() const override;
    void ShowLabTolerance(const QString &text) override;
    bool ReviewLabRefit(const TGrainRec &today, const LabRefit &refit, const QList<LabPair> &pairs) override;

    // The keys of the lab view and the page's export key.
    void btnLabClick();      // chart <-> lab view
    void btnLabValueClick(); // a lab value for the chosen result
    void btnApplyClick();
    void btnExportClick(); // the chart's window, or the grain's pairs while the lab view shows
    // True while the lab view stands in the chart's place.
    bool LabShown() const;

    // Makes the chart in its place: the window calls it when the page is
    // first shown (and reads the chart's window then), so that a start in
    // automatic mode never pays for the chart. Until then a picture is not
    // drawn. Once only.
    void BuildChart();

    struct Controls {
        QLabel *lblStats, *lblAnalyse;
        QComboBox *cbGrain;
        QLineEdit *edtTarget, *edtTolerance;
        QCheckBox *cbManual;
        QPushButton *btnExport;
        QWidget *plotPlace; // where the view will stand, sized for the screen
        QPushButton *btnLab;
        QLabel *panel, *targetCaption, *toleranceCaption, *labToleranceCaption;
        QLineEdit *edtLabTolerance;
        LabView *labView; // hidden until btnLab
    };
    // The controls; null until built.
    const Controls *controls() const { return ui_.get(); }

    // These, lblHint among them, exist once the chart is built.
    QChartView *iPlot1 = nullptr;
    QChart *chart = nullptr;
    QValueAxis *axisX = nullptr, *axisY = nullptr;
    // moisture: the first run of results (and the legend's entry); a pause
    // starts another run, drawn by a series of its own (runs).
    QLineSeries *moisture = nullptr, *forecast = nullptr, *target = nullptr;
    QList<QLineSeries *> runs;
    QLineSeries *upper = nullptr, *lower = nullptr; // the tolerance band, once there is a target
    QScatterSeries *manual = nullptr;               // once the switch was on
    QLabel *lblHint = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // edtTarget, edtTolerance or edtLabTolerance touched: the numeric keypad below it.
    void edtTargetClick(QLineEdit *field);
    // The chart or the lab view in the chart's place, with its header fields.
    void ShowLab(bool shown);
    // What the chart last said under itself, put back when it shows again.
    QString chartStats_, chartStatus_;
    QLineSeries *BandSeries(const char *name);
    QLineSeries *RunSeries(qsizetype index);
    QList<int64_t> times_;        // of the results shown, in order
    QList<int64_t> calibrations_; // of the results shown, in order
    QList<qsizetype> runStart_;   // index in times_ of each run's first point
    // The hint of the point of run nearest to where the finger is.
    void ShowHint(qsizetype run, const QPointF &at, bool shown);
    std::unique_ptr<Controls> ui_; // empty until built
    PageWindow &window_;
};
