#pragma once
// The saves of a grain row's coefficients and intercept with their rules, log
// lines and calibration-history entry, shared by the calibration and
// intercept pages (the grain type in memory) and the lab check's corrections
// (the category row of a grain code); and the library's curve fit they store.
// The coefficient save and the fit live in Calibration.cpp, the intercept
// save in InterceptAdjust.cpp.
#include "CalibrationHistory.h"
#include "InsightLine.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

class ActuatorLib;
struct TGrainRec;

// The degree of every calibration curve the library fits.
inline constexpr int32_t kCalibrationDegree = 3;

// The five outputs of the library's degree-3 fit through the points (x, y)
// (the five of the page, or any number of pairs; x and y of one size), in
// the general number form (zero where the library leaves an output alone).
// result, when given, takes what the library returned.
std::array<QString, 5> FitCoefficients(ActuatorLib &lib, std::span<const double> x, std::span<const double> y,
                                       int32_t *result = nullptr);

// What a save of one grain row's values came to.
struct GrainRowSave {
    bool saved = false;
    QString line;                       // the status line: saved, or why not
    std::optional<InsightLine> history; // the history could not be written; the save stands
};

// The coefficient save for the grain row `row` (as stored, or the grain type
// in memory): refused when a text is no number or all five are zero, nothing
// written then. Else the row is stored with coef (a category's varieties
// follow it), the grain type in memory follows when it is that row or one of
// those varieties, the save is logged and recorded in the calibration
// history: record with its kind, old and new values, cod and nam set here
// (the points, R² and reason are the caller's). Throws AppError when the
// store fails; nothing is changed in memory then.
GrainRowSave SaveRowCoefficients(const TGrainRec &row, const std::array<QString, 5> &coef, CalibrationRecord record);

// The intercept save for the grain row `row` (as stored, or the grain type in
// memory): refused when text is no number, nothing written then. Else the
// row's intercept is stored, the grain type in memory follows when it is that
// row, the save is logged and recorded in the calibration history (record
// with its kind, old and new values, cod and nam set here; the reason is the
// caller's). Throws AppError when the store fails; nothing is changed in
// memory then.
GrainRowSave SaveRowIntercept(const TGrainRec &row, const QString &text, CalibrationRecord record);
