#pragma once
// The calibration settings: key/value table calib of config/config.db (the
// id/nam/val layout of the other settings tables) and its program-wide record.
#include "KeyValueStore.h"

#include <QList>

struct TCalibRec {
    // Largest spread (largest minus smallest, % moisture) of the intercept
    // readings of one grab sample before the page warns.
    double SpreadTolerance = 0.5;
};

extern TCalibRec CalibRec;

// The rows the table starts with: each key with its value of TCalibRec{}.
QList<KeyValueRow> CalibFirstRows();
// Fills CalibRec from the table; a missing row is added with its first value,
// a value that is no number (or negative) counts as the default.
void LoadCalibSettings();
void SaveCalibSettings();
