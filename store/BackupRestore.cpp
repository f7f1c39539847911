/*
 * Checks a backup archive, unpacks it into a staging folder beside the live stores, and swaps the
 * staged files in by renaming. A restore is prepared first, then either discarded or committed.
 * The marker file divides the two phases: until it exists the staging folder can be dropped
 * without loss, and once it exists the swap has to be carried to its end. While it is there,
 * preparing and committing are refused and discarding does nothing. Commit and the check at start
 * share one swap routine, whose steps can be repeated after a kill at any point.
 */
#include "Backup.h"

#include "AppError.h"
#include "BackupManifest.h"
#include "SafeOpen.h"
#include "SqliteDb.h"
#include "StoreFiles.h"
#include "StorePaths.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNotBackup = QStringLiteral("不是备份文件");
const QString kDamaged = QStringLiteral("备份文件已损坏，无法恢复");
const QString kNewer = QStringLiteral("备份文件来自较新的程序版本，无法恢复");

// Far above a year of results; anything larger is not one of ours.
constexpr qint64 kBackupMaxBytes = qint64{4} * 1024 * 1024 * 1024;

// Both lie in the program folder with the live stores, since rename(2) cannot move a file to
// another file system.
const QString kStagingName = QStringLiteral("restore-staging");
const QString kMarkerName = QStringLiteral("restore.marker");

// Empty except in tests; read and set without a lock.
std::function<void(int)> gStepHook;

// One part of a backup: its entry name, the table it must hold, and the live
// store it replaces (empty: its rows go into data.db instead).
struct PartKind {
    const char *part;
    const char *table;
    const char *store;
    // A manifest without this part is refused as damaged, and a commit stops when its staged file
    // is gone.
    bool required;
};

// The order here becomes the order of the swaps in the marker. A new part must be added here and
// to the names the manifest parser accepts.
const PartKind kPartKinds[] = {
    {kConfigPart, "config", "config", true}, {kConnPart, "conn", "conn", true},
    {kGrainPart, "grain", "grain", true},    {kWeightPart, "weight", "weight", true},
    {kMqttPart, "mqtt", "mqtt", false},      {kLabPairsPart, "labpair", nullptr, false},
    {kResultsPart, "data", nullptr, false},
};

// Null for an unknown name. PrepareRestore uses the result untested, which holds because the
// manifest parser lets through only names that stand in the table above.
const PartKind *KindOf(const QString &part)
{
    for (const PartKind &k : kPartKinds)
        if (part == QLatin1String(k.part))
            return &k;
    return nullptr;
}

QString ProgramPath(const QString &relative) { return StoreFolder(relative); }
QString StagingDir() { return ProgramPath(kStagingName); }
QString MarkerPath() { return ProgramPath(kMarkerName); }

// The store file path relative to the program folder ("config/grain.db").
QString RelativeStorePath(const char *store)
{
    // The prefix is cut by length alone, so StorePath must begin with exactly what StoreFolder
    // gives for an empty name, separator included. A slash left in front would make ReadMarker
    // refuse the marker.
    const QString full = StorePath(QLatin1String(store));
    return full.mid(StoreFolder(QString()).size());
}

// Serves files and folders alike: fsync accepts a read-only descriptor, and syncing a folder is
// what makes renames and removals in it last through a power cut.
bool SyncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void RemoveStaging()
{
    // A link planted under the name goes itself, never what it points at
    // (removeRecursively does not follow links inside either).
    QDir staging(StagingDir());
    // exists() follows links, so a link to nothing reads as absent; the second test catches it.
    if (staging.exists() || QFileInfo(StagingDir()).isSymLink()) {
        if (QFileInfo(StagingDir()).isSymLink())
            QFile::remove(StagingDir());
        else
            staging.removeRecursively();
        // Puts the removal on disk before RunSwap goes on to delete the marker.
        SyncPath(StoreFolder(QString()));
    }
}

// Lets the unique_ptr in StageArchive free the reader on each of its throws.
struct ArchiveCloser {
    void operator()(archive *a) const { archive_read_free(a); }
};

