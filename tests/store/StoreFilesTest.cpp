/*
 * Checks the store files themselves: which files and tables a start creates, how it extends older
 * tables, and what reads and writes do when a file is empty, locked or out of reach.
 * CreateMissingStores is the centre: it makes the files that do not exist, adds missing columns to
 * existing tables and otherwise must not change a byte, which the tests prove by comparing digests
 * and log counts from before and after. Paths have to be set before any store is touched. Query,
 * Exec and plain sqlite3 connections look at the files from outside the store code. Failures of
 * single operations arrive as AppError with the SQLite text.
 */
#include "AppError.h"
#include "AutoResults.h"
#include "CalibrationHistory.h"
#include "KeyValueStore.h"
#include "LabPairs.h"
#include "SampleStore.h"
#include "Settings.h"
#include "StoreFixture.h"

#include <QCryptographicHash>

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>

namespace {

using StoreFiles = StoreTest;

// Hashes the whole file, so any rewrite that changes content shows. A file that cannot be opened
// gives an empty array, which differs from the digest of an empty file.
QByteArray Digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST_F(StoreFiles, FirstStartCreatesFoldersFilesAndFirstRows)
{
    QTemporaryDir fresh;
    // Neither a nor b exists yet, so EnsureFolders has to create the parents too. The path ends in
    // a slash because the folder names are appended to it directly.
    const QString dir = fresh.path() + QStringLiteral("/a/b/");
    // The order matters: the paths come first, then the folders, then the files, as SQLite creates
    // a missing file but not a missing folder.
    InitStorePaths(dir);
    EnsureFolders();
    for (const char *f : {"config", "data", "log"})
        EXPECT_TRUE(QFileInfo(dir + QLatin1String(f)).isDir()) << f;
    CreateMissingStores();
    // The measured data has a folder of its own; the files checked next all go to config.
    EXPECT_EQ(Db("data"), dir + QStringLiteral("data/data.db"));
    for (const char *t : {"config", "conn", "grain", "weight", "manager"})
        EXPECT_EQ(Db(t), dir + QStringLiteral("config/") + QLatin1String(t) + QStringLiteral(".db"));

    EXPECT_EQ(Query(Db("config"), "SELECT id, nam, val FROM config ORDER BY id"),
              QStringList({"1|StartFreq|10500", "2|StopFreq|12000", "3|Step|50", "4|Freq|0", "5|Decay|1", "6|ASK|1",
                           "7|Volume|0.52", "8|Tare|1040", "9|Delay|10"}));
    // Only ids 1 to 10 come from creation. The later conn rows, such as HeartIp, are added by
    // LoadAllSettings.
    EXPECT_EQ(Query(Db("conn"), "SELECT id, nam, val FROM conn ORDER BY id"),
              QStringList({"1|Ip|127.0.0.1", "2|Port|1502", "3|SerialPort|COM8", "4|Baud|115200", "5|Parity|N",
                           "6|Data_bit|8", "7|Stop_bit|1", "8|AutoRun|false", "9|Time1|20", "10|Time2|30"}));
    EXPECT_EQ(Query(Db("weight"), "SELECT id, nam, val FROM weight ORDER BY id"),
              QStringList({"1|k|1", "2|b|1", "3|tare|0", "4|range|0", "5|test1|0", "6|test2|0", "7|test3|0", "8|std1|0",
                           "9|std2|0", "10|std3|0"}));
    EXPECT_EQ(Query(Db("grain"), "SELECT * FROM grain ORDER BY id"),
              QStringList({"1|1|1|稻谷|0|0.01|0|0|0|0|1", "2|2|2|玉米|0|0.01|0|0|0|0|1", "3|3|3|大豆|0|0.01|0|0|0|0|1",
                           "4|4|4|小麦|0|0.01|0|0|0|0|1"}));
    // The column type decides how SQLite keeps a value: no holds digits but is stored as text,
    // while cod and flag are integers and so sort and compare as numbers.
    EXPECT_EQ(Query(Db("grain"), "SELECT typeof(cod), typeof(no), typeof(flag) FROM grain LIMIT 1"),
              QStringList{"integer|text|integer"});
    EXPECT_TRUE(Query(Db("data"), "SELECT * FROM data").isEmpty());

    // The manager row holds the hashed initial password, never the plain one.
    const QStringList admin = Query(Db("manager"), "SELECT id, nam, val FROM manager");
    // Stops the test if the row is missing, because the lines below index admin[0].
    ASSERT_EQ(admin.size(), 1);
    EXPECT_TRUE(admin[0].startsWith(QStringLiteral("1|Admin|$argon2id$"))) << admin[0].toStdString();
    EXPECT_FALSE(admin[0].contains(QStringLiteral(HUMITRO_INITIAL_PASSWORD)));
    // "1|Admin|" is 8 characters long, so mid(8) leaves the stored form. It goes straight into the
    // record, which lets CheckPassword run without a load.
    ConfigRec.Password = admin[0].mid(8);
    EXPECT_TRUE(CheckPassword(QStringLiteral(HUMITRO_INITIAL_PASSWORD)));

    // One line per file in the order of creation. Analyse, calib and the other tables that share a
    // file get no line of their own.
    EXPECT_EQ(LogLines(),
              QStringList({"[info ]系统：初始化创建 config-参数数据库.", "[info ]系统：初始化创建 conn-参数数据库.",
                           "[info ]系统：初始化创建 grain-参数数据库.", "[info ]系统：初始化创建 data-存储数据库.",
                           "[info ]系统：初始化创建 weight-参数数据库.", "[info ]系统：初始化创建 manager-数据库.",
                           "[info ]系统：初始化创建 mqtt-参数数据库."}));
}

// SQLite keeps the text of a CREATE statement as it was written, so even the double blanks before
// FLOAT count in these comparisons.
TEST_F(StoreFiles, SchemaTextsAndIndexes)
{
    CreateMissingStores();
    // Sorting by type in descending order puts the table before its index, as "table" comes after
    // "index".
    EXPECT_EQ(Query(Db("conn"), "SELECT type, name, sql FROM sqlite_master ORDER BY type DESC"),
              QStringList({"table|conn|CREATE TABLE [conn] ([id] INTEGER PRIMARY KEY,[nam] VARCHAR(20) NULL,[val] "
                           "VARCHAR(200) NULL )",
                           "index|index_conn|CREATE INDEX index_conn ON [conn]([id])"}));
    EXPECT_EQ(
        Query(Db("grain"), "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'grain'"),
        QStringList{"CREATE TABLE [grain] ([id] INTEGER PRIMARY KEY,[cod] INTEGER NULL,[no] VARCHAR(10) NULL,"
                    "[nam] VARCHAR(20) NULL,[coef1] VARCHAR(32) NULL,[coef2] VARCHAR(32) NULL,[coef3] VARCHAR(32) "
                    "NULL,[coef4] VARCHAR(32) NULL,[coef5] VARCHAR(32) NULL,[intercept] VARCHAR(32) NULL,[flag] "
                    "INTEGER NULL )"});
    EXPECT_EQ(Query(Db("data"), "SELECT name, sql FROM sqlite_master WHERE tbl_name = 'data' ORDER BY type DESC"),
              QStringList({"data|CREATE TABLE [data] ([id] INTEGER PRIMARY KEY,[mod] INTEGER NULL,[is_auto] INTEGER "
                           "CHECK ([is_auto] IN (0, 1)),[tim] INTEGER NULL,[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,"
                           "[info] VARCHAR(50) NULL,[mois]  FLOAT NULL,[temp]  FLOAT NULL,[water] FLOAT NULL,"
                           "[cal] INTEGER NULL )",
                           "index_data|CREATE INDEX index_data ON [data]([id])"}));
}

// A start on complete stores must be read-only. Even rewriting a row with the same value could
// alter the file, for instance its change counter, and so the digest.
TEST_F(StoreFiles, SecondStartTouchesNothing)
{
    CreateMissingStores();
    QHash<QString, QByteArray> before;
    for (const char *t : {"config", "conn", "grain", "data", "weight", "manager"})
        before.insert(QLatin1String(t), Digest(Db(t)));
    // Taken after the first start, whose lines are expected; the second must add none.
    const qsizetype lines = LogLines().size();
    CreateMissingStores();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(Digest(Db(it.key().toLatin1().constData())), it.value()) << it.key().toStdString();
    EXPECT_EQ(LogLines().size(), lines);
}

// Every table a start makes, in the file it belongs to.
const struct {
    // A name that Db turns into a path. Tables that share a file, such as analyse and config, are
    // listed together under one entry.
    const char *file;
    const char *tables; // sorted, as sqlite_master lists them below
} kFileTables[] = {
    {"config", "analyse calib config"},
    {"conn", "conn"},
    {"grain", "calhist grain"},
    {"data", "autodata data labpair outbox sqlite_sequence"},
    {"weight", "weight"},
    {"manager", "manager"},
    {"mqtt", "mqtt"},
};

TEST_F(StoreFiles, OneRunMakesEveryTableInItsFileAndASecondWritesNothing)
{
    CreateMissingStores();
    QHash<QString, QByteArray> before;
    for (const auto &f : kFileTables) {
        SCOPED_TRACE(f.file);
        // The sqlite_sequence entry in the data file is SQLite's own table, which appears once a
        // table uses AUTOINCREMENT. It counts as a table here, so the expected list has to name
        // it.
        EXPECT_EQ(Query(Db(f.file), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").join(u' '),
                  QLatin1String(f.tables));
        before.insert(QLatin1String(f.file), Digest(Db(f.file)));
    }
    const qsizetype lines = LogLines().size();
    CreateMissingStores();
    for (const auto &f : kFileTables)
        EXPECT_EQ(Digest(Db(f.file)), before.value(QLatin1String(f.file))) << f.file;
    EXPECT_EQ(LogLines().size(), lines);
}

// Tables as earlier versions made them, each with a row, and the columns a
// start adds to them.
const struct {
    // Names the file to open, which is not always called like the table: labpair is in data and
    // calhist in grain.
    const char *file;
    const char *table;
    // Drops and rebuilds the table without its newest column and inserts one row. The test relies
    // on there being exactly one.
    const char *earlier; // replaces the table of today
    const char *added;   // the columns after the start, joined by ' '
} kEarlierTables[] = {
    {"data", "data",
     "DROP TABLE data; CREATE TABLE [data] ([id] INTEGER PRIMARY KEY,[mod] INTEGER NULL,[is_auto] INTEGER CHECK "
     "([is_auto] IN (0, 1)),[tim] INTEGER NULL,[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,[info] VARCHAR(50) NULL,"
     "[mois]  FLOAT NULL,[temp]  FLOAT NULL,[water] FLOAT NULL ); CREATE INDEX index_data ON [data]([id]);"
     "INSERT INTO data VALUES (7, 1, 1, 100, 4, '小麦', '样', 12.84, 25.3, 60.5);",
     "id mod is_auto tim cod nam info mois temp water cal"},
    {"data", "autodata",
     "DROP TABLE autodata; CREATE TABLE [autodata] ([id] INTEGER PRIMARY KEY,[tim] INTEGER NULL,[cod] INTEGER "
     "NULL,[nam] VARCHAR(20) NULL,[raw] INTEGER NULL,[mois] FLOAT NULL,[temp] FLOAT NULL,[water] FLOAT NULL,"
     "[fault] INTEGER NULL ); INSERT INTO autodata VALUES (3, 100, 4, '小麦', 1286, 12.86, 21.5, 45, 0);",
     "id tim cod nam raw mois temp water fault cal"},
    {"data", "labpair",
     "DROP TABLE labpair; CREATE TABLE [labpair] ([id] INTEGER PRIMARY KEY,[src] INTEGER NOT NULL,[rid] INTEGER "
     "NOT NULL,[tim] INTEGER NULL,[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,[mois] FLOAT NULL,[raw] INTEGER NULL,"
     "[temp] FLOAT NULL,[lab] FLOAT NOT NULL,[sample] VARCHAR(40) NULL,[entered] INTEGER NULL, "
     "UNIQUE([src], [rid]) ); INSERT INTO labpair VALUES (1, 0, 3, 100, 4, '小麦', 12.86, 1286, 21.5, 13.1, "
     "'A7', 200);",
     "id src rid tim cod nam mois raw temp lab sample entered cal"},
    {"grain", "calhist",
     "DROP TABLE calhist; CREATE TABLE [calhist] ([id] INTEGER PRIMARY KEY,[tim] VARCHAR(19) NULL,"
     "[cod] INTEGER NULL,[nam] VARCHAR(20) NULL,[kind] INTEGER NULL,[old1] VARCHAR(32) NULL,[old2] VARCHAR(32) NULL,"
     "[old3] VARCHAR(32) NULL,[old4] VARCHAR(32) NULL,[old5] VARCHAR(32) NULL,[new1] VARCHAR(32) NULL,"
     "[new2] VARCHAR(32) NULL,[new3] VARCHAR(32) NULL,[new4] VARCHAR(32) NULL,[new5] VARCHAR(32) NULL,"
     "[x1] VARCHAR(32) NULL,[x2] VARCHAR(32) NULL,[x3] VARCHAR(32) NULL,[x4] VARCHAR(32) NULL,[x5] VARCHAR(32) NULL,"
     "[y1] VARCHAR(32) NULL,[y2] VARCHAR(32) NULL,[y3] VARCHAR(32) NULL,[y4] VARCHAR(32) NULL,[y5] VARCHAR(32) NULL,"
     "[r2] VARCHAR(32) NULL ); INSERT INTO calhist ([id], [tim], [cod], [nam], [kind], [old1], [new1]) "
     "VALUES (5, '2026-12-15 09:00:00', 4, '小麦', 2, '0', '-0.12');",
     "id tim cod nam kind old1 old2 old3 old4 old5 new1 new2 new3 new4 new5 x1 x2 x3 x4 x5 y1 y2 y3 y4 y5 r2 reason"},
};

// Takes one table at a time back to its older shape, starts again and checks three things: the
// column is there, the row is unchanged, and a further start finds nothing to do.
TEST_F(StoreFiles, TablesOfEarlierVersionsGetTheNewColumnsAndKeepTheirRows)
{
    for (const auto &t : kEarlierTables) {
        SCOPED_TRACE(t.table);
        // The files must exist before the older shape goes in, since its first statement drops the
        // table of today.
        CreateMissingStores();
        Exec(Db(t.file), t.earlier);
        const QString rows = QStringLiteral("SELECT * FROM %1").arg(QLatin1String(t.table));
        // Reads the row in its older width, so the same SELECT after the start returns it with the
        // new column at the end.
        const QStringList before = Query(Db(t.file), rows.toUtf8().constData());
        ASSERT_EQ(before.size(), 1);
        const qsizetype lines = LogLines().size();

        CreateMissingStores();
        const QString columns = QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(QLatin1String(t.table));
        EXPECT_EQ(Query(Db(t.file), columns.toUtf8().constData()).join(u' '), QLatin1String(t.added));
        // The added column is NULL for rows that were there before, not 0 or empty text, and Query
        // prints that as <null>. Everything in front of it must be unchanged.
        EXPECT_EQ(Query(Db(t.file), rows.toUtf8().constData()), QStringList{before[0] + QStringLiteral("|<null>")});
        // Extending a table is silent when it works; only a failure is logged, as the locked-file
        // test shows.
        EXPECT_EQ(LogLines().size(), lines);
        // Taken after the extension, because that start did change the file and the next one must
        // not.
        const QByteArray extended = Digest(Db(t.file));
        CreateMissingStores();
        EXPECT_EQ(Digest(Db(t.file)), extended); // a second start writes nothing
    }
    // What was there reads back without a calibration; what is written now keeps it.
    EXPECT_EQ(ReadSamplesBetween(0, 1000, 10).value(0).cal, 0);
    EXPECT_EQ(ReadLatestAutoResults(10).value(0).cal, 0);
    EXPECT_EQ(ReadLabPairs(4).value(0).cal, 0);
    // A NULL reason reads as an empty text, just as a NULL cal reads as 0.
    EXPECT_EQ(FindCalibrationRecord(5).value_or(CalibrationRecord{}).reason, QString());
    InsertSample(1, 0, 200, 4, QStringLiteral("小麦"), QString(), 13, 25, 60, 5);
    // The older row has time 100, so a range that begins at 150 leaves only the row inserted at
    // 200, with its calibration 5.
    EXPECT_EQ(ReadSamplesBetween(150, 1000, 10).value(0).cal, 5);
}

// A data file that another program holds must not stop the start. The missing column is only put
// off, since every start looks for it again.
TEST_F(StoreFiles, ALockedDataFileLeavesItsColumnsToALaterStartAndTheStartGoesOn)
{
    CreateMissingStores();
    // Without the older shape there would be no column to add, and the start would have no reason
    // to write to the locked file.
    Exec(Db("data"), kEarlierTables[0].earlier);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(Db("data").toUtf8().constData(), &other), SQLITE_OK);
    // The second connection takes the exclusive lock and keeps it through the start below, so the
    // store code meets a busy file.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_NO_THROW(CreateMissingStores());
    // Must come before the next start, which can add the column only once the lock is gone.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const QStringList lines = LogLines();
    // Looks for one line that names the table and carries the reason given by SQLite. Other lines
    // of the log do not matter here.
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("[error]存储：数据表[data]无法补充新列--[")) &&
               l.contains(QStringLiteral("database is locked"));
    })) << lines.join(u'\n').toStdString();
    CreateMissingStores();
    // A count of 1 shows that the later start made up for the failed one.
    EXPECT_EQ(Query(Db("data"), "SELECT count(*) FROM pragma_table_info('data') WHERE name = 'cal'"), QStringList{"1"});
}

