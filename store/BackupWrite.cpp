#include "Backup.h"

#include "AppError.h"
#include "BackupManifest.h"
#include "LabPairs.h"
#include "SafeOpen.h"
#include "SqliteDb.h"
#include "StorePaths.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::atomic<BackupWriteFn> gWrite{nullptr};

// Pages copied per step of the online backup (1 MiB of 4 KiB pages): the
// unit of its progress; the read transaction stays open across the steps.
constexpr int kPagesPerStep = 256;
// Bytes read from a part per call while hashing it and writing it out.
constexpr qsizetype kChunkBytes = 256 * 1024;
// The archive goes out in blocks of this size (tar only asks for a multiple
// of 512), the last one not padded.
constexpr int kArchiveBlockBytes = 64 * 1024;
// At most about 20 progress reports a second.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

const QString kDiskFull = QStringLiteral("备份失败：磁盘空间不足");

QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

[[noreturn]] void Fail(const QString &text) { throw AppError(text); }

[[noreturn]] void WriteFailure(const QString &path, int e)
{
    if (e == ENOSPC || e == EDQUOT)
        Fail(kDiskFull);
    Fail(FormatText(QStringLiteral("备份失败：写入[%s]出错：%s"), {path, ErrnoText(e)}));
}

[[noreturn]] void FolderFailure(const QString &folder, int e)
{
    if (e == ENOSPC || e == EDQUOT)
        Fail(kDiskFull);
    Fail(FormatText(QStringLiteral("备份失败：无法写入文件夹[%s]：%s"), {folder, ErrnoText(e)}));
}

[[noreturn]] void ReadFailure(const QString &file, const QString &message)
{
    Fail(FormatText(QStringLiteral("备份失败：读取[%s]出错：%s"), {file, message}));
}

// Shares done of bytes copied from the stores and written to the archive.
class Progress {
public:
    explicit Progress(const BackupProgress &report)
        : report_(report)
    {}
    void setTotal(qint64 total) { total_ = std::max<qint64>(total, 1); }
    qint64 done() const { return done_; }
    void add(qint64 bytes)
    {
        done_ += bytes;
        report(static_cast<int>(std::min<qint64>(99, done_ * 100 / total_)), false);
    }
    void finish() { report(100, true); }

private:
    void report(int percent, bool last)
    {
        // The estimate is corrected once the parts are made: the share shown
        // never goes back.
        if (!report_ || percent <= reported_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!last && reported_ >= 0 && now - at_ < kProgressInterval)
            return;
        reported_ = percent;
        at_ = now;
        report_(percent);
    }

    const BackupProgress &report_;
    qint64 done_ = 0;
    qint64 total_ = 1;
    int reported_ = -1;
    std::chrono::steady_clock::time_point at_;
};

// One SQLite connection, closed on every path. Every failure names the file
// as the operator should read it: a store read, or a copy written.
class Connection {
public:
    enum class Role { Store, Copy };
    Connection(const QString &path, const QString &shown, Role role)
        : shown_(shown),
          role_(role)
    {
        const int flags = role == Role::Store ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
        sqlite3_busy_timeout(db_, kSqliteBusyTimeoutMs);
    }
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return db_; }
    void exec(const char *sql)
    {
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }
    bool hasTable(const char *name)
    {
        sqlite3_stmt *st = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;");
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc);
        return rc == SQLITE_ROW;
    }
    QStringList columns(const char *table)
    {
        sqlite3_stmt *st = prepare("SELECT name FROM pragma_table_info(?1);");
        sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
        QStringList names;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            names.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            fail(rc);
        return names;
    }
    // The first column of the first row of a query without values.
    qint64 number(const char *sql)
    {
        sqlite3_stmt *st = prepare(sql);
        const int rc = sqlite3_step(st);
        const qint64 n = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc);
        return n;
    }
    // Finalized by the caller (sqlite3_finalize).
    sqlite3_stmt *prepare(const QByteArray &sql)
    {
        sqlite3_stmt *st = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &st, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
        return st;
    }
    [[noreturn]] void fail(int rc) const
    {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (role_ == Role::Store)
            ReadFailure(shown_, message);
        if ((rc & 0xff) == SQLITE_FULL)
            Fail(kDiskFull);
        Fail(FormatText(QStringLiteral("备份失败：写入[%s]出错：%s"), {shown_, message}));
    }

private:
    sqlite3 *db_ = nullptr;
    QString shown_;
    Role role_;
};