// Reads the rest of the current entry into fd, hashing it; false on a short
// or unreadable entry.
bool CopyEntry(archive *a, int fd, qint64 expected, QString *hex)
{
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    qint64 total = 0;
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        total += n;
        // Tested before the write, so the staged file never grows past the manifest's size. With
        // 100000 expected, a first read of 65536 is written; a second full one makes 131072 and
        // ends the copy unwritten.
        if (total > expected)
            return false;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char *>(buffer),
                                  static_cast<unsigned long long>(n));
        // A negative fd only hashes. A failed write throws its own text, because false would be
        // reported as a damaged backup.
        if (fd >= 0 && !WriteAllBytes(fd, buffer, n))
            throw AppError(FormatText(QStringLiteral("恢复：暂存文件无法写入--[%s]."),
                                      {QString::fromLocal8Bit(std::strerror(errno))}));
    }
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, out);
    *hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
    // The digest is handed out even for a short entry, so the caller has to test this result as
    // well as the digest.
    return total == expected;
}

void MakeStagingFolder(const QString &path)
{
    // mkpath also succeeds for a folder that is already there, so this can be called again for
    // each entry.
    if (!QDir().mkpath(path))
        throw AppError(FormatText(QStringLiteral("恢复：暂存文件夹[%s]无法建立."), {path}));
    RestrictToGroup(path);
}

// Extracts and checks the archive into the staging folder; the manifest.
BackupManifest StageArchive(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kBackupMaxBytes)
        throw AppError(kNotBackup);
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    // Only plain tar is enabled, without a decompression filter: a compressed archive yields no
    // readable header and counts as no backup.
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(file).constData(), 64 * 1024) != ARCHIVE_OK)
        throw AppError(kNotBackup);
    archive_entry *entry = nullptr;
    // The manifest has to come first: names, sizes and digests must be known before anything is
    // unpacked.
    if (archive_read_next_header(a.get(), &entry) != ARCHIVE_OK ||
        QString::fromUtf8(archive_entry_pathname(entry)) != QLatin1String(kManifestEntry) ||
        archive_entry_filetype(entry) != AE_IFREG || archive_entry_size(entry) > kManifestMaxBytes)
        throw AppError(kNotBackup);
    // Read in pieces: an entry's data may come in more than one.
    QByteArray manifestBytes(static_cast<qsizetype>(archive_entry_size(entry)), '\0');
    for (qsizetype done = 0; done < manifestBytes.size();) {
        const la_ssize_t n =
            archive_read_data(a.get(), manifestBytes.data() + done, static_cast<size_t>(manifestBytes.size() - done));
        // 0 before the announced size is reached means a truncated file. An announced size of 0
        // skips the loop and fails in the parser.
        if (n <= 0)
            throw AppError(kNotBackup);
        done += n;
    }
    int version = 0;
    const std::optional<BackupManifest> manifest = ParseManifest(manifestBytes, &version);
    if (!manifest)
        throw AppError(kNotBackup);
    // Only higher numbers are refused; a lower layout passes and is handled after the swap.
    if (version > kBackupFileVersion || manifest->layout > kStoreLayoutVersion)
        throw AppError(kNewer);
    QHash<QString, BackupPart> expected;
    for (const BackupPart &p : manifest->parts)
        expected.insert(p.name, p);
    for (const PartKind &k : kPartKinds)
        if (k.required && !expected.contains(QLatin1String(k.part)))
            throw AppError(kDamaged);
    // The plan later takes hasResults from the flag alone, so flag and part list have to agree.
    if (manifest->results != expected.contains(QLatin1String(kResultsPart)))
        throw AppError(kDamaged);

    const QString staging = StagingDir() + u'/';
    MakeStagingFolder(staging);
    QSet<QString> seen;
    for (;;) {
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc != ARCHIVE_OK)
            throw AppError(kDamaged);
        // Only names the manifest lists are ever written: that is what keeps
        // "../" and absolute names out of the program folder.
        const QString name = QString::fromUtf8(archive_entry_pathname(entry));
        // A second manifest.json ends here too, as it is not among the listed parts.
        if (!expected.contains(name) || seen.contains(name) || archive_entry_filetype(entry) != AE_IFREG)
            throw AppError(kNotBackup);
        seen.insert(name);
        const BackupPart &part = expected[name];
        // Compared before the file is created, so a wrong size costs no disk space.
        if (archive_entry_size(entry) != part.bytes)
            throw AppError(kDamaged);
        const QString target = staging + name;
        MakeStagingFolder(QFileInfo(target).path());
        QString error;
        const int fd = OpenRegular(target, OpenFor::CreateNew, &error);
        if (fd < 0)
            throw AppError(FormatText(QStringLiteral("恢复：暂存文件无法写入--[%s]."), {error}));
        QString hex;
        bool ok = false;
        // The descriptor is a plain int that nothing closes by itself, so a throw from the copy
        // has to pass through here.
        try {
            ok = CopyEntry(a.get(), fd, part.bytes, &hex);
        } catch (...) {
            ::close(fd);
            throw;
        }
        // Staged data must be on disk before a marker can name it; otherwise a power cut after the
        // swap could leave an empty store in place. The result is judged after the digest, so a
        // bad archive is reported as damaged first.
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!ok || hex != part.sha256)
            throw AppError(kDamaged);
        if (!synced)
            throw AppError(FormatText(QStringLiteral("恢复：暂存文件无法写入--[%s]."), {target}));
    }
    // Each name seen is a listed one and none comes twice, so equal counts mean all parts arrived.
    // Five listed and four found is a damaged backup.
    if (seen.size() != expected.size())
        throw AppError(kDamaged);
    return *manifest;
}

