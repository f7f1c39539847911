// The backup file: written while automatic results go on being stored, its
// manifest first and matching every part, each part a sound database
// without the broker password, the unsent outbox or the password file; and
// every failure leaving neither the final file nor the part file behind.
#include "AppError.h"
#include "AutoResults.h"
#include "Backup.h"
#include "BackupManifest.h"
#include "KeyValueStore.h"
#include "LabPairs.h"
#include "MqttSettings.h"
#include "StoreFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Entries = QList<std::pair<QString, QByteArray>>;

// The same constant is stored in SetUp and searched for in the raw archive, so the search looks
// for exactly the text the panel holds.
constexpr char kBrokerPassword[] = "Geheim-Broker-7781";

// The entries of a tar file in their order.
Entries ReadArchive(const QString &path)
{
    Entries entries;
    archive *a = archive_read_new();
    // Only tar is enabled, so a backup in another container format fails at the open or at the
    // first header.
    archive_read_support_format_tar(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK) {
        ADD_FAILURE() << archive_error_string(a);
        archive_read_free(a);
        return entries;
    }
    archive_entry *e = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        // The buffer takes its size from the entry's header, and the read below has to fill it
        // completely, so a truncated entry fails the test instead of passing as zero bytes.
        QByteArray bytes(static_cast<qsizetype>(archive_entry_size(e)), '\0');
        EXPECT_EQ(archive_read_data(a, bytes.data(), static_cast<size_t>(bytes.size())), bytes.size());
        entries.append({QString::fromUtf8(archive_entry_pathname(e)), bytes});
    }
    // The loop ends on every code but ARCHIVE_OK, warnings included. Only a proper end of archive
    // is accepted, otherwise a damaged tail would look like a shorter list of entries.
    EXPECT_EQ(rc, ARCHIVE_EOF) << archive_error_string(a);
    archive_read_free(a);
    return entries;
}

QStringList Names(const Entries &entries)
{
    QStringList names;
    for (const auto &[name, bytes] : entries)
        names.append(name);
    return names;
}

