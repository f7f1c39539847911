#pragma once
// The grain catalogue (config/grain.db): categories (flag 1) and varieties.
#include "Global.h"
#include <QStringList>
#include <optional>

void InsertGrain(int cod, const QString &no, const QString &nam, const std::array<QString, 5> &coef,
                 const QString &intercept, bool flag);
// Throws AppError "Field cod Not found. Empty dataset" when no category has name.
int CategoryCodeOf(const QString &name);
TGrainRec LoadGrainByListText(const QString &listText);
// Thread-safe: called from the instrument library's thread in automatic mode.
// The row comes with its calibration in force (TGrainRec::calibration).
TGrainRec LoadCategoryByCode(int code);
// The same lookup kept warm for automatic mode's callback: one read-only
// connection and the rows already read, trusted only while grain.db has seen
// no commit (by any connection or process) and is still the same file.
// Thread-safe; never waits for the UI thread. Throws as LoadCategoryByCode.
TGrainRec CachedCategoryByCode(int code);
QStringList FillGrainList();
QString NextGrainNumber();
int CountGrain(const QString &name, int cod);
// The stored row of the grain type (name, cod); none when there is none.
std::optional<TGrainRec> FindGrain(const QString &name, int cod);
QStringList FillCategoryNames();
// The first category in the order of FillCategoryNames; none when there is none.
std::optional<TGrainRec> FirstCategory();
void UpdateGrain(const TGrainRec &rec);
void UpdateCategoryCoefficients(const TGrainRec &rec);
void UpdateGrainIntercept(const QString &intercept, const QString &name, int cod);
void RenameGrain(const QString &newName, const QString &oldName, int newCod, int oldCod);
void DeleteGrain(const QString &listText);
// A variety name under category: its code and five coefficients (as they are
// in memory), intercept "0", the next number.
void AddGrainVariety(const TGrainRec &category, const QString &name);
// The five coefficients of row (a category's varieties follow it) and its
// intercept; nothing without a grain store.
void SaveGrainCoefficients(const TGrainRec &row);
void SaveGrainIntercept(const TGrainRec &row, const QString &intercept);
// The same for the grain type in memory.
void SaveGrainCoefficients();
void SaveGrainIntercept(const QString &intercept);
// The list text of a row: category name, or "<category>-<name>" for a variety.
// Splits a list text into (category name, row name).
void SplitGrainListText(const QString &listText, QString *category, QString *row);
