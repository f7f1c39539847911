#pragma once
// The calibration settings record: key/value table calib of config/config.db
// (the id/nam/val layout of the other settings tables). Its rows, load and
// save are those of the other settings: see Settings.h.

// The lab tolerance's bounds: above 0, so that a bias can pass; a few
// percent, so that no bias a meter can have passes.
inline constexpr double kLabToleranceMin = 0.01;
inline constexpr double kLabToleranceMax = 5;

struct TCalibRec {
    // Largest spread (largest minus smallest, % moisture) of the intercept
    // readings of one grab sample before the page warns.
    double SpreadTolerance = 0.5;
    // Largest bias (lab minus meter, % moisture) a lab check lets pass
    // before it proposes a new intercept.
    double LabTolerance = 0.3;
};

extern TCalibRec CalibRec;
