#pragma once
// The preview of a calibration file before it is imported: where it came
// from and one line per grain (old → new, no change, or why not), with
// "导  入" and "取  消". Opened through the modal seam.
#include <QString>
#include <QStringList>

class QWidget;

// True when the operator imports; nothing is written here. importable false:
// "导  入" is offered disabled.
bool ReviewCalibrationImport(QWidget *parent, const QString &panel, const QStringList &lines, bool importable);
