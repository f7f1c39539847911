#pragma once
// What the store files hold at start: every file and table the program makes,
// in one ordered list, and the handling of damaged files.
#include "StorePaths.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The start's one step that makes the stores: runs the list of tables in its
// order, each made with its schema and first rows only when missing (a second
// run writes nothing). First the program's own files, each created with its
// table when the file is missing: config, conn, grain, data, weight, manager.
// manager.db (with the build's initial password) only on a first start: none
// of grain.db, data.db, weight.db and manager.db yet (the settings files
// config.db and conn.db may be written beforehand) and no file moved aside.
// Missing later, it stays missing (logged as an error) and manual mode stays
// closed until StorePasswordFile. A failure among these stops the start
// (AppError). Then the tables later versions added to those files (the
// calibration history, the calibration and analysis settings, the automatic
// results, the outbox) and the broker settings file mqtt.db: a failure there
// is logged and the start goes on. A table of an earlier version, in a file
// made before or with its file, gets the columns later versions added
// (nullable, its rows kept); a failure there is logged as the table's own
// (for the sample table, which has none, with a line of its own) and the
// start goes on. Last, data.db is put in WAL mode (kept in the file), so a
// backup reads it while automatic mode writes; a failure there is logged.
void CreateMissingStores();

// A settings or catalogue file that start-up found unusable and moved aside.
struct MovedAsideStore {
    QString file;   // "conn.db"
    QString aside;  // "conn.db.damaged-20261215-194100", in the same folder
    QString reason; // SQLite's words: "file is not a database", "no such table: conn"
};

// ".damaged-yyyyMMdd-HHmmss" (24-hour clock) of now: what a file moved aside
// at now is called after its own name.
QString DamagedSuffix(const QDateTime &now);

// Start-up step before CreateMissingStores, so that one damaged file does not
// stop an unattended start. Each of config, conn, grain, weight and manager
// (never data.db: it holds the samples) that exists as a file but is no usable
// database of its table is renamed to <file><DamagedSuffix(now)> ("-2", "-3"...
// added while that name is taken) and logged as an error; CreateMissingStores
// then makes it anew with its first-run rows (all but manager.db, which an
// administrator must set: see StorePasswordFile). Nothing is deleted or overwritten.
// Unusable: after SQLite's own recovery of a hot journal, reading the schema
// fails as not a database or corrupt (SQLITE_NOTADB, SQLITE_CORRUPT), or the
// schema lacks the table (an empty file included). A file SQLite cannot read
// for another reason (locked, no permission) or a folder is left alone for
// the usual error.
// Returns the files moved, in table order. Throws AppError (and logs it) when
// a file cannot be renamed; files moved before it stay moved.
QList<MovedAsideStore> MoveAsideDamagedStores(const QDateTime &now);

// The administrator's way back into manual mode: writes storedForm (see
// PasswordStoredForm) as the password of manager.db, making the file when
// missing and first moving a damaged one aside as MoveAsideDamagedStores
// does (returned). Throws AppError when the file cannot be moved or written.
std::optional<MovedAsideStore> StorePasswordFile(const QString &storedForm, const QDateTime &now);