// Fixture with every store filled enough to be worth a backup: a broker password and unsent outbox
// rows that must stay out, and lab pairs that must go in. The archives go to out_, while parts
// unpacked for inspection go to program_, so that listings of out_ show just what the backup left
// there.
class BackupWrite : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
        // Loaded first and then changed in two fields, so that the other broker settings keep the
        // values of the newly made store.
        MqttConfig broker = LoadMqttConfig();
        broker.host = QStringLiteral("127.0.0.1");
        broker.password = QLatin1String(kBrokerPassword);
        SaveMqttConfig(broker);
        // Lab values 12.1, 12.2 and 12.3. The divisor 10.0 matters: with an integer 10 the
        // quotient would be 0 and all three rows would hold 12.
        for (int rid = 1; rid <= 3; ++rid) {
            LabPairRow p;
            p.resultId = rid;
            p.cod = 4;
            p.nam = QStringLiteral("小麦");
            p.lab = 12 + rid / 10.0;
            p.sample = QStringLiteral("S-%1").arg(rid);
            StoreLabPair(p);
        }
        Exec(Db("data"),
             "INSERT INTO outbox (created, payload) VALUES (1, 'unsent-payload-1'), (2, 'unsent-payload-2');");
        // The closing slash is needed because file names are appended to out_ directly.
        out_ = program_ + QStringLiteral("out/");
        ASSERT_TRUE(QDir().mkpath(out_));
    }
    void TearDown() override
    {
        // The write replacement outlives a single backup call, so it is taken out here or the next
        // test in the process would write through it.
        SetBackupWriteForTest(nullptr);
        StoreTest::TearDown();
    }

    BackupRequest Request(bool withResults = false) const
    {
        BackupRequest r;
        r.folder = out_;
        r.panel = QStringLiteral("1号机");
        r.withResults = withResults;
        return r;
    }
    // Every entry but the manifest is named, sized and hashed by it, in order.
    static BackupManifest CheckManifest(const Entries &entries)
    {
        EXPECT_FALSE(entries.isEmpty());
        // EXPECT does not end the function, so this return keeps entries[0] from being read in an
        // empty list.
        if (entries.isEmpty())
            return {};
        EXPECT_EQ(entries[0].first, QLatin1String(kManifestEntry));
        const std::optional<BackupManifest> m = ParseManifest(entries[0].second);
        EXPECT_TRUE(m.has_value());
        if (!m)
            return {};
        EXPECT_EQ(m->parts.size(), entries.size() - 1);
        // Both bounds are checked because a wrong count has only been reported above, not stopped.
        // Part i belongs to entry i + 1, as entry 0 is the manifest itself.
        for (qsizetype i = 0; i < m->parts.size() && i + 1 < entries.size(); ++i) {
            SCOPED_TRACE(m->parts[i].name.toStdString());
            EXPECT_EQ(m->parts[i].name, entries[i + 1].first);
            EXPECT_EQ(m->parts[i].bytes, entries[i + 1].second.size());
            EXPECT_EQ(m->parts[i].sha256, Sha256Hex(entries[i + 1].second));
        }
        return *m;
    }
    // A part put in a file of its own.
    QString PartFile(const Entries &entries, const char *name) const
    {
        // The slash in a part name would need a subfolder, so "config/mqtt.db" becomes
        // "part-config-mqtt.db" in program_.
        const QString path = program_ + QStringLiteral("part-") + QString::fromLatin1(name).replace(u'/', u'-');
        for (const auto &[entry, bytes] : entries)
            if (entry == QLatin1String(name)) {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(bytes);
                // Leaving the scope closes f and flushes it, so the caller can open the path with
                // SQLite at once.
                return path;
            }
        ADD_FAILURE() << "no part " << name;
        return path;
    }
    // Hidden ones included: a part file left over would show here.
    QStringList Folder(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    QStringList WorkFolders() const
    {
        // The names begin with a dot, so without the Hidden filter the list would be empty even
        // with folders left behind.
        return QDir(program_).entryList({QStringLiteral(".backup-*")}, QDir::AllEntries | QDir::Hidden);
    }

    // A fixed local time makes the file name predictable: it gives 20240305-090000.
    const QDateTime now_{QDate(2024, 3, 5), QTime(9, 0, 0), Qt::LocalTime};
    QString out_;
};

