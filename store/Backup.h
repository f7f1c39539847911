#pragma once
// A backup of the program folder's stores in one file, and its restore.
//
// The file is a tar archive (libarchive) of SQLite files and a manifest:
//   manifest.json   {"format": "humitro-backup", "version": 1,
//                    "panel": "<panel id>", "program": "<version>",
//                    "layout": <kStoreLayoutVersion>, "created": "<ISO time with offset>",
//                    "results": true|false,
//                    "parts": [{"name": "config/config.db", "bytes": n, "sha256": "<hex>"}, ...]}
//   config/config.db, config/conn.db, config/grain.db (catalogue and calibration
//   history), config/weight.db, config/mqtt.db (its password row emptied),
//   data/labpair.db (the reference pairs), and with results data/results.db
//   (the automatic results and the samples).
// Never manager.db (a short digits-only password hash is easily cracked off
// a stick), never the MQTT password, never the unsent outbox.
//
// Every store is copied with SQLite's online backup, so a backup is
// consistent while the program writes. Paths must be set (InitStorePaths).
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <functional>
#include <sys/types.h>

inline constexpr char kBackupFormat[] = "humitro-backup";
inline constexpr int kBackupFileVersion = 1;
// The layout of the store files this program writes. A backup of a higher
// layout is refused; a lower one is brought up to date as a start does.
inline constexpr int kStoreLayoutVersion = 1;

// "<panel>-备份-<yyyyMMdd-HHmmss>.tar", the panel name made safe as the
// calibration file's is.
QString BackupFileName(const QString &panel, const QDateTime &now);

struct BackupRequest {
    QString folder; // where the file goes, named by BackupFileName
    // Or this exact path (the command line's FILE): refused when it exists.
    QString file;
    QString panel;            // panel id, into the name and the manifest
    bool withResults = false; // also data/results.db
};

struct BackupOutcome {
    QString path;      // the file written
    qint64 bytes = 0;  // its size
    QStringList parts; // names in the archive, manifest first
};

// Called now and then with the share done (0..100), on the calling thread.
using BackupProgress = std::function<void(int percent)>;

// Writes the backup to a hidden part file in the folder, synced, then gives
// it its final name (numbered "-2", "-3"... when taken, never over a file or
// through a link). Any failure (a full or pulled stick, an unwritable
// folder, a store that cannot be read) throws AppError with a Chinese text
// and leaves no file under the final name and no part file. Runs on any
// thread: it opens its own read connections.
BackupOutcome WriteBackup(const BackupRequest &request, const QDateTime &now, const BackupProgress &progress = {});

// Tests make writes to the backup file fail (ENOSPC, EIO) through this seam;
// nullptr puts back write(2).
using BackupWriteFn = ssize_t (*)(int fd, const void *data, size_t size);
void SetBackupWriteForTest(BackupWriteFn write);

// One grain category whose calibration a restore changes, adds or removes.
struct GrainChange {
    int code = 0;
    QString name;
    bool added = false;   // only in the backup
    bool removed = false; // only on this panel
    std::array<QString, 5> oldCoefficients, newCoefficients;
    QString oldIntercept, newIntercept;
};

// What a backup file holds, checked and staged beside the live stores.
struct RestorePlan {
    QString file;
    QString panel;
    QString program;
    QDateTime created;
    int layout = 0;
    bool hasResults = false;
    // The archived results go in only when this panel has none (no automatic
    // result and no sample); the reference pairs go with them.
    bool restoresResults = false;
    QList<GrainChange> grains; // changed, added or removed categories only
    QString stagingDir;        // where the checked stores wait
};

// Reads and checks the file and stages its stores; nothing live changes.
// Refusals (AppError): "不是备份文件" (not a tar with our manifest, or too
// large), "备份文件已损坏，无法恢复" (a truncated archive, a checksum that
// does not match, a part that is no sound database), "备份文件来自较新的程序版本，无法恢复".
RestorePlan PrepareRestore(const QString &file);
// The preview: panel, date, what goes in, then one line per changed grain
// with its coefficients and intercept old → new.
QStringList RestorePreviewLines(const RestorePlan &plan);
// Drops a staged plan that was not confirmed.
void DiscardRestore(const RestorePlan &plan);

// Puts the staged stores in place. The live files are kept aside as
// "<file>.restored-yyyyMMdd-HHmmss"; the panel's password, results, outbox
// and MQTT password stay. A marker written before the first rename names
// the swap, so a restore killed at any moment is finished by the next start
// (FinishInterruptedRestore). The caller has stopped every writer. Throws
// AppError; logs what it did.
void CommitRestore(const RestorePlan &plan, const QDateTime &now);

enum class InterruptedRestore { None, Finished, Dropped };
// At start, before the stores are opened: a marker found finishes its swap;
// a staging folder without a marker (a restore killed before it was
// confirmed) is dropped. Logs which.
InterruptedRestore FinishInterruptedRestore(const QDateTime &now);

// Tests stop a restore after each of its steps (0, 1, ...) through this
// hook, e.g. by _exit in a child process; empty: none.
void SetRestoreStepHookForTest(std::function<void(int step)> hook);