// The whole store in one read transaction, in steps so progress can be
// shown. In WAL mode the snapshot stays fixed while the program goes on
// writing, so the copy never restarts and no writer waits for it; a file in
// rollback mode keeps its writers waiting (at most the busy time-out) until
// the copy ends, which for the small settings files takes milliseconds.
void CopyStore(Connection &store, Connection &copy, const QString &shown, Progress &progress)
{
    // The read transaction starts with the first read of a table (not with
    // BEGIN, nor with a pragma) and lasts to COMMIT; without it each step
    // would take a snapshot of its own and start over after every write.
    store.exec("BEGIN;");
    store.exec("SELECT count(*) FROM sqlite_master;");
    const qint64 pageBytes = store.number("PRAGMA page_size;");
    sqlite3_backup *b = sqlite3_backup_init(copy.handle(), "main", store.handle(), "main");
    if (!b)
        copy.fail(sqlite3_errcode(copy.handle()));
    qint64 reported = 0;
    int rc;
    do {
        rc = sqlite3_backup_step(b, kPagesPerStep);
        const qint64 copied = qint64{sqlite3_backup_pagecount(b) - sqlite3_backup_remaining(b)} * pageBytes;
        progress.add(copied - reported);
        reported = copied;
    } while (rc == SQLITE_OK);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        // Writing the copy failed, or reading the store did.
        if ((rc & 0xff) == SQLITE_FULL || (rc & 0xff) == SQLITE_READONLY || (rc & 0xff) == SQLITE_CANTOPEN)
            copy.fail(rc);
        ReadFailure(shown, QString::fromUtf8(sqlite3_errstr(rc)));
    }
    store.exec("COMMIT;");
}

// A copy is one self-contained file, whatever mode its store was in.
void SingleFile(Connection &copy) { copy.exec("PRAGMA journal_mode = DELETE;"); }

// The broker password is emptied in the copy, and its old bytes must not
// survive in a free page or a page the vacuum leaves behind.
void DropPassword(Connection &copy)
{
    copy.exec("PRAGMA secure_delete = ON;");
    if (copy.hasTable("mqtt"))
        copy.exec("UPDATE [mqtt] SET [val] = '' WHERE [nam] = 'Password';");
    copy.exec("VACUUM;");
}

// The unsent messages stay on this panel; their bytes are zeroed, not just
// unlinked, so the archive does not carry them in free pages.
void DropOutbox(Connection &copy)
{
    copy.exec("PRAGMA secure_delete = ON;");
    if (copy.hasTable("outbox"))
        copy.exec("DELETE FROM [outbox];");
}

// The reference pairs alone, in a file of their own, read in one
// transaction: the columns both tables have (a store of an earlier version
// may lack the newer ones).
void CopyLabPairs(Connection &store, Connection &copy)
{
    for (const QString &statement : LabPairsSchema())
        copy.exec(statement.toUtf8().constData());
    store.exec("BEGIN;");
    if (store.hasTable("labpair")) {
        const QStringList have = copy.columns("labpair");
        QStringList names;
        for (const QString &c : store.columns("labpair"))
            if (have.contains(c, Qt::CaseInsensitive))
                names.append(u'[' + c + u']');
        const QString list = names.join(QStringLiteral(", "));
        const QString marks = QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "));
        sqlite3_stmt *read =
            store.prepare(QStringLiteral("SELECT %1 FROM [labpair] ORDER BY [id];").arg(list).toUtf8());
        sqlite3_stmt *write = nullptr;
        int rc = SQLITE_OK;
        try {
            write = copy.prepare(QStringLiteral("INSERT INTO [labpair] (%1) VALUES (%2);").arg(list, marks).toUtf8());
            copy.exec("BEGIN;");
            while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
                for (int i = 0; i < names.size(); ++i)
                    sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
                const int wrc = sqlite3_step(write);
                sqlite3_reset(write);
                if (wrc != SQLITE_DONE)
                    copy.fail(wrc);
            }
        } catch (...) {
            sqlite3_finalize(read);
            sqlite3_finalize(write);
            throw;
        }
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        if (rc != SQLITE_DONE)
            store.fail(rc);
        copy.exec("COMMIT;");
    }
    store.exec("COMMIT;");
}

enum class Made { Copy, WithoutPassword, LabPairs, WithoutOutbox };

struct PartSource {
    const char *part;
    const char *table; // the store's file (StorePath)
    Made made;
    bool results = false; // only with the results
};

// In the archive's order.
const PartSource kPartSources[] = {
    {kConfigPart, "config", Made::Copy},
    {kConnPart, "conn", Made::Copy},
    {kGrainPart, "grain", Made::Copy},
    {kWeightPart, "weight", Made::Copy},
    {kMqttPart, "mqtt", Made::WithoutPassword},
    {kLabPairsPart, "data", Made::LabPairs},
    {kResultsPart, "data", Made::WithoutOutbox, true},
};