TEST_F(BackupWrite, TakenWhileResultsAreStoredItIsConsistentAndHoldsNoSecret)
{
    // The same number stands as a literal in the SQL below; change both together, as the row
    // counts at the end are measured against it.
    constexpr int kRows = 40000; // several steps of the copy
    Exec(Db("data"), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                     "INSERT INTO autodata (tim, cod, nam, raw, mois, temp, water, fault, cal) "
                     "SELECT 1700000000 + i, 4, '小麦', 1286, 12.86, 20.5, 55.0, 0, 0 FROM n;");
    // A writer far busier than automatic mode, with a connection of its own:
    // a copy that took a new snapshot after each write would never end.
    std::atomic<bool> stop{false};
    // Each insert commits by itself, so this is the number of rows added to the file so far.
    std::atomic<int> written{0};
    std::thread writer([&] {
        sqlite3 *db = nullptr;
        sqlite3_stmt *st = nullptr;
        sqlite3_open_v2(Db("data").toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // Without waiting for the disk at each commit the writer gets in far more changes during
        // the copy.
        sqlite3_exec(db, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(db, 1000);
        sqlite3_prepare_v2(db, "INSERT INTO autodata (tim, cod, mois) VALUES (1800000000, 4, 13.5);", -1, &st, nullptr);
        // The writer ends by itself after 20 seconds, twice the time allowed to the backup, so a
        // backup that merely outlasted the writer still fails the limit below.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < end) {
            // A step that finds the database locked is not counted; the reset makes the statement
            // ready for another try.
            if (sqlite3_step(st) == SQLITE_DONE)
                ++written;
            sqlite3_reset(st);
        }
        // The statement goes first, since sqlite3_close refuses a connection that still has one.
        sqlite3_finalize(st);
        sqlite3_close(db);
    });
    // The backup starts only once a row has been added, so writing is under way and the copy must
    // hold more than kRows rows.
    while (written == 0)
        std::this_thread::yield();
    std::vector<std::pair<int, qint64>> reports; // percent, ms since start
    QElapsedTimer clock;
    clock.start();
    BackupOutcome outcome;
    // EXPECT and not ASSERT: leaving the test here would destroy a thread not yet joined, which
    // ends the whole process.
    EXPECT_NO_THROW(outcome =
                        WriteBackup(Request(true), now_, [&](int p) { reports.emplace_back(p, clock.elapsed()); }));
    const qint64 took = clock.elapsed();
    // Read before the writer is stopped, so that rows added afterwards do not loosen the upper
    // limit on the copy.
    const int duringBackup = written;
    stop = true;
    writer.join();
    EXPECT_LT(took, 10000); // ended while the writer went on

    const QString name = QStringLiteral("1号机-备份-20240305-090000.tar");
    EXPECT_EQ(outcome.path, out_ + name);
    EXPECT_EQ(outcome.bytes, QFileInfo(outcome.path).size());
    const Entries entries = ReadArchive(outcome.path);
    // The outcome lists the manifest among its parts, so the two lists can be compared whole.
    EXPECT_EQ(Names(entries), outcome.parts);
    EXPECT_EQ(outcome.parts, (QStringList{"manifest.json", "config/config.db", "config/conn.db", "config/grain.db",
                                          "config/weight.db", "config/mqtt.db", "data/labpair.db", "data/results.db"}));
    const BackupManifest m = CheckManifest(entries);
    EXPECT_EQ(m.panel, QStringLiteral("1号机"));
    EXPECT_EQ(m.layout, kStoreLayoutVersion);
    EXPECT_FALSE(m.program.isEmpty());
    EXPECT_EQ(m.created, now_);
    EXPECT_TRUE(m.results);

    for (const auto &[part, bytes] : entries) {
        if (part == QLatin1String(kManifestEntry))
            continue;
        SCOPED_TRACE(part.toStdString());
        // A single file in rollback mode (bytes 18 and 19 of the header).
        EXPECT_EQ(bytes.mid(18, 2), QByteArray("\x01\x01", 2));
        // SQLite answers a single row "ok" for a sound file and a list of faults otherwise. The
        // part is opened from its own file, without any side file beside it.
        EXPECT_EQ(Query(PartFile(entries, part.toLatin1().constData()), "PRAGMA integrity_check;"), QStringList{"ok"});
    }
    QFile whole(outcome.path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray all = whole.readAll();
    // The raw bytes of the whole archive are searched, not the tables. A value deleted by SQL but
    // still lying in a free page of a copy would be found here.
    EXPECT_FALSE(all.contains(kBrokerPassword));
    EXPECT_FALSE(all.contains("unsent-payload"));
    EXPECT_EQ(LoadMqttConfig().password, QLatin1String(kBrokerPassword)); // the panel keeps its own
    // The password row is still there with an empty value, and its neighbour Host is untouched.
    EXPECT_EQ(
        Query(PartFile(entries, kMqttPart), "SELECT val FROM mqtt WHERE nam IN ('Host', 'Password') ORDER BY id;"),
        (QStringList{"127.0.0.1", ""}));

    const QString results = PartFile(entries, kResultsPart);
    // The table itself stays in the copy, only empty, while the panel's own outbox keeps both
    // rows.
    EXPECT_EQ(Query(results, "SELECT count(*) FROM outbox;"), QStringList{"0"});
    EXPECT_EQ(Query(Db("data"), "SELECT count(*) FROM outbox;"), QStringList{"2"});
    // One moment of the file: every stored row up to some point, none after.
    const QStringList counted = Query(results, "SELECT count(*) || '|' || max(id) FROM autodata;");
    ASSERT_EQ(counted.size(), 1);
    const QStringList countAndMax = counted[0].split(u'|');
    // With ids counted from 1 without gaps, the count equals the highest id, as in "40123|40123".
    // A row missing from the middle would make the count the smaller one.
    EXPECT_EQ(countAndMax[0], countAndMax[1]);
    EXPECT_GT(countAndMax[0].toInt(), kRows);
    EXPECT_LE(countAndMax[0].toInt(), kRows + duringBackup);
    const char *pairs = "SELECT src, rid, cod, nam, lab, sample FROM labpair ORDER BY id;";
    EXPECT_EQ(Query(PartFile(entries, kLabPairsPart), pairs), Query(Db("data"), pairs));
    // Guards the comparison above, which two empty results would also pass.
    EXPECT_EQ(Query(PartFile(entries, kLabPairsPart), pairs).size(), 3);

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, 100);
    for (size_t i = 1; i < reports.size(); ++i) {
        // Strictly rising, so the same percentage is not reported twice.
        EXPECT_GT(reports[i].first, reports[i - 1].first);
        if (i + 1 < reports.size()) { // the last one comes when done
            EXPECT_GE(reports[i].second - reports[i - 1].second, 45);
        }
    }
    // Every gap but the last is at least 45 ms, so n reports need (n - 2) * 45 ms. A backup of 450
    // ms may give at most 450 / 45 + 2 = 12.
    EXPECT_LE(static_cast<qint64>(reports.size()), took / 45 + 2);

    EXPECT_EQ(Folder(out_), QStringList{name});
    EXPECT_TRUE(WorkFolders().isEmpty());
    EXPECT_TRUE(LogLines().contains(
        QStringLiteral("[info ]系统：备份完成--[%1]，%2字节.").arg(outcome.path).arg(outcome.bytes)))
        << LogLines().join(u'\n').toStdString();
}

// Short writes and interrupted calls, as a slow stick gives them.
ssize_t Dribble(int fd, const void *data, size_t size)
{
    static int calls = 0;
    // Every third call writes nothing and reports an interruption; the others take at most 1000
    // bytes. For the first 2500 bytes the calls give 1000, 1000, EINTR and 500, so the caller must
    // go on from the count returned and repeat an interrupted call.
    if (++calls % 3 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 1000));
}

