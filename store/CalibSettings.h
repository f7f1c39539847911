#pragma once
// The calibration settings record: key/value table calib of config/config.db
// (the id/nam/val layout of the other settings tables). Its rows, load and
// save are those of the other settings: see Settings.h.

struct TCalibRec {
    // Largest spread (largest minus smallest, % moisture) of the intercept
    // readings of one grab sample before the page warns.
    double SpreadTolerance = 0.5;
};

extern TCalibRec CalibRec;
