// Restoring a backup file: checked and staged before anything live changes,
// refused whole when anything is wrong, and put in place so that a restore
// killed at any step leaves the old or the new stores, never a mix.
#include "AppError.h"
#include "Backup.h"
#include "BackupFixture.h"
#include "StoreFixture.h"

#include <QDirIterator>
#include <QMap>
#include <QRandomGenerator>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QDateTime kNow(QDate(2026, 12, 18), QTime(4, 30, 0));
const QDateTime kCreated(QDate(2026, 12, 17), QTime(21, 5, 9), Qt::OffsetFromUTC, 8 * 3600);

// The stores a restore swaps whole; each holds a row telling which set it is.
const char *const kSwapped[] = {"config", "conn", "grain", "weight", "mqtt"};

QMap<QString, QByteArray> FilesUnder(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(path.mid(folder.size()), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

QStringList Tables(const QString &path)
{
    return StoreTest::Query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
}

class BackupRestore : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(work_.isValid());
        source_ = work_.path() + QStringLiteral("/source/");
        MakeSource();
        InitStorePaths(program_);
        MakePanel("old");
    }
    void TearDown() override
    {
        SetRestoreStepHookForTest({});
        StoreTest::TearDown();
    }

    // The panel the backup was taken on: changed calibrations, a category of
    // its own, results and a pair, a broker password.
    void MakeSource()
    {
        InitStorePaths(source_);
        EnsureFolders();
        CreateMissingStores();
        MarkStores("new");
        Exec(Db("grain"), "UPDATE grain SET coef2 = '0.02', intercept = '1.5' WHERE cod = 2 AND flag = 1;"
                          "INSERT INTO grain (cod, no, nam, coef1, coef2, coef3, coef4, coef5, intercept, flag) "
                          "VALUES (9, '9', '高粱', '1', '2', '3', '4', '5', '-0.5', 1);"
                          "INSERT INTO calhist (tim, cod, nam, kind) VALUES ('2026-12-01 08:00:00', 2, '玉米', 1);");
        Exec(Db("data"), "INSERT INTO data (mod, is_auto, tim, cod, nam, info, mois, temp, water, cal) "
                         "VALUES (1, 0, 1000, 2, '玉米', 'S1', 14.2, 20.5, 40, 0);"
                         "INSERT INTO autodata (tim, cod, nam, raw, mois, temp, water, fault, cal) "
                         "VALUES (2000, 2, '玉米', 812, 13.9, 21, 41, 0, 1);"
                         "INSERT INTO labpair (src, rid, tim, cod, nam, mois, raw, temp, lab, sample, entered, cal) "
                         "VALUES (0, 1, 2000, 2, '玉米', 13.9, 812, 21, 14.1, 'L-7', 2100, 1);"
                         "INSERT INTO outbox (created, payload) VALUES (1, 'source outbox');");
        Exec(Db("mqtt"), "UPDATE mqtt SET val = 'source-secret' WHERE nam = 'Password';");
        // A copy of a store in WAL mode says so in its header.
        Exec(Db("grain"), "PRAGMA journal_mode = WAL;");
        parts_ = BackupPartsOfStores(true);
    }
    // A panel as the restore finds it: first-run stores, its own password,
    // an unsent message.
    void MakePanel(const char *mark)
    {
        EnsureFolders();
        CreateMissingStores();
        MarkStores(mark);
        Exec(Db("mqtt"), "UPDATE mqtt SET val = 'own-secret' WHERE nam = 'Password';");
        Exec(Db("data"), "INSERT INTO outbox (created, payload) VALUES (5, 'unsent');");
    }
    void MarkStores(const char *mark)
    {
        for (const char *table : kSwapped) {
            const QByteArray sql =
                QString::fromLatin1(table) == QLatin1String("grain")
                    ? QStringLiteral("INSERT INTO grain (cod, no, nam, flag) VALUES (0, '%1', 'Mark', 0);")
                          .arg(QLatin1String(mark))
                          .toUtf8()
                    : QStringLiteral("INSERT INTO [%1] (nam, val) VALUES ('Mark', '%2');")
                          .arg(QLatin1String(table), QLatin1String(mark))
                          .toUtf8();
            Exec(Db(table), sql.constData());
        }
    }
    // Which set each swapped store belongs to.
    QStringList Marks() const
    {
        QStringList marks;
        for (const char *table : kSwapped) {
            const QStringList rows = Query(Db(table), QString::fromLatin1(table) == QLatin1String("grain")
                                                          ? "SELECT no FROM grain WHERE nam = 'Mark';"
                                                          : QStringLiteral("SELECT val FROM [%1] WHERE nam = 'Mark';")
                                                                .arg(QLatin1String(table))
                                                                .toUtf8()
                                                                .constData());
            marks.append(rows.join(u','));
        }
        return marks;
    }
    QString WriteBackupFile(const QList<TarEntry> &entries)
    {
        const QString path = work_.path() + QStringLiteral("/panel-7-备份.tar");
        QFile::remove(path);
        EXPECT_TRUE(WriteTar(path, entries));
        return path;
    }
    QString GoodBackup() { return WriteBackupFile(BackupEntries(Manifest(), parts_)); }
    BackupManifest Manifest() const { return ManifestOf(parts_, QStringLiteral("panel-7"), kCreated); }
    QStringList Rows(const QString &path, const QString &table) const
    {
        return Query(path, QStringLiteral("SELECT * FROM [%1] ORDER BY 1;").arg(table).toUtf8().constData());
    }
    QString Staging() const { return program_ + QStringLiteral("restore-staging"); }
    void ExpectSourceRestored(const QString &file);

    QTemporaryDir work_;
    QString source_;
    QList<TarEntry> parts_;
};