TEST_F(BackupWrite, OnlyTheStoresThereAreNamesNumberedAndNeverReplaced)
{
    // A store that is absent is left out of the archive and its manifest, and the backup still
    // succeeds.
    ASSERT_TRUE(QFile::remove(Db("mqtt")));
    SetBackupWriteForTest(Dribble);
    const QString stem = out_ + QStringLiteral("1号机-备份-20240305-090000");
    // All three runs use the same time and therefore want the same name; the later ones must take
    // a number instead of replacing the first.
    for (const QString &expected :
         {stem + QStringLiteral(".tar"), stem + QStringLiteral("-2.tar"), stem + QStringLiteral("-3.tar")}) {
        const BackupOutcome o = WriteBackup(Request(), now_);
        EXPECT_EQ(o.path, expected);
        const Entries entries = ReadArchive(o.path);
        EXPECT_EQ(Names(entries), (QStringList{"manifest.json", "config/config.db", "config/conn.db", "config/grain.db",
                                               "config/weight.db", "data/labpair.db"}));
        EXPECT_FALSE(CheckManifest(entries).results);
    }
    BackupRequest exact = Request();
    exact.file = out_ + QStringLiteral("nightly.tar");
    EXPECT_EQ(WriteBackup(exact, now_).path, exact.file);
    // Three numbered files and the one with an exact name; a part file left over would make it
    // more.
    EXPECT_EQ(Folder(out_).size(), 4);

    const struct {
        const char *panel;
        const char *name;
    } names[] = {
        {"1号机", "1号机-备份-20240305-090000.tar"},  {"../etc/x", "_etc_x-备份-20240305-090000.tar"},
        {"a\\b\tc", "a_bc-备份-20240305-090000.tar"}, {"", "未命名-备份-20240305-090000.tar"},
        {" . ", " . -备份-20240305-090000.tar"},      {"..", "未命名-备份-20240305-090000.tar"},
    };
    for (const auto &n : names)
        EXPECT_EQ(BackupFileName(QString::fromUtf8(n.panel), now_), QString::fromUtf8(n.name)) << n.panel;
}

int gWriteCalls = 0;
int gWriteErrno = 0;
// Half the first block goes out, then the device fails.
ssize_t FailingWrite(int fd, const void *data, size_t size)
{
    // The first call succeeds in part, so the failure meets a part file that already has bytes in
    // it. Later calls all fail, so trying again does not help.
    if (++gWriteCalls > 1) {
        errno = gWriteErrno;
        return -1;
    }
    return ::write(fd, data, size / 2);
}

