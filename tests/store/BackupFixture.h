#pragma once
// Backup files made by hand for tests: the parts read from the program folder
// the store paths point at, a manifest that matches them, and a tar archive
// of any list of entries, so a test can also make a file that is subtly wrong.
#include "BackupManifest.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct TarEntry {
    QString name;
    QByteArray bytes;
};

// The parts of the current program folder as a backup holds them: the
// settings and catalogue files, mqtt.db with its password emptied, the
// reference pairs in labpair.db and, with results, the samples and automatic
// results in results.db. Stores must be set (InitStorePaths).
QList<TarEntry> BackupPartsOfStores(bool withResults);

// A manifest describing parts (sizes and checksums).
BackupManifest ManifestOf(const QList<TarEntry> &parts, const QString &panel, const QDateTime &created);

// manifest.json first, then the parts.
QList<TarEntry> BackupEntries(const BackupManifest &manifest, const QList<TarEntry> &parts);

// Writes entries as a tar archive (regular files, in order); false on failure.
bool WriteTar(const QString &path, const QList<TarEntry> &entries);