// After a restore of the source's backup with its results: every store the
// source had, row by row, and what the panel keeps of its own.
void BackupRestore::ExpectSourceRestored(const QString &file)
{
    for (const char *table : kSwapped) {
        const QString from = source_ + StorePath(QLatin1String(table)).mid(program_.size());
        ASSERT_EQ(Tables(Db(table)), Tables(from)) << table;
        for (const QString &t : Tables(from)) {
            QStringList want = Rows(from, t);
            if (t == QLatin1String("mqtt"))
                want.replaceInStrings(QStringLiteral("|Password|source-secret"),
                                      QStringLiteral("|Password|own-secret"));
            EXPECT_EQ(Rows(Db(table), t), want) << table << " " << t.toStdString();
        }
    }
    for (const char *t : {"data", "autodata", "labpair"})
        EXPECT_EQ(Rows(Db("data"), QLatin1String(t)), Rows(source_ + QStringLiteral("data/data.db"), QLatin1String(t)))
            << t;
    EXPECT_EQ(Query(Db("data"), "SELECT payload FROM outbox;"), QStringList{QStringLiteral("unsent")});
    EXPECT_EQ(Query(Db("grain"), "PRAGMA journal_mode;"), QStringList{QStringLiteral("delete")});
    EXPECT_EQ(Query(Db("manager"), "SELECT nam FROM manager;"), QStringList{QStringLiteral("Admin")});
    // The old files are kept aside under one dated name.
    for (const char *table : kSwapped)
        EXPECT_TRUE(QFileInfo::exists(Db(table) + QStringLiteral(".restored-20261218-043000"))) << table;
    EXPECT_FALSE(QFileInfo::exists(Staging()));
    EXPECT_FALSE(QFileInfo::exists(program_ + QStringLiteral("restore.marker")));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]系统：恢复完成--来自[panel-7]的备份[%1]，原文件已保存为*"
                                                   ".restored-20261218-043000.")
                                        .arg(file)))
        << LogLines().join(u'\n').toStdString();
}

TEST_F(BackupRestore, RoundTripGivesTheSourceStoresRowByRowAndKeepsThePanelsOwn)
{
    const RestorePlan plan = PrepareRestore(GoodBackup());
    EXPECT_EQ(plan.panel, QStringLiteral("panel-7"));
    EXPECT_EQ(plan.created, kCreated);
    EXPECT_TRUE(plan.hasResults);
    EXPECT_TRUE(plan.restoresResults);
    CommitRestore(plan, kNow);
    ExpectSourceRestored(QStringLiteral("panel-7-备份.tar"));
}