// Any AppError in here, a failed open or statement included, comes out as the one text for a
// damaged backup.
void CheckStagedDatabase(const QString &path, const char *table)
{
    try {
        // Read-write: a copy made of a store in WAL mode needs its side files
        // to be read, and goes back to the rollback journal the program's
        // stores use, so that no side file has to follow it into place.
        SqliteDb db(path, SqliteDb::Mode::ReadWrite);
        {
            SqliteStatement q(db, QStringLiteral("PRAGMA integrity_check;"));
            // A sound database answers with the single row "ok"; a different text or a second row
            // is a finding.
            if (!q.next() || q.text("integrity_check") != QLatin1String("ok") || q.next())
                throw AppError(kDamaged);
        }
        if (!db.hasTable(QLatin1String(table)))
            throw AppError(kDamaged);
        SqliteStatement mode(db, QStringLiteral("PRAGMA journal_mode = DELETE;"));
        // SQLite answers with the mode now in force instead of an error when it could not change
        // it, so the answer itself is compared.
        if (!mode.next() || mode.text("journal_mode").compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
            throw AppError(kDamaged);
    } catch (const AppError &) {
        throw AppError(kDamaged);
    }
}

// The panel keeps its own broker password: the backup carries none.
void KeepOwnMqttPassword(const QString &staged)
{
    // Stays empty when the panel has no such store, table or row. A password row in the staged
    // file is overwritten even then, so nothing the archive carried there survives.
    QString own;
    if (StoreExists(QStringLiteral("mqtt"))) {
        SqliteDb live(StorePath(QStringLiteral("mqtt")), SqliteDb::Mode::ReadOnly);
        if (live.hasTable(QStringLiteral("mqtt"))) {
            SqliteStatement q(
                live, QStringLiteral("SELECT [val] FROM [mqtt] WHERE [nam] = 'Password' ORDER BY [id] LIMIT 1;"));
            if (q.next())
                own = q.text("val");
        }
    }
    SqliteDb db(staged, SqliteDb::Mode::ReadWrite);
    SqliteTransaction tx(db);
    bool hasRow = false;
    {
        // The query gets its own block so that it is finished before the row is changed and the
        // transaction committed.
        SqliteStatement q(db, QStringLiteral("SELECT 1 AS one FROM [mqtt] WHERE [nam] = 'Password';"));
        hasRow = q.next();
    }
    if (hasRow)
        SqliteStatement(db, QStringLiteral("UPDATE [mqtt] SET [val] = ? WHERE [nam] = 'Password';")).bind(1, own).run();
    else if (!own.isEmpty())
        SqliteStatement(db, QStringLiteral("INSERT INTO [mqtt] ([nam], [val]) VALUES ('Password', ?);"))
            .bind(1, own)
            .run();
    tx.commit();
}

bool HasRows(SqliteDb &db, const char *table)
{
    if (!db.hasTable(QLatin1String(table)))
        return false;
    // A table name cannot be bound as a parameter, so it goes into the text; callers pass literals
    // only. LIMIT 1 stops at the first row instead of counting a large table.
    SqliteStatement q(db, QStringLiteral("SELECT 1 AS one FROM [%1] LIMIT 1;").arg(QLatin1String(table)));
    return q.next();
}

// No automatic result and no sample on this panel.
bool PanelHasResults()
{
    // Asked first because a read-only open of a missing file is an error; a panel without data.db
    // simply has no results.
    if (!StoreExists(QStringLiteral("data")))
        return false;
    SqliteDb db(StorePath(QStringLiteral("data")), SqliteDb::Mode::ReadOnly);
    return HasRows(db, "data") || HasRows(db, "autodata");
}

// Numbers stay as text, so GrainChanges treats two values as equal only when their texts are.
struct GrainRow {
    QString name;
    std::array<QString, 5> coef;
    QString intercept;
};

// Categories by code, varieties by code and name, in the file's order.
QList<QPair<QString, GrainRow>> ReadGrains(const QString &path, QHash<int, QString> *categoryNames)
{
    QList<QPair<QString, GrainRow>> rows;
    SqliteDb db(path, SqliteDb::Mode::ReadOnly);
    // Rows with flag 1 are the categories. The descending order brings them ahead of varieties
    // flagged 0, whose display names need the category names gathered by then.
    SqliteStatement q(db, QStringLiteral("SELECT [cod], [nam], [coef1], [coef2], [coef3], [coef4], [coef5], "
                                         "[intercept], [flag] FROM [grain] ORDER BY [flag] DESC, [cod], [id];"));
    while (q.next()) {
        const int cod = q.text("cod").toInt();
        const bool category = q.text("flag").toInt() == 1;
        GrainRow r{q.text("nam"),
                   {q.text("coef1"), q.text("coef2"), q.text("coef3"), q.text("coef4"), q.text("coef5")},
                   q.text("intercept")};
        if (category)
            categoryNames->insert(cod, r.name);
        else
            r.name = categoryNames->value(cod) + u'-' + r.name;
        // Category 3 gets "c3" and its variety A "v3/A"; the letter keeps the two kinds apart. The
        // key uses the variety's bare name, so renaming a category leaves the keys of its
        // varieties alone, while a renamed variety shows as one removed and one added.
        const QString key =
            category ? QStringLiteral("c%1").arg(cod) : QStringLiteral("v%1/%2").arg(cod).arg(q.text("nam"));
        rows.append({key, r});
    }
    return rows;
}

// "v3/A" loses its letter, and the part before the first slash gives 3; "c3" has no slash and
// gives 3 as well. Slashes inside a variety's name do no harm.
int CodeOfKey(const QString &key) { return key.mid(1).section(u'/', 0, 0).toInt(); }

QList<GrainChange> GrainChanges(const QString &staged)
{
    QHash<int, QString> liveNames, newNames;
    // Without a live grain store the list is empty, and each row of the backup counts as added.
    const QList<QPair<QString, GrainRow>> live = StoreExists(QStringLiteral("grain"))
                                                     ? ReadGrains(StorePath(QStringLiteral("grain")), &liveNames)
                                                     : QList<QPair<QString, GrainRow>>{};
    const QList<QPair<QString, GrainRow>> fresh = ReadGrains(staged, &newNames);
    QHash<QString, GrainRow> liveByKey, freshByKey;
    for (const auto &[key, row] : live)
        liveByKey.insert(key, row);
    for (const auto &[key, row] : fresh)
        freshByKey.insert(key, row);
    QList<GrainChange> changes;
    for (const auto &[key, row] : fresh) {
        GrainChange c;
        c.code = CodeOfKey(key);
        c.name = row.name;
        c.newCoefficients = row.coef;
        c.newIntercept = row.intercept;
        if (!liveByKey.contains(key)) {
            c.added = true;
        } else {
            const GrainRow &old = liveByKey[key];
            // Only the coefficients and the intercept count: a category with the same code but
            // another name is not reported.
            if (old.coef == row.coef && old.intercept == row.intercept)
                continue;
            c.oldCoefficients = old.coef;
            c.oldIntercept = old.intercept;
        }
        changes.append(c);
    }
    // The second pass finds what the first cannot see, rows only this panel has; they follow the
    // others in the live file's order.
    for (const auto &[key, row] : live) {
        if (freshByKey.contains(key))
            continue;
        GrainChange c;
        c.code = CodeOfKey(key);
        c.name = row.name;
        c.removed = true;
        c.oldCoefficients = row.coef;
        c.oldIntercept = row.intercept;
        changes.append(c);
    }
    return changes;
}

QString Coefficients(const std::array<QString, 5> &c)
{
    return QStringList(c.begin(), c.end()).join(QStringLiteral(", "));
}

// The swap a marker names: each staged store and its live place, relative
// to the program folder.
struct Swap {
    QString staged;
    QString live;
};

// What a later start needs to finish the swap, since the RestorePlan is gone with the process that
// made it.
struct Marker {
    QList<Swap> swaps;
    // Chosen once and kept. With a new suffix after a kill, a journal already moved aside would be
    // parted from its database.
    QString suffix;
    bool results = false;
    QString panel;
    QString file;
};

QByteArray MarkerBytes(const Marker &m)
{
    QJsonArray swaps;
    for (const Swap &s : m.swaps)
        swaps.append(QJsonObject{{QStringLiteral("staged"), s.staged}, {QStringLiteral("live"), s.live}});
    return QJsonDocument(QJsonObject{{QStringLiteral("swaps"), swaps},
                                     {QStringLiteral("suffix"), m.suffix},
                                     {QStringLiteral("results"), m.results},
                                     {QStringLiteral("panel"), m.panel},
                                     {QStringLiteral("file"), m.file}})
        .toJson();
}

// Refuses ".." only as a whole path component: "config/../x" fails, "a..b/x" passes.
bool SafeRelative(const QString &path)
{
    return !path.isEmpty() && !path.startsWith(u'/') && !path.split(u'/').contains(QStringLiteral(".."));
}

// Throws before anything is touched, so an unreadable marker leaves the live stores, the staging
// folder and the marker itself as they are.
Marker ReadMarker()
{
    QFile f(MarkerPath());
    const QString unreadable = QStringLiteral("恢复：恢复标记[restore.marker]无法读取，请联系管理员.");
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(unreadable);
    // A longer file is cut at this size and then normally fails to parse, which the isObject test
    // below turns into the error.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(kManifestMaxBytes));
    const QJsonObject o = doc.object();
    Marker m;
    m.suffix = o.value(QStringLiteral("suffix")).toString();
    m.results = o.value(QStringLiteral("results")).toBool();
    m.panel = o.value(QStringLiteral("panel")).toString();
    m.file = o.value(QStringLiteral("file")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("swaps")).toArray()) {
        const Swap s{v.toObject().value(QStringLiteral("staged")).toString(),
                     v.toObject().value(QStringLiteral("live")).toString()};
        if (!SafeRelative(s.staged) || !SafeRelative(s.live))
            throw AppError(unreadable);
        m.swaps.append(s);
    }
    // With an empty suffix the aside path would equal the live path, and a slash would lead into
    // another folder.
    if (!doc.isObject() || !m.suffix.startsWith(QStringLiteral(".restored-")) || m.suffix.contains(u'/'))
        throw AppError(unreadable);
    return m;
}

