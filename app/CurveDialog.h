#pragma once
// The curve dialog of the calibration page: the five points, the curve of the
// automatic row (what a save would store) and of the saved coefficients over
// the calibrated range, and the grain type's last history records with
// "恢  复". Touch-sized, as large as the window; opened through the modal seam.
#include "CalibrationReview.h"
#include "CurveChart.h"

#include <QDialog>
#include <functional>

class QChartView;
class QLabel;
class QListWidget;
class QPushButton;

class CurveDialog final : public WindowSizedDialog {
    Q_OBJECT
public:
    using Collect = std::function<CurveData()>;
    using Restore = std::function<QString(int64_t)>;

    // collect gives what to show (again after a restore); restore restores a
    // record and says how it went.
    CurveDialog(QWidget *parent, Collect collect, Restore restore);

    // Restores the selected record (none selected: says so).
    void btnRestoreClick();

    QChartView *chartCurve;
    QListWidget *lbHistory; // item data: the record's id
    QPushButton *btnRestore, *btnCloseCurve;
    QLabel *lblCurveTitle, *lblCurve;

private:
    void Rebuild();

    Collect collect_;
    Restore restore_;
};

// One line of the history list for r.
QString HistoryText(const CalibrationRecord &r);
