#pragma once
// The program folder, its three folders and its six database files.
#include <QString>

// programDir ends with '/'. Records the folder and the six file paths.
void InitStorePaths(const QString &programDir);
QString ProgramDir();
// Full path of a table's file: config/<table>.db, data/data.db for "data".
QString StorePath(const QString &table);
bool StoreExists(const QString &table);
// Creates config/, data/ and log/ (with missing parents) when missing.
void EnsureFolders();
// First-run step: each missing file is created with its table, index and
// first rows, in the order config, conn, grain, data, weight, manager.
void CreateMissingStores();
