#include "BackupFixture.h"

#include "StorePaths.h"

#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <sqlite3.h>

namespace {

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of data.db (made with VACUUM INTO, as a reader would) keeping only
// the tables given.
QByteArray DataCopyWith(const QString &folder, const QString &name, const QStringList &keep)
{
    const QString copy = folder + u'/' + name;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(StorePath(QStringLiteral("data")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray vacuum = QStringLiteral("VACUUM INTO '%1';").arg(copy).toUtf8();
    sqlite3_exec(db, vacuum.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    for (const char *table : {"data", "autodata", "outbox", "labpair"})
        if (!keep.contains(QLatin1String(table))) {
            const QByteArray drop = QStringLiteral("DROP TABLE IF EXISTS [%1];").arg(QLatin1String(table)).toUtf8();
            sqlite3_exec(db, drop.constData(), nullptr, nullptr, nullptr);
        }
    sqlite3_exec(db, "VACUUM;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return FileBytes(copy);
}

QByteArray MqttWithoutPassword(const QString &folder)
{
    const QString copy = folder + QStringLiteral("/mqtt.db");
    QFile::copy(StorePath(QStringLiteral("mqtt")), copy);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "UPDATE [mqtt] SET [val] = '' WHERE [nam] = 'Password';", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return FileBytes(copy);
}

} // namespace

QList<TarEntry> BackupPartsOfStores(bool withResults)
{
    QTemporaryDir work;
    QList<TarEntry> parts{{QLatin1String(kConfigPart), FileBytes(StorePath(QStringLiteral("config")))},
                          {QLatin1String(kConnPart), FileBytes(StorePath(QStringLiteral("conn")))},
                          {QLatin1String(kGrainPart), FileBytes(StorePath(QStringLiteral("grain")))},
                          {QLatin1String(kWeightPart), FileBytes(StorePath(QStringLiteral("weight")))},
                          {QLatin1String(kMqttPart), MqttWithoutPassword(work.path())},
                          {QLatin1String(kLabPairsPart),
                           DataCopyWith(work.path(), QStringLiteral("labpair.db"), {QStringLiteral("labpair")})}};
    if (withResults)
        parts.append({QLatin1String(kResultsPart), DataCopyWith(work.path(), QStringLiteral("results.db"),
                                                                {QStringLiteral("data"), QStringLiteral("autodata")})});
    return parts;
}

BackupManifest ManifestOf(const QList<TarEntry> &parts, const QString &panel, const QDateTime &created)
{
    BackupManifest m;
    m.panel = panel;
    m.program = QStringLiteral("1.0.0");
    m.layout = 1;
    m.created = created;
    for (const TarEntry &p : parts) {
        m.parts.append({p.name, p.bytes.size(), Sha256Hex(p.bytes)});
        m.results = m.results || p.name == QLatin1String(kResultsPart);
    }
    return m;
}

QList<TarEntry> BackupEntries(const BackupManifest &manifest, const QList<TarEntry> &parts)
{
    QList<TarEntry> entries{{QLatin1String(kManifestEntry), ManifestBytes(manifest)}};
    entries.append(parts);
    return entries;
}

bool WriteTar(const QString &path, const QList<TarEntry> &entries)
{
    archive *a = archive_write_new();
    bool ok = archive_write_set_format_pax_restricted(a) == ARCHIVE_OK &&
              archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const TarEntry &e : entries) {
        if (!ok)
            break;
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0640);
        archive_entry_set_size(entry, e.bytes.size());
        ok = archive_write_header(a, entry) == ARCHIVE_OK &&
             archive_write_data(a, e.bytes.constData(), static_cast<size_t>(e.bytes.size())) == e.bytes.size();
        archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}