[[noreturn]] void ThrowFileError(const QString &what, const QString &path)
{
    const QString error =
        FormatText(QStringLiteral("恢复：%s[%s]失败--%s."), {what, path, QString::fromLocal8Bit(std::strerror(errno))});
    LogError(error);
    throw AppError(error);
}

// Written whole or not at all: a temporary file, synced, renamed, the
// folder synced.
void WriteMarker(const Marker &m)
{
    const QString temp = MarkerPath() + QStringLiteral(".part");
    QFile::remove(temp);
    QString error;
    const int fd = OpenRegular(temp, OpenFor::CreateNew, &error);
    if (fd < 0)
        ThrowFileError(QStringLiteral("写入恢复标记"), temp);
    const QByteArray bytes = MarkerBytes(m);
    // Synced before the rename, so the final name cannot appear on disk with half its content.
    const bool ok = WriteAllBytes(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(MarkerPath()).constData()) != 0) {
        QFile::remove(temp);
        ThrowFileError(QStringLiteral("写入恢复标记"), MarkerPath());
    }
    RestrictToGroup(MarkerPath());
    // The marker's name must be on disk before the first store is moved, or a power cut could
    // leave a half-done swap that no start knows of.
    SyncPath(StoreFolder(QString()));
}

// A suffix none of the live files has been given yet.
QString FreeSuffix(const QList<Swap> &swaps, const QDateTime &now)
{
    const QString base = QStringLiteral(".restored-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString suffix = base;
    // One suffix serves the whole restore, so it is taken as soon as one live file has a copy
    // under it, even a link to nothing.
    const auto taken = [&](const QString &s) {
        for (const Swap &w : swaps)
            if (QFileInfo::exists(ProgramPath(w.live + s)) || QFileInfo(ProgramPath(w.live + s)).isSymLink())
                return true;
        return false;
    };
    // When ".restored-<time>" is taken, "-2" is tried, then "-3", until a free one is found.
    for (int n = 2; taken(suffix); ++n)
        suffix = base + u'-' + QString::number(n);
    return suffix;
}

void Step(int step)
{
    if (gStepHook)
        gStepHook(step);
}

// True for a link to nothing as well, which QFileInfo::exists alone reports as absent.
bool Exists(const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

// rename(2) replaces an existing target in one step, so callers decide beforehand whether the
// target may be lost.
void RenameOrThrow(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        ThrowFileError(QStringLiteral("移动文件"), from);
}

// Live aside, staged into place; a rerun after a kill picks up where it
// stopped: a staged file still there has not been moved in.
void SwapOne(const Swap &s, const QString &suffix)
{
    const QString staged = ProgramPath(s.staged);
    const QString live = ProgramPath(s.live);
    const QString aside = live + suffix;
    // The staged file disappears with the last rename, which makes its absence the sign that this
    // swap is complete.
    if (!Exists(staged))
        return;
    // An aside file already there is the original, kept by a run that was killed before its last
    // rename. It must not be overwritten, so a live file found beside it is replaced instead.
    if (Exists(live) && !Exists(aside)) {
        // A journal left beside the old file belongs to it, never to the new one.
        for (const char *companion : {"-journal", "-wal", "-shm"})
            if (Exists(live + QLatin1String(companion)))
                RenameOrThrow(live + QLatin1String(companion), aside + QLatin1String(companion));
        // The database moves after its side files. A kill between them leaves it live with no
        // aside copy, so the rerun enters this block again and moves the rest; the other order
        // would strand a journal beside the new store.
        RenameOrThrow(live, aside);
    }
    RenameOrThrow(staged, live);
    // The rename changed two folders, the one it entered and the one it left, and each needs its
    // own sync.
    SyncPath(QFileInfo(live).path());
    SyncPath(QFileInfo(staged).path());
}

QStringList ColumnsOf(SqliteDb &db, const QString &schema, const QString &table)
{
    SqliteStatement q(db, QStringLiteral("SELECT name FROM pragma_table_info(?, ?);"));
    q.bind(1, table).bind(2, schema);
    QStringList names;
    while (q.next())
        names.append(q.text("name"));
    return names;
}

// The rows of schema's table into main's, by the columns both have: a backup
// of an earlier layout lacks the later columns.
void CopyRows(SqliteDb &db, const QString &schema, const QString &table)
{
    const QStringList from = ColumnsOf(db, schema, table);
    if (from.isEmpty())
        return;
    QStringList common;
    // Names are collected in main's order and spelling. If main has id, tim, cal and the backup
    // id, tim, the list is "[id],[tim]" and cal gets its default.
    for (const QString &c : ColumnsOf(db, QStringLiteral("main"), table))
        if (from.contains(c, Qt::CaseInsensitive))
            common.append(u'[' + c + u']');
    const QString columns = common.join(u',');
    // The same list stands on both sides, so values pair by column name and not by position. Row
    // ids are copied along with the rest.
    db.exec(QStringLiteral("INSERT INTO main.[%1] (%2) SELECT %2 FROM %3.[%1];").arg(table, columns, schema));
}

bool MainHasRows(SqliteDb &db, const char *table)
{
    // The schema is spelled out because the attached files hold tables of the same names.
    SqliteStatement q(db, QStringLiteral("SELECT 1 AS one FROM main.[%1] LIMIT 1;").arg(QLatin1String(table)));
    return q.next();
}

// The archived results and pairs into the live data.db in one transaction:
// the results only while both tables are still empty, so a rerun after a
// kill inside it does it once; the pairs replaced. data.db itself stays, and
// with it the outbox.
void RestoreResults()
{
    const QString results = StagingDir() + u'/' + QLatin1String(kResultsPart);
    const QString pairs = StagingDir() + u'/' + QLatin1String(kLabPairsPart);
    if (!Exists(results) && !Exists(pairs))
        return; // done before a kill: the staged files go only after this step
    // All three tables must exist before rows can go into them. The read-only connection ends with
    // its block, before the stores are completed.
    bool complete = StoreExists(QStringLiteral("data"));
    if (complete) {
        SqliteDb db(StorePath(QStringLiteral("data")), SqliteDb::Mode::ReadOnly);
        for (const char *table : {"data", "autodata", "labpair"})
            complete = complete && db.hasTable(QLatin1String(table));
    }
    if (!complete)
        CreateMissingStores();
    SqliteDb db(StorePath(QStringLiteral("data")), SqliteDb::Mode::ReadWrite);
    // ATTACH is not allowed inside a transaction.
    if (Exists(results))
        SqliteStatement(db, QStringLiteral("ATTACH DATABASE ? AS staged;")).bind(1, results).run();
    if (Exists(pairs))
        SqliteStatement(db, QStringLiteral("ATTACH DATABASE ? AS pairs;")).bind(1, pairs).run();
    SqliteTransaction tx(db);
    // Rows found here are either this restore's, put in before a kill, or the
    // panel's own: both stay, and so do the pairs that point at them.
    if (!MainHasRows(db, "data") && !MainHasRows(db, "autodata")) {
        if (Exists(results)) {
            CopyRows(db, QStringLiteral("staged"), QStringLiteral("data"));
            CopyRows(db, QStringLiteral("staged"), QStringLiteral("autodata"));
        }
        if (Exists(pairs)) {
            // If the archived results were empty, a rerun comes through here again; clearing first
            // keeps the pairs from being inserted twice.
            db.exec(QStringLiteral("DELETE FROM main.[labpair];"));
            CopyRows(db, QStringLiteral("pairs"), QStringLiteral("labpair"));
        }
    }
    tx.commit();
}

// Everything after the marker: each step idempotent, so a start that finds
// the marker runs them all again.
void RunSwap(const Marker &m)
{
    // Step 0 is CommitRestore's, right after the marker. Five swaps with results give 1 to 5 for
    // the swaps, 6 for the results and 7 for the end.
    int step = 1;
    for (const Swap &s : m.swaps) {
        SwapOne(s, m.suffix);
        Step(step++);
    }
    if (m.results) {
        RestoreResults();
        Step(step++);
    }
    // Staging goes before the marker. A kill in between leaves a marker with nothing staged, and
    // the rerun passes through each step without effect and removes it; the other order could
    // leave staged files that the next start takes for an unconfirmed restore.
    RemoveStaging();
    // A marker that is already gone is no error, only one that cannot be removed.
    if (!QFile::remove(MarkerPath()) && Exists(MarkerPath()))
        ThrowFileError(QStringLiteral("删除恢复标记"), MarkerPath());
    SyncPath(StoreFolder(QString()));
    LogInfo(FormatText(QStringLiteral("系统：恢复完成--来自[%s]的备份[%s]，原文件已保存为*%s."),
                       {m.panel, m.file, m.suffix}));
    Step(step);
}

} // namespace

// On success the staging folder stays filled for the commit; on an exception it is removed. There
// is one such folder, so a second call drops the files of an earlier plan.
RestorePlan PrepareRestore(const QString &file)
{
    // The staged files of a restore already decided are the next start's.
    if (Exists(MarkerPath()))
        throw AppError(QStringLiteral("恢复：上次恢复尚未完成，请重新启动程序."));
    RemoveStaging();
    try {
        const BackupManifest manifest = StageArchive(file);
        const QString staging = StagingDir() + u'/';
        // Every part passes this check before the code below reads grains from the staged files or
        // writes a password into them.
        for (const BackupPart &p : manifest.parts)
            CheckStagedDatabase(staging + p.name, KindOf(p.name)->table);
        RestorePlan plan;
        plan.file = file;
        plan.panel = manifest.panel;
        plan.program = manifest.program;
        plan.created = manifest.created;
        plan.layout = manifest.layout;
        plan.hasResults = manifest.results;
        // Decided once and carried through the marker; RestoreResults still looks for existing
        // rows before it inserts.
        plan.restoresResults = plan.hasResults && !PanelHasResults();
        plan.stagingDir = StagingDir();
        // Done while staging, so the swap stays a plain rename and a restore finished at the next
        // start needs no extra step for the password.
        if (QFileInfo::exists(staging + QLatin1String(kMqttPart)))
            KeepOwnMqttPassword(staging + QLatin1String(kMqttPart));
        plan.grains = GrainChanges(staging + QLatin1String(kGrainPart));
        // A rename keeps a file's permissions, so they are set here, before the files become live.
        for (const BackupPart &p : manifest.parts)
            RestrictToGroup(staging + p.name);
        return plan;
    } catch (...) {
        RemoveStaging();
        throw;
    }
}

QStringList RestorePreviewLines(const RestorePlan &plan)
{
    QStringList lines;
    lines.append(FormatText(QStringLiteral("备份来源：%s，%s，程序版本%s"),
                            {plan.panel, plan.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), plan.program}));
    lines.append(QStringLiteral("将恢复：系统参数、通讯参数、粮种目录与校准记录、重量校准、MQTT设置（不含密码）"));
    // Three cases: the results go in, the backup has them but this panel has its own, or the
    // backup has none. The pairs share the fate of the results in each.
    if (plan.restoresResults)
        lines.append(QStringLiteral("将恢复：备份中的检测结果与化验比对"));
    else if (plan.hasResults)
        lines.append(QStringLiteral("本机已有检测结果，检测结果与化验比对保留本机的"));
    else
        lines.append(QStringLiteral("备份不含检测结果，检测结果与化验比对保留本机的"));
    lines.append(QStringLiteral("保留本机：管理口令、MQTT密码、未发送的MQTT消息"));
    for (const GrainChange &g : plan.grains) {
        const QString head = FormatText(QStringLiteral("%s[%s]"), {g.name, QString::number(g.code)});
        if (g.added)
            lines.append(FormatText(QStringLiteral("%s（新增）：系数 %s；截距 %s"),
                                    {head, Coefficients(g.newCoefficients), g.newIntercept}));
        else if (g.removed)
            lines.append(FormatText(QStringLiteral("%s（删除）：系数 %s；截距 %s"),
                                    {head, Coefficients(g.oldCoefficients), g.oldIntercept}));
        else
            lines.append(FormatText(QStringLiteral("%s：系数 %s → %s；截距 %s → %s"),
                                    {head, Coefficients(g.oldCoefficients), Coefficients(g.newCoefficients),
                                     g.oldIntercept, g.newIntercept}));
    }
    if (plan.grains.isEmpty())
        lines.append(QStringLiteral("粮种校准无变化"));
    return lines;
}