TEST_F(StoreFiles, OnlyTheDeletedFilesAreCreatedAgain)
{
    CreateMissingStores();
    // Marks the config file: a recreated one would hold 1040 again, so finding 999 at the end
    // proves that it was kept.
    UpdateSetting(QStringLiteral("config"), QStringLiteral("Tare"), QStringLiteral("999"));
    ASSERT_TRUE(QFile::remove(Db("conn")));
    ASSERT_TRUE(QFile::remove(Db("data")));
    const qsizetype lines = LogLines().size();
    CreateMissingStores();
    EXPECT_EQ(LogLines().mid(lines),
              QStringList({"[info ]系统：初始化创建 conn-参数数据库.", "[info ]系统：初始化创建 data-存储数据库."}));
    // No load has run, so the new conn file has just its ten first rows.
    EXPECT_EQ(Query(Db("conn"), "SELECT count(*) FROM conn"), QStringList{"10"});
    EXPECT_EQ(Query(Db("data"), "SELECT count(*) FROM data"), QStringList{"0"});
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("Tare")), QStringLiteral("999"));
}

// Whether a file is created depends on its existence, not its content. SQLite opens a file of zero
// bytes as a database without tables, so the error comes only with the first statement.
TEST_F(StoreFiles, AnEmptyFileIsLeftAloneAndLaterOperationsFail)
{
    QFile empty(Db("config"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    CreateMissingStores();
    EXPECT_EQ(QFileInfo(Db("config")).size(), 0);
    try {
        ReadSetting(QStringLiteral("config"), QStringLiteral("Tare"));
        FAIL() << "no error";
    } catch (const AppError &e) {
        // The message has three parts split by carriage returns: what failed, the SQLite code with
        // its general text, and the statement with the exact reason.
        EXPECT_EQ(e.message(), QStringLiteral("Error executing SQL.\rError [1]: SQL logic error.\r"
                                              "\"SELECT [val] FROM [config] WHERE [nam] = ? ORDER BY [id] LIMIT 1;\": "
                                              "no such table: config"));
    }
}

TEST_F(StoreFiles, OpenFailureNamesTheFile)
{
    // Points the paths at a folder that is never created. SQLite cannot make folders, so the open
    // itself fails and no statement is run.
    InitStorePaths(program_ + QStringLiteral("missing/"));
    try {
        ReadSetting(QStringLiteral("conn"), QStringLiteral("Ip"));
        FAIL() << "no error";
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Failed to open database \"") + program_ +
                                   QStringLiteral("missing/config/conn.db\" : unable to open database file"));
    }
    // A table name cannot be bound like a value and ends up in the SQL text and the path, so
    // StorePath has to refuse a name it does not know.
    EXPECT_THROW(StorePath(QStringLiteral("conn]; DROP TABLE [conn")), AppError);
}

