#pragma once
// The chart of calibration curves the curve dialog and the refit's review
// share: dark, legend on top, curves drawn over a raw-reading range, axes of
// test value and moisture; and their size, the window's less a margin.
#include "FitQuality.h"

#include <QDialog>
#include <QList>
#include <QPen>
#include <QString>

class QAbstractSeries;
class QChart;
class QDialog;
class QLineSeries;

QChart *NewCurveChart();

// c over [lo, hi] with offset added (the intercept the meter adds, or 0),
// added to chart; the span of y widened to take it in.
QLineSeries *AddCurve(QChart *chart, const QString &name, const Points5 &c, double offset, double lo, double hi,
                      const QPen &pen, double *yMin, double *yMax);

// "测试值(mV)" over [lo, hi] and "含水率(%)" over [yMin, yMax] padded (0..30
// when nothing was drawn), round ticks, attached to every series.
void AttachCurveAxes(QChart *chart, const QList<QAbstractSeries *> &series, double lo, double hi, double yMin,
                     double yMax);

// As large as the window the dialog belongs to, less a margin: 1024 x 768 or 600.
void FitDialogToWindow(QDialog *dialog);

// A dialog that takes the window's size each time it is shown.
class WindowSizedDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void showEvent(QShowEvent *event) override
    {
        FitDialogToWindow(this);
        QDialog::showEvent(event);
    }
};