// The plan is not needed, because the single staging folder holds whatever was prepared last.
void DiscardRestore(const RestorePlan &)
{
    // Once the marker is written the staged files belong to the swap.
    if (!Exists(MarkerPath()))
        RemoveStaging();
}

void CommitRestore(const RestorePlan &plan, const QDateTime &now)
{
    if (Exists(MarkerPath()))
        throw AppError(QStringLiteral("恢复：上次恢复尚未完成，请重新启动程序."));
    const QString staging = StagingDir() + u'/';
    Marker m;
    // An optional part that was not staged gets no swap. Parts without a live store are left to
    // the results step, or vanish with the staging folder when that step is not due.
    for (const PartKind &k : kPartKinds)
        if (k.store && QFileInfo(staging + QLatin1String(k.part)).isFile())
            m.swaps.append({kStagingName + u'/' + QLatin1String(k.part), RelativeStorePath(k.store)});
    // Tested before the marker is written, so a staging folder that has gone missing stops the
    // commit with the live stores untouched.
    for (const PartKind &k : kPartKinds)
        if (k.required && k.store && !QFileInfo(staging + QLatin1String(k.part)).isFile())
            throw AppError(QStringLiteral("恢复：暂存的备份文件已不在，请重新选择备份文件."));
    m.suffix = FreeSuffix(m.swaps, now);
    m.results = plan.restoresResults;
    m.panel = plan.panel;
    m.file = QFileInfo(plan.file).fileName();
    // The point of no return: a failure after this leaves the marker in place, and the next start
    // completes the swap.
    WriteMarker(m);
    Step(0);
    RunSwap(m);
    CreateMissingStores();
}

// The time is not used: the suffix for the files set aside comes from the marker, as the
// interrupted run chose it.
InterruptedRestore FinishInterruptedRestore(const QDateTime &)
{
    // A marker being written when the restore was killed never took effect.
    QFile::remove(MarkerPath() + QStringLiteral(".part"));
    if (Exists(MarkerPath())) {
        // If this throws before the marker is deleted, the following start finds it and tries
        // again.
        RunSwap(ReadMarker());
        LogError(QStringLiteral("系统：上次恢复被中断，已完成恢复。"));
        return InterruptedRestore::Finished;
    }
    // Without a marker no live file has been moved yet, so dropping the staged files loses nothing
    // of the panel's.
    if (Exists(StagingDir())) {
        RemoveStaging();
        LogInfo(QStringLiteral("系统：上次恢复未确认即中断，已丢弃，数据未变。"));
        return InterruptedRestore::Dropped;
    }
    return InterruptedRestore::None;
}

void SetRestoreStepHookForTest(std::function<void(int step)> hook) { gStepHook = std::move(hook); }