// The same through the program's own backup writer: what it writes is what
// the restore takes.
TEST_F(BackupRestore, TheWritersBackupRestoresTheSameStores)
{
    InitStorePaths(source_);
    BackupRequest request;
    request.folder = work_.path();
    request.panel = QStringLiteral("panel-7");
    request.withResults = true;
    const BackupOutcome written = WriteBackup(request, kCreated);
    InitStorePaths(program_);
    const RestorePlan plan = PrepareRestore(written.path);
    EXPECT_EQ(plan.panel, QStringLiteral("panel-7"));
    EXPECT_TRUE(plan.restoresResults);
    CommitRestore(plan, kNow);
    ExpectSourceRestored(QFileInfo(written.path).fileName());
}

TEST_F(BackupRestore, ResultsAndPairsStayOnAPanelThatHasResults)
{
    Exec(Db("data"), "INSERT INTO data (mod, is_auto, tim, cod, nam, info, mois, temp, water, cal) "
                     "VALUES (1, 0, 5000, 1, '稻谷', 'own', 12, 20, 40, 0);"
                     "INSERT INTO labpair (src, rid, tim, cod, nam, mois, raw, temp, lab, sample, entered, cal) "
                     "VALUES (1, 1, 5000, 1, '稻谷', 12, 700, 20, 12.5, 'own', 5100, 0);");
    const QStringList samples = Rows(Db("data"), QStringLiteral("data"));
    const QStringList pairs = Rows(Db("data"), QStringLiteral("labpair"));
    const RestorePlan plan = PrepareRestore(GoodBackup());
    EXPECT_TRUE(plan.hasResults);
    EXPECT_FALSE(plan.restoresResults);
    EXPECT_TRUE(RestorePreviewLines(plan).contains(QStringLiteral("本机已有检测结果，检测结果与化验比对保留本机的")));
    CommitRestore(plan, kNow);
    EXPECT_EQ(Rows(Db("data"), QStringLiteral("data")), samples);
    EXPECT_EQ(Rows(Db("data"), QStringLiteral("labpair")), pairs);
    EXPECT_TRUE(Rows(Db("data"), QStringLiteral("autodata")).isEmpty());
    EXPECT_EQ(Marks(), QStringList(5, QStringLiteral("new")));
}

TEST_F(BackupRestore, PreviewListsEachChangedGrainOldToNew)
{
    const RestorePlan plan = PrepareRestore(GoodBackup());
    const QStringList lines = RestorePreviewLines(plan);
    EXPECT_EQ(lines.first(), QStringLiteral("备份来源：panel-7，2026-12-17 21:05:09，程序版本1.0.0"));
    EXPECT_TRUE(lines.contains(QStringLiteral("玉米[2]：系数 0, 0.01, 0, 0, 0 → 0, 0.02, 0, 0, 0；截距 0 → 1.5")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("高粱[9]（新增）：系数 1, 2, 3, 4, 5；截距 -0.5")));
    EXPECT_FALSE(lines.contains(QStringLiteral("粮种校准无变化")));
    ASSERT_EQ(plan.grains.size(), 2);
    // Preparing changed nothing live.
    EXPECT_EQ(Marks(), QStringList(5, QStringLiteral("old")));
    DiscardRestore(plan);
    EXPECT_FALSE(QFileInfo::exists(Staging()));

    // The panel's own catalogue, restored onto itself: nothing changes.
    InitStorePaths(source_);
    const RestorePlan same = PrepareRestore(GoodBackup());
    EXPECT_TRUE(same.grains.isEmpty());
    EXPECT_TRUE(RestorePreviewLines(same).contains(QStringLiteral("粮种校准无变化")));
    DiscardRestore(same);
    InitStorePaths(program_);
}