// Where the store lies, as the operator reads it: "config/grain.db".
QString ShownStore(const char *table)
{
    const QString path = StorePath(QLatin1String(table));
    const QFileInfo info(path);
    return info.dir().dirName() + u'/' + info.fileName();
}

void MakePart(const PartSource &source, const QString &path, Progress &progress)
{
    const QString shown = ShownStore(source.table);
    Connection store(StorePath(QLatin1String(source.table)), shown, Connection::Role::Store);
    Connection copy(path, path, Connection::Role::Copy);
    // The copy is thrown away on any failure: no need to sync it.
    copy.exec("PRAGMA synchronous = OFF;");
    if (source.made == Made::LabPairs) {
        CopyLabPairs(store, copy);
        return;
    }
    CopyStore(store, copy, shown, progress);
    SingleFile(copy);
    if (source.made == Made::WithoutPassword)
        DropPassword(copy);
    else if (source.made == Made::WithoutOutbox)
        DropOutbox(copy);
}

// The size of a store with the log of WAL mode not yet written into it.
qint64 StoreBytes(const char *table)
{
    const QString path = StorePath(QLatin1String(table));
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// A private folder beside the stores (the same file system, so copying is
// cheap and nothing lands in a shared /tmp), named after this process. One
// left by a process that is gone is removed.
class WorkFolder {
public:
    WorkFolder()
    {
        const QString program = StoreFolder(QString());
        QDir dir(program.isEmpty() ? QStringLiteral(".") : program);
        const QString own = QStringLiteral(".backup-%1-").arg(::getpid());
        for (const QString &name : dir.entryList({QStringLiteral(".backup-*")}, QDir::Dirs | QDir::Hidden)) {
            const pid_t pid = name.section(u'-', 1, 1).toInt();
            if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
                QDir(dir.filePath(name)).removeRecursively();
        }
        static std::atomic<int> serial{0};
        path_ = dir.filePath(own + QString::number(++serial));
        QDir(path_).removeRecursively();
        // Only this account: the broker password lies here until the copy drops it.
        if (::mkdir(QFile::encodeName(path_).constData(), 0700) != 0)
            FolderFailure(dir.absolutePath(), errno);
        path_ += u'/';
    }
    ~WorkFolder() { QDir(path_).removeRecursively(); }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    QString file(const char *part) const { return path_ + QString::fromLatin1(part).replace(u'/', u'-'); }

private:
    QString path_;
};

// Hex SHA-256 and size of a file, read in chunks (results may be large).
BackupPart HashPart(const QString &name, const QString &path)
{
    const int fd = OpenRegular(path, OpenFor::Read);
    if (fd < 0)
        WriteFailure(path, errno);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(kChunkBytes);
    qint64 bytes = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            WriteFailure(path, e);
        }
        if (n == 0)
            break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
        bytes += n;
    }
    ::close(fd);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
    return {name, bytes, QString::fromLatin1(hex)};
}

// Written bytes are handed to the device in windows of this size as the
// archive grows, rather than all by the final sync: a slow stick shows real
// progress, and the page cache never holds the whole archive, which would
// make the final sync stall every other writer of the disk.
constexpr off_t kWriteBehindBytes = 8 * 1024 * 1024;

// The archive's descriptor and the first write error met.
struct Sink {
    int fd = -1;
    int error = 0;
    off_t written = 0;
    off_t flushed = 0; // bytes before this went to the device
};

// Starts the window just filled on its way and waits for the one before,
// then drops it from the cache: only a failing device makes this fail.
bool WriteBehind(Sink &sink)
{
    if (sink.written - sink.flushed < kWriteBehindBytes)
        return true;
    const off_t start = sink.flushed, length = sink.written - sink.flushed;
    if (::sync_file_range(sink.fd, start, length, SYNC_FILE_RANGE_WRITE) != 0 && errno != ESPIPE && errno != EINVAL &&
        errno != ENOSYS)
        return false;
    if (start > 0) {
        const off_t before = std::max<off_t>(0, start - kWriteBehindBytes);
        if (::sync_file_range(sink.fd, before, start - before,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
            errno != ESPIPE && errno != EINVAL && errno != ENOSYS)
            return false;
        ::posix_fadvise(sink.fd, before, start - before, POSIX_FADV_DONTNEED);
    }
    sink.flushed = sink.written;
    return true;
}

la_ssize_t WriteBlock(struct archive *a, void *context, const void *data, size_t size)
{
    auto *sink = static_cast<Sink *>(context);
    const BackupWriteFn write = gWrite.load();
    const char *p = static_cast<const char *>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = write ? write(sink->fd, p, left) : ::write(sink->fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sink->error = n == 0 ? EIO : errno;
            archive_set_error(a, sink->error, "%s", std::strerror(sink->error));
            return -1;
        }
        p += n;
        left -= static_cast<size_t>(n);
        sink->written += n;
    }
    if (!WriteBehind(*sink)) {
        sink->error = errno;
        archive_set_error(a, sink->error, "%s", std::strerror(sink->error));
        return -1;
    }
    return static_cast<la_ssize_t>(size);
}