TEST_F(StoreFiles, KeyValueOperations)
{
    CreateMissingStores();
    const QString conn = QStringLiteral("conn");
    EXPECT_EQ(ReadSetting(conn, QStringLiteral("Baud")), QStringLiteral("115200"));
    // A missing key reads as an empty text, the same as a key with an empty value. SettingExists
    // is the way to tell them apart.
    EXPECT_EQ(ReadSetting(conn, QStringLiteral("baud")), QString()); // keys are exact
    EXPECT_EQ(SettingExists(conn, QStringLiteral("Baud")), 1);
    EXPECT_EQ(SettingExists(conn, QStringLiteral("Nothing")), 0);

    UpdateSetting(conn, QStringLiteral("Nothing"), QStringLiteral("x")); // no row: no change, no error
    EXPECT_EQ(Query(Db("conn"), "SELECT count(*) FROM conn"), QStringList{"10"});

    // Closes the bracket, ends the statement and opens a comment, so it would do damage if it were
    // joined into the SQL. It has to come back unchanged from the insert and from the update.
    const QString tricky = QStringLiteral("样品\"A\" [1]; DROP TABLE conn; -- 'b'");
    InsertSetting(conn, 14, QStringLiteral("SampleName"), tricky);
    EXPECT_EQ(ReadSetting(conn, QStringLiteral("SampleName")), tricky);
    UpdateSetting(conn, QStringLiteral("SampleName"), tricky + tricky);
    EXPECT_EQ(ReadSetting(conn, QStringLiteral("SampleName")), tricky + tricky);
    // Ten first rows plus the inserted one: the table was not dropped, and the update added no
    // second row.
    EXPECT_EQ(Query(Db("conn"), "SELECT count(*) FROM conn"), QStringList{"11"});
}

