#pragma once
// The analysis page's lab view: the list of the grain's recent results with
// their lab values, the keys to enter a lab value and to apply the proposal,
// the chart of the differences (lab - meter) over time with the tolerance
// band, and its own status line. It stands in the control chart's place; the
// page switches between the two and wires the keys.
#include "LabComparison.h"

#include <QWidget>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineEdit;
class QLineSeries;
class QListWidget;
class QPushButton;
class QScatterSeries;
class QValueAxis;

class LabView final : public QWidget {
public:
    // At place (the chart's), laid out for its height.
    LabView(QWidget *parent, const QRect &place);

    // The chart comes with the first show of the view, so that a start never
    // pays for it. Once only.
    void BuildChart();
    void ShowPicture(const LabPicture &picture);

    QListWidget *lstLab = nullptr;
    QPushButton *btnLabValue = nullptr, *btnApply = nullptr;
    QLabel *lblLabStatus = nullptr;
    // Never shown: what the keypad and the text dialog type into.
    QLineEdit *edtLabValue = nullptr, *edtLabSample = nullptr;

    // These exist once the chart is built.
    QChartView *iLabPlot = nullptr;
    QChart *chart = nullptr;
    QDateTimeAxis *axisX = nullptr;
    QValueAxis *axisY = nullptr;
    QScatterSeries *counted = nullptr, *ignored = nullptr;
    QLineSeries *upper = nullptr, *lower = nullptr, *zero = nullptr;

private:
    LabPicture pending_; // shown when the chart is built
};