// Writes the manifest and the parts as a tar stream to sink.
class TarWriter {
public:
    TarWriter(Sink &sink, const QString &shown, const QDateTime &now)
        : sink_(sink),
          shown_(shown),
          time_(now.toSecsSinceEpoch()),
          a_(archive_write_new())
    {
        if (!a_)
            WriteFailure(shown_, ENOMEM);
        check(archive_write_set_format_pax_restricted(a_));
        check(archive_write_add_filter_none(a_));
        check(archive_write_set_bytes_per_block(a_, kArchiveBlockBytes));
        check(archive_write_set_bytes_in_last_block(a_, 1));
        check(archive_write_open(a_, &sink_, nullptr, WriteBlock, nullptr));
    }
    ~TarWriter() { archive_write_free(a_); }
    TarWriter(const TarWriter &) = delete;
    TarWriter &operator=(const TarWriter &) = delete;

    void add(const char *name, const QByteArray &bytes)
    {
        header(name, bytes.size());
        data(bytes.constData(), bytes.size());
    }
    void addFile(const QString &name, const QString &path, qint64 bytes, Progress &progress)
    {
        const int fd = OpenRegular(path, OpenFor::Read);
        if (fd < 0)
            WriteFailure(path, errno);
        try {
            header(name.toUtf8().constData(), bytes);
            std::vector<char> buffer(kChunkBytes);
            qint64 left = bytes;
            while (left > 0) {
                const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(std::min<qint64>(left, kChunkBytes)));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) // the part shrank since it was hashed
                    WriteFailure(path, n == 0 ? EIO : errno);
                data(buffer.data(), n);
                left -= n;
                progress.add(n);
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
    void close() { check(archive_write_close(a_)); }

private:
    void header(const char *name, qint64 bytes)
    {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        archive_entry_set_size(e, bytes);
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0640);
        archive_entry_set_mtime(e, time_, 0);
        const int rc = archive_write_header(a_, e);
        archive_entry_free(e);
        check(rc);
    }
    void data(const char *p, qint64 size)
    {
        if (archive_write_data(a_, p, static_cast<size_t>(size)) != size)
            check(ARCHIVE_FATAL);
    }
    void check(int rc)
    {
        if (rc == ARCHIVE_OK)
            return;
        if (sink_.error)
            WriteFailure(shown_, sink_.error);
        Fail(FormatText(QStringLiteral("备份失败：写入[%s]出错：%s"),
                        {shown_, QString::fromLocal8Bit(archive_error_string(a_))}));
    }

    Sink &sink_;
    QString shown_;
    qint64 time_;
    archive *a_;
};

// Gives the synced part file a name that is not taken, never replacing a
// file or a link: 0, or errno (EEXIST when the name is taken).
int PlaceFile(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without it (some FUSE mounts): a new hard link never
    // replaces either.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

void SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Some file systems cannot sync a folder (EINVAL); a failing device can.
    const bool failed = ::fsync(fd) != 0 && errno == EIO;
    ::close(fd);
    if (failed)
        WriteFailure(folder, EIO);
}