TEST_F(StoreFiles, FailedWritesLeaveNothingBehindAndReleaseTheFile)
{
    CreateMissingStores();
    try {
        // Id 1 belongs to StartFreq, so the primary key refuses the row although the name is new.
        InsertSetting(QStringLiteral("config"), 1, QStringLiteral("Again"), QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error executing SQL statement.\rError [19]: constraint failed.\r"
                                              "\"INSERT INTO [config] ([id], [nam], [val]) VALUES (?, ?, ?);\": "
                                              "UNIQUE constraint failed: config.id"));
    }
    EXPECT_EQ(SettingExists(QStringLiteral("config"), QStringLiteral("Again")), 0);

    // The second argument goes to is_auto, which the table limits to 0 and 1, so the 2 is refused
    // by the CHECK and no part of the row remains.
    EXPECT_THROW(InsertSample(1, 2, 0, 4, QStringLiteral("小麦"), QString(), 1, 2, 3), AppError);
    EXPECT_EQ(Query(Db("data"), "SELECT count(*) FROM data"), QStringList{"0"});
    // The failed operations left no lock and no open transaction.
    InsertSample(1, 0, 0, 4, QStringLiteral("小麦"), QString(), 1, 2, 3);
    // Config uses ids 1 to 9, so 10 is free and the name refused above now goes in.
    InsertSetting(QStringLiteral("config"), 10, QStringLiteral("Again"), QStringLiteral("x"));
    EXPECT_EQ(Query(Db("data"), "SELECT count(*) FROM data"), QStringList{"1"});
}

// A locked file has to give an error quickly instead of making the caller wait for the lock.
TEST_F(StoreFiles, ALockedFileFailsAtOnce)
{
    CreateMissingStores();
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(Db("conn").toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    QElapsedTimer timer;
    timer.start();
    try {
        UpdateSetting(QStringLiteral("conn"), QStringLiteral("Ip"), QStringLiteral("127.0.0.9"));
        // Records the failure without leaving the test, unlike FAIL, so the rollback and close
        // below still run and the lock is released.
        ADD_FAILURE() << "no error";
    } catch (const AppError &e) {
        // The code may stand at the very start of the message or follow a first line, so both
        // forms are accepted. Code 5 is SQLite's busy error.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error [5]: database is locked."), Qt::CaseInsensitive) ||
                    e.message().contains(QStringLiteral("\rError [5]: database is locked.\r")))
            << e.what();
    }
    // Leaves room for a slow machine but would catch a busy timeout of a second or more.
    EXPECT_LT(timer.elapsed(), 1000);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

} // namespace