TEST_F(BackupWrite, AFailureLeavesNeitherTheFileNorItsPart)
{
    const QString plain = program_ + QStringLiteral("plain");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a folder");
    }
    const QString target = program_ + QStringLiteral("target");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // The name the backup will choose, as each case starts with an empty folder and needs no
    // number.
    const QString first = out_ + BackupFileName(QStringLiteral("1号机"), now_);
    const struct {
        const char *what;
        int writeErrno; // through the seam; 0: none
        std::function<void(BackupRequest &)> setUp;
        QString text;
    } cases[] = {
        {"full disk", ENOSPC, {}, QStringLiteral("备份失败：磁盘空间不足")},
        {"pulled stick", EIO, {}, QStringLiteral("备份失败：写入[%1]出错：Input/output error").arg(first)},
        {"folder under a file", 0, [&](BackupRequest &r) { r.folder = plain + QStringLiteral("/sub"); },
         QStringLiteral("备份失败：无法写入文件夹[%1/sub]：Not a directory").arg(plain)},
        {"exact file exists", 0,
         [&](BackupRequest &r) {
             r.file = out_ + QStringLiteral("taken.tar");
             QFile f(r.file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         QStringLiteral("备份失败：文件[%1taken.tar]已存在").arg(out_)},
        {"link at the part name", 0,
         [&](BackupRequest &) {
             // The part file's name is the final name with a dot before and ".part" after. A link
             // waiting there must be refused, not followed, or the backup would overwrite the
             // link's target.
             ASSERT_TRUE(QFile::link(target, out_ + u'.' + QFileInfo(first).fileName() + QStringLiteral(".part")));
         },
         QStringLiteral("备份失败：无法写入文件夹[%1]：File exists").arg(QDir(out_).absolutePath())},
        {"unreadable store", 0,
         [&](BackupRequest &) {
             // The store is not put back afterwards, so this case has to stay last: the ones
             // before it need a readable grain.db.
             QFile f(Db("grain"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QByteArray(4096, 'x'));
         },
         QStringLiteral("备份失败：读取[config/grain.db]出错：file is not a database")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(out_).removeRecursively() && QDir().mkpath(out_));
        BackupRequest request = Request(true);
        if (c.setUp)
            c.setUp(request);
        // Taken after the case's own setup, so that a file or link placed there counts as
        // belonging and must survive the failure.
        const QStringList before = Folder(out_);
        gWriteCalls = 0;
        gWriteErrno = c.writeErrno;
        SetBackupWriteForTest(c.writeErrno ? FailingWrite : nullptr);
        try {
            WriteBackup(request, now_);
            ADD_FAILURE() << "no error";
        } catch (const AppError &e) {
            EXPECT_EQ(e.message().toStdString(), c.text.toStdString());
        }
        EXPECT_EQ(Folder(out_), before);
        EXPECT_TRUE(WorkFolders().isEmpty());
        EXPECT_TRUE(LogLines().contains(QStringLiteral("[error]") + c.text)) << LogLines().join(u'\n').toStdString();
    }
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The link case must not have written through to its target.
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
}

// The settings files stay in rollback mode: a backup's copy of one holds a
// read lock for a moment, which a writer of the program waits out.
TEST_F(BackupWrite, AWriterWaitsOutAShortReadLock)
{
    sqlite3 *reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Db("conn").toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // BEGIN alone takes no lock; the SELECT takes the read lock and the open transaction keeps it
    // until COMMIT.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM conn;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    });
    // The commit cannot finish while the reader holds its lock, so this call passes only if it
    // waits about 60 ms instead of failing at once.
    EXPECT_NO_THROW(UpdateSetting(QStringLiteral("conn"), QStringLiteral("Ip"), QStringLiteral("127.0.0.9")));
    // Joined before the close, because the thread still uses the reader's connection.
    release.join();
    sqlite3_close(reader);
    EXPECT_EQ(ReadSettings(QStringLiteral("conn")).value(QStringLiteral("Ip")), QStringLiteral("127.0.0.9"));
}

} // namespace