TEST_F(BackupRestore, APanelWithoutBrokerSettingsGetsThemWithoutAPassword)
{
    ASSERT_TRUE(QFile::remove(Db("mqtt")));
    CommitRestore(PrepareRestore(GoodBackup()), kNow);
    EXPECT_EQ(Query(Db("mqtt"), "SELECT val FROM mqtt WHERE nam IN ('Password', 'Mark') ORDER BY nam;"),
              (QStringList{QStringLiteral("new"), QString()}));
}

enum class Expect { NotBackup, Damaged, Newer };

struct Refusal {
    const char *label;
    // The file's bytes, made from a good manifest and parts.
    QByteArray (*make)(BackupManifest manifest, QList<TarEntry> parts, const QString &scratch);
    Expect expect;
};

QByteArray TarBytes(const QList<TarEntry> &entries, const QString &scratch)
{
    const QString path = scratch + QStringLiteral("/x.tar");
    QFile::remove(path);
    WriteTar(path, entries);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const Refusal kRefusals[] = {
    {"random bytes",
     [](BackupManifest, QList<TarEntry>, const QString &) {
         QByteArray b(20000, '\0');
         QRandomGenerator g(18);
         for (char &c : b)
             c = static_cast<char>(g.bounded(256));
         return b;
     },
     Expect::NotBackup},
    {"empty file", [](BackupManifest, QList<TarEntry>, const QString &) { return QByteArray(); }, Expect::NotBackup},
    {"tar without manifest", [](BackupManifest, QList<TarEntry> parts, const QString &s) { return TarBytes(parts, s); },
     Expect::NotBackup},
    {"manifest not first",
     [](BackupManifest m, QList<TarEntry> parts, const QString &s) {
         QList<TarEntry> entries = BackupEntries(m, parts);
         entries.swapItemsAt(0, 1);
         return TarBytes(entries, s);
     },
     Expect::NotBackup},
    {"unknown entry",
     [](BackupManifest m, QList<TarEntry> parts, const QString &s) {
         QList<TarEntry> entries = BackupEntries(m, parts);
         entries.insert(2, {QStringLiteral("../config/x.db"), parts[0].bytes});
         return TarBytes(entries, s);
     },
     Expect::NotBackup},
    {"part twice",
     [](BackupManifest m, QList<TarEntry> parts, const QString &s) {
         QList<TarEntry> entries = BackupEntries(m, parts);
         entries.append(parts[0]);
         return TarBytes(entries, s);
     },
     Expect::NotBackup},
    {"bad checksum",
     [](BackupManifest m, QList<TarEntry> parts, const QString &s) {
         parts[2].bytes[parts[2].bytes.size() - 1] ^= 1;
         return TarBytes(BackupEntries(m, parts), s);
     },
     Expect::Damaged},
    {"newer layout",
     [](BackupManifest m, QList<TarEntry> parts, const QString &s) {
         m.layout = kStoreLayoutVersion + 1;
         return TarBytes(BackupEntries(m, parts), s);
     },
     Expect::Newer},
    {"newer file version",
     [](BackupManifest m, QList<TarEntry> parts, const QString &s) {
         QList<TarEntry> entries = BackupEntries(m, parts);
         entries[0].bytes.replace("\"version\": 1", "\"version\": 2");
         return TarBytes(entries, s);
     },
     Expect::Newer},
    {"truncated archive",
     [](BackupManifest m, QList<TarEntry> parts, const QString &s) {
         const QByteArray b = TarBytes(BackupEntries(m, parts), s);
         return b.left(b.size() / 2);
     },
     Expect::Damaged},
    {"missing part",
     [](BackupManifest m, QList<TarEntry> parts, const QString &s) {
         QList<TarEntry> entries = BackupEntries(m, parts);
         entries.removeAt(4);
         return TarBytes(entries, s);
     },
     Expect::Damaged},
    {"part that is no database",
     [](BackupManifest, QList<TarEntry> parts, const QString &s) {
         parts[1].bytes = QByteArray(4096, 'x');
         return TarBytes(BackupEntries(ManifestOf(parts, QStringLiteral("p"), kCreated), parts), s);
     },
     Expect::Damaged},
};

TEST_F(BackupRestore, RefusedFilesChangeNothing)
{
    const QMap<Expect, QString> texts{{Expect::NotBackup, QStringLiteral("不是备份文件")},
                                      {Expect::Damaged, QStringLiteral("备份文件已损坏，无法恢复")},
                                      {Expect::Newer, QStringLiteral("备份文件来自较新的程序版本，无法恢复")}};
    const QMap<QString, QByteArray> before = FilesUnder(program_ + QStringLiteral("config"));
    const QMap<QString, QByteArray> dataBefore = FilesUnder(program_ + QStringLiteral("data"));
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.label);
        const QString path = work_.path() + QStringLiteral("/refused.tar");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(r.make(Manifest(), parts_, work_.path()));
        f.close();
        EXPECT_EQ(ErrorOf([&] { PrepareRestore(path); }), texts[r.expect]);
        EXPECT_EQ(FilesUnder(program_ + QStringLiteral("config")), before);
        EXPECT_EQ(FilesUnder(program_ + QStringLiteral("data")), dataBefore);
        EXPECT_FALSE(QFileInfo::exists(Staging()));
    }
}

