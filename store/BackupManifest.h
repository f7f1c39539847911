#pragma once
// The parts of a backup file and its manifest, shared by the writer and the
// restore (see Backup.h for the layout).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The archive's entry names.
inline constexpr char kManifestEntry[] = "manifest.json";
inline constexpr char kConfigPart[] = "config/config.db";
inline constexpr char kConnPart[] = "config/conn.db";
inline constexpr char kGrainPart[] = "config/grain.db";
inline constexpr char kWeightPart[] = "config/weight.db";
inline constexpr char kMqttPart[] = "config/mqtt.db";
inline constexpr char kLabPairsPart[] = "data/labpair.db";
inline constexpr char kResultsPart[] = "data/results.db";

// A manifest larger than this is no manifest of ours.
inline constexpr qsizetype kManifestMaxBytes = 64 * 1024;

struct BackupPart {
    QString name;     // entry name, one of the k...Part above
    qint64 bytes = 0; // its size in the archive
    QString sha256;   // lower-case hex of its bytes
    bool operator==(const BackupPart &) const = default;
};

struct BackupManifest {
    QString panel;
    QString program; // version of the program that wrote it
    int layout = 0;  // kStoreLayoutVersion of that program
    QDateTime created;
    bool results = false;
    QList<BackupPart> parts;
    bool operator==(const BackupManifest &) const = default;
};

QByteArray ManifestBytes(const BackupManifest &manifest);
// The manifest, or none when the bytes are not one of ours (wrong format
// name, a missing or mistyped field, an unknown part name, a part twice).
// A higher file version or layout is still returned: the caller refuses it
// with its own text.
std::optional<BackupManifest> ParseManifest(const QByteArray &bytes, int *fileVersion = nullptr);

// Lower-case hex SHA-256 of bytes (libsodium).
QString Sha256Hex(const QByteArray &bytes);
