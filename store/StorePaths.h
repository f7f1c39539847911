#pragma once
// Where every store file of the program folder lies. A leaf: the code of each
// file asks here for its path, and nothing here knows what a file holds.
#include <QString>

// Start-up hands the run's program folder here, once: the paths below are
// made from it. programDir ends with '/'.
void InitStorePaths(const QString &programDir);
// <that folder>/name: a folder the store files lie in ("config", "data").
QString StoreFolder(const QString &name);
// Full path of the file that holds a table: config/<table>.db (the broker
// settings' mqtt included), data/data.db for "data", config/config.db for the
// settings tables calib and analyse. Throws AppError for any other name:
// table names go into statements.
QString StorePath(const QString &table);
bool StoreExists(const QString &table);
// Creates config/, data/ and log/ (with missing parents) when missing.
void EnsureFolders();