// Each store's set after a restore killed at a step and the next start.
TEST_F(BackupRestore, RestoreKilledAfterEachStepEndsAllOldOrAllNew)
{
    const QString backup = GoodBackup();
    const QString panels = work_.path() + QStringLiteral("/panels/");

    // Killed before it was confirmed: the staged files are dropped.
    {
        const RestorePlan plan = PrepareRestore(backup);
        ASSERT_TRUE(QFileInfo::exists(Staging()));
        EXPECT_EQ(FinishInterruptedRestore(kNow), InterruptedRestore::Dropped);
        EXPECT_EQ(Marks(), QStringList(5, QStringLiteral("old")));
        EXPECT_FALSE(QFileInfo::exists(Staging()));
        EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]系统：上次恢复未确认即中断，已丢弃，数据未变。")));
    }
    bool ranToTheEnd = false;
    for (int step = 0; !ranToTheEnd && step < 20; ++step) {
        SCOPED_TRACE(step);
        const QString folder = panels + QString::number(step) + u'/';
        InitStorePaths(folder);
        MakePanel("old");
        const RestorePlan plan = PrepareRestore(backup);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetRestoreStepHookForTest([step](int done) {
                if (done == step)
                    _exit(0);
            });
            try {
                CommitRestore(plan, kNow);
            } catch (...) {
                _exit(2);
            }
            _exit(3); // no such step
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2);
        ranToTheEnd = WEXITSTATUS(status) == 3;
        if (ranToTheEnd)
            break;
        const bool markerLeft = QFileInfo::exists(folder + QStringLiteral("restore.marker"));
        EXPECT_EQ(FinishInterruptedRestore(kNow), markerLeft ? InterruptedRestore::Finished : InterruptedRestore::None);
        EXPECT_EQ(Marks(), QStringList(5, QStringLiteral("new")));
        // The results went in exactly once; the outbox stayed.
        EXPECT_EQ(Rows(Db("data"), QStringLiteral("autodata")).size(), 1);
        EXPECT_EQ(Rows(Db("data"), QStringLiteral("data")).size(), 1);
        EXPECT_EQ(Rows(Db("data"), QStringLiteral("labpair")).size(), 1);
        EXPECT_EQ(Query(Db("data"), "SELECT payload FROM outbox;"), QStringList{QStringLiteral("unsent")});
        for (const char *table : kSwapped)
            EXPECT_EQ(Query(Db(table) + QStringLiteral(".restored-20261218-043000"),
                            QString::fromLatin1(table) == QLatin1String("grain")
                                ? "SELECT no FROM grain WHERE nam = 'Mark';"
                                : QStringLiteral("SELECT val FROM [%1] WHERE nam = 'Mark';")
                                      .arg(QLatin1String(table))
                                      .toUtf8()
                                      .constData()),
                      QStringList{QStringLiteral("old")})
                << table;
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("restore-staging")));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("restore.marker")));
    }
    EXPECT_TRUE(ranToTheEnd);
    InitStorePaths(program_);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[error]系统：上次恢复被中断，已完成恢复。")));
}

} // namespace