// The output file: a hidden part file until it is complete and synced.
class Output {
public:
    explicit Output(const BackupRequest &request, const QDateTime &now)
        : exact_(!request.file.isEmpty())
    {
        if (exact_) {
            const QFileInfo info(request.file);
            folder_ = info.absolutePath();
            name_ = info.fileName();
        } else {
            folder_ = QDir(request.folder).absolutePath();
            name_ = BackupFileName(request.panel, now);
        }
        shown_ = QDir(folder_).filePath(name_);
        struct stat st {};
        if (exact_ && ::lstat(QFile::encodeName(shown_).constData(), &st) == 0)
            Fail(FormatText(QStringLiteral("备份失败：文件[%s]已存在"), {shown_}));
        part_ = QDir(folder_).filePath(u'.' + name_ + QStringLiteral(".part"));
        sink_.fd = OpenRegular(part_, OpenFor::CreateNew);
        if (sink_.fd < 0)
            FolderFailure(folder_, errno);
    }
    ~Output()
    {
        if (sink_.fd >= 0)
            ::close(sink_.fd);
        if (!placed_)
            ::unlink(QFile::encodeName(part_).constData());
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    Sink &sink() { return sink_; }
    const QString &shown() const { return shown_; }

    // Syncs and closes the part file and gives it its name; the path.
    QString place()
    {
        if (::fsync(sink_.fd) != 0)
            WriteFailure(shown_, errno);
        const int fd = std::exchange(sink_.fd, -1);
        if (::close(fd) != 0 && errno != EINTR)
            WriteFailure(shown_, errno);
        const qsizetype dot = name_.lastIndexOf(u'.');
        const QString stem = dot > 0 ? name_.left(dot) : name_;
        const QString ext = dot > 0 ? name_.mid(dot) : QString();
        QString name = name_;
        for (int n = 2;; ++n) {
            const QString path = QDir(folder_).filePath(name);
            const int e = PlaceFile(QFile::encodeName(part_), QFile::encodeName(path));
            if (e == 0) {
                placed_ = true;
                try {
                    SyncFolder(folder_);
                } catch (...) {
                    ::unlink(QFile::encodeName(path).constData());
                    throw;
                }
                return path;
            }
            if (e != EEXIST)
                WriteFailure(shown_, e);
            if (exact_)
                Fail(FormatText(QStringLiteral("备份失败：文件[%s]已存在"), {shown_}));
            name = stem + u'-' + QString::number(n) + ext;
        }
    }

private:
    bool exact_;
    QString folder_, name_, shown_, part_;
    Sink sink_;
    bool placed_ = false;
};

BackupOutcome Write(const BackupRequest &request, const QDateTime &now, const BackupProgress &report)
{
    if (sodium_init() < 0)
        Fail(QStringLiteral("备份失败：libsodium 无法初始化"));
    Output output(request, now);
    WorkFolder work;
    Progress progress(report);

    std::vector<const PartSource *> sources;
    qint64 storeBytes = 0;
    for (const PartSource &s : kPartSources) {
        if ((s.results && !request.withResults) || !StoreExists(QLatin1String(s.table)))
            continue;
        sources.push_back(&s);
        if (s.made != Made::LabPairs)
            storeBytes += StoreBytes(s.table);
    }
    // Copying, then writing about as much again.
    progress.setTotal(2 * storeBytes);

    BackupManifest manifest;
    manifest.panel = request.panel;
    manifest.program = QStringLiteral(HUMITRO_VERSION);
    manifest.layout = kStoreLayoutVersion;
    manifest.created = now;
    manifest.results = false;
    for (const PartSource *s : sources) {
        const QString path = work.file(s->part);
        MakePart(*s, path, progress);
        manifest.parts.append(HashPart(QLatin1String(s->part), path));
        manifest.results = manifest.results || s->results;
    }
    qint64 partBytes = 0;
    for (const BackupPart &p : manifest.parts)
        partBytes += p.bytes;
    progress.setTotal(progress.done() + partBytes);

    BackupOutcome outcome;
    {
        TarWriter tar(output.sink(), output.shown(), now);
        tar.add(kManifestEntry, ManifestBytes(manifest));
        outcome.parts.append(QLatin1String(kManifestEntry));
        for (int i = 0; i < manifest.parts.size(); ++i) {
            const BackupPart &p = manifest.parts[i];
            tar.addFile(p.name, work.file(sources[static_cast<size_t>(i)]->part), p.bytes, progress);
            outcome.parts.append(p.name);
        }
        tar.close();
    }
    outcome.path = output.place();
    outcome.bytes = QFileInfo(outcome.path).size();
    progress.finish();
    return outcome;
}

} // namespace

QString BackupFileName(const QString &panel, const QDateTime &now)
{
    return QStringLiteral("%1-备份-%2.tar")
        .arg(PanelFileNamePart(panel), now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

BackupOutcome WriteBackup(const BackupRequest &request, const QDateTime &now, const BackupProgress &progress)
{
    try {
        BackupOutcome outcome = Write(request, now, progress);
        LogInfo(FormatText(QStringLiteral("系统：备份完成--[%s]，%d字节."), {outcome.path, outcome.bytes}));
        return outcome;
    } catch (const AppError &e) {
        LogError(e.message());
        throw;
    } catch (const std::exception &e) {
        const QString text = FormatText(QStringLiteral("备份失败：%s"), {ErrorText(e)});
        LogError(text);
        throw AppError(text);
    }
}

void SetBackupWriteForTest(BackupWriteFn write) { gWrite = write; }
