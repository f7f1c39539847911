// Start-up with a damaged settings or catalogue file: it is moved aside under
// a dated name, logged, and made anew by CreateMissingStores; the password
// file only on a first start, otherwise by the administrator's command.
#include "Global.h"
#include "Settings.h"
#include "StoreFixture.h"

#include <QRandomGenerator>

namespace {

// The clock handed to the moving step, fixed so the dated name is known in advance: 2026-12-15
// 19:41:00 becomes the suffix 20261215-194100 that the tests below spell out.
const QDateTime kNow(QDate(2026, 12, 15), QTime(19, 41, 0));

// Gives an empty array both for a file that cannot be opened and for one with no content, so a
// test that must tell the two apart asks QFile::exists as well.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content and creates the file when it is missing. A failed ASSERT here leaves
// only this helper, as gtest's fatal checks return from the function they stand in, and the
// calling test runs on.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// sqlite3_open creates a missing file, so this helper also builds new databases. The statement is
// checked with EXPECT rather than ASSERT so that a failing one still reaches the close.
void Sql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The seed is fixed, so the same length gives the same bytes on each call. Tests rely on this:
// they write RandomBytes(4096), and later compare the file moved aside with a second call instead
// of keeping a copy.
QByteArray RandomBytes(int n)
{
    QByteArray b(n, '\0');
    QRandomGenerator g(20261215);
    for (char &c : b)
        c = static_cast<char>(g.bounded(256));
    return b;
}

enum class Damage { RandomBytes, Empty, OtherTable, GarbledSchema, None };

// One damage to one table's file. The label becomes part of the test's name, where gtest takes
// only letters, digits and underscores; the reason is the SQLite message expected in both the
// returned entry and the log.
struct Case {
    const char *label;
    const char *table;
    Damage damage;
    const char *reason; // empty: the file must stay as it is
};

// Each case starts from a complete set of stores, so the one file spoiled afterwards is the only
// thing out of order when the moving step runs.
class DamagedStores : public StoreTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
    }
    // Puts the damage into the table's file.
    void Spoil(const QString &path, Damage damage)
    {
        switch (damage) {
        case Damage::RandomBytes:
            WriteAll(path, RandomBytes(8192));
            break;
        case Damage::Empty:
            WriteAll(path, QByteArray());
            break;
        case Damage::OtherTable:
            // The old file has to go first: opened as it is, it would keep its proper table and
            // merely gain a second one. Now it is a valid database in which the expected table is
            // missing.
            ASSERT_TRUE(QFile::remove(path));
            Sql(path, "CREATE TABLE notes (id INTEGER PRIMARY KEY, txt TEXT); INSERT INTO notes VALUES (1, 'x');");
            break;
        case Damage::GarbledSchema: {
            // The file header stays valid; the schema page after it does not.
            QByteArray bytes = ReadAll(path);
            // Makes sure that bytes 100 to 299, overwritten next, lie inside the file.
            ASSERT_GT(bytes.size(), 1024);
            // An SQLite file begins with a 100-byte header, and the first page's own structure
            // follows it. Replacing 200 bytes by 200 keeps the file's length, so only the content
            // is wrong.
            bytes.replace(100, 200, QByteArray(200, '\xff'));
            WriteAll(path, bytes);
            break;
        }
        // Both values differ from the first-run ones (port 1502, first wheat coefficient 0), so a
        // file made anew by mistake would show when the settings are loaded at the end.
        case Damage::None:
            // A value of its own, to show the file was kept.
            Sql(path, GetParam().table == QLatin1String("conn") ? "UPDATE conn SET val = '1600' WHERE nam = 'Port';"
                                                                : "UPDATE grain SET coef1 = '7' WHERE cod = 4;");
            break;
        }
    }
};

TEST_P(DamagedStores, MovedAsideThenMadeAnew)
{
    const Case c = GetParam();
    const QString path = Db(c.table);
    const QString file = QLatin1String(c.table) + QStringLiteral(".db");
    const QString aside = file + QStringLiteral(".damaged-20261215-194100");
    Spoil(path, c.damage);
    // Read after the damage, so this is what must turn up unchanged under the dated name, or stay
    // in place for a healthy file.
    const QByteArray before = ReadAll(path);
    const qsizetype lines = LogLines().size();

    const QList<MovedAsideStore> moved = MoveAsideDamagedStores(kNow);
    // The file and the log are looked at between moving and creating. Later the file made anew
    // would hide what the moving step left behind, and the creating step's lines would mix with
    // its own.
    const QByteArray after = ReadAll(path);
    const QStringList movingLines = LogLines().mid(lines);
    CreateMissingStores();
    ASSERT_NO_THROW(LoadAllSettings());

    // An empty reason marks the healthy cases: nothing is returned, logged or renamed, and the
    // bytes stay the same.
    if (!*c.reason) {
        EXPECT_TRUE(moved.isEmpty());
        EXPECT_EQ(after, before);
        EXPECT_TRUE(movingLines.isEmpty());
        EXPECT_FALSE(QFile::exists(program_ + QStringLiteral("config/") + aside));
        // This takes in the lines of the creating and loading steps too, so it shows that
        // CreateMissingStores did not make the kept table again.
        const QString log = LogLines().mid(lines).join(u'\n');
        EXPECT_FALSE(log.contains(QStringLiteral("初始化创建 %1").arg(QLatin1String(c.table))));
        if (c.table == QLatin1String("conn"))
            EXPECT_EQ(PlcRec.Port, 1600);
        else
            EXPECT_EQ(currentGrain.coef[0], QStringLiteral("7"));
        return;
    }
    // Fatal, because the checks below index the first entry.
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0].file, file);
    EXPECT_EQ(moved[0].aside, aside);
    EXPECT_EQ(moved[0].reason, QLatin1String(c.reason));
    EXPECT_EQ(ReadAll(program_ + QStringLiteral("config/") + aside), before);
    // value(0) yields an empty string when nothing was logged, so a missing line fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(movingLines.value(0), QStringLiteral("[error]错误：数据库文件[%1]已损坏(%2)，已移至[%3]并重建.")
                                        .arg(file, QLatin1String(c.reason), aside));
    EXPECT_EQ(movingLines.size(), 1);
    // Index `lines` is the first line written after the damage, the one about moving; the line
    // about creating must come directly after it.
    EXPECT_EQ(LogLines().value(lines + 1),
              QStringLiteral("[info ]系统：初始化创建 %1-参数数据库.").arg(QLatin1String(c.table)));
    // First-run contents again.
    if (c.table == QLatin1String("conn")) {
        EXPECT_EQ(Query(path, "SELECT count(*) FROM conn WHERE id <= 10"), QStringList{"10"});
        EXPECT_EQ(PlcRec.Port, 1502);
        EXPECT_EQ(WrRec.SerialPort, QStringLiteral("COM8"));
    } else {
        EXPECT_EQ(Query(path, "SELECT cod, nam FROM grain ORDER BY id"),
                  QStringList({"1|稻谷", "2|玉米", "3|大豆", "4|小麦"}));
    }
    // Holds whichever of the two tables was damaged: the load ends with wheat as the current
    // grain.
    EXPECT_EQ(currentGrain.nam, QStringLiteral("小麦"));
}

// SQLite takes a file of zero bytes for a valid empty database, so the empty cases fail only at
// the missing table, with the same message as a database holding another table. Random bytes
// already fail at the header, and the garbled schema gets past the header and fails behind it.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedStores,
    ::testing::Values(Case{"conn_random", "conn", Damage::RandomBytes, "file is not a database"},
                      Case{"conn_empty", "conn", Damage::Empty, "no such table: conn"},
                      Case{"conn_other_table", "conn", Damage::OtherTable, "no such table: conn"},
                      Case{"conn_healthy", "conn", Damage::None, ""},
                      Case{"grain_random", "grain", Damage::RandomBytes, "file is not a database"},
                      Case{"grain_empty", "grain", Damage::Empty, "no such table: grain"},
                      Case{"grain_other_table", "grain", Damage::OtherTable, "no such table: grain"},
                      Case{"grain_garbled_schema", "grain", Damage::GarbledSchema, "database disk image is malformed"},
                      Case{"grain_healthy", "grain", Damage::None, ""}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.label); });

using DamagedStoreFiles = StoreTest;

// The plain dated name and the one ending in -2 are both taken, so the third try, -3, is used. The
// different contents of the two earlier files show that neither was overwritten or swapped.
TEST_F(DamagedStoreFiles, ATakenNameGetsASuffix)
{
    CreateMissingStores();
    const QString config = program_ + QStringLiteral("config/");
    WriteAll(Db("weight"), RandomBytes(3000));
    WriteAll(config + QStringLiteral("weight.db.damaged-20261215-194100"), QByteArray("earlier"));
    WriteAll(config + QStringLiteral("weight.db.damaged-20261215-194100-2"), QByteArray("earlier 2"));

    const QList<MovedAsideStore> moved = MoveAsideDamagedStores(kNow);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0].aside, QStringLiteral("weight.db.damaged-20261215-194100-3"));
    EXPECT_EQ(ReadAll(config + QStringLiteral("weight.db.damaged-20261215-194100")), QByteArray("earlier"));
    EXPECT_EQ(ReadAll(config + QStringLiteral("weight.db.damaged-20261215-194100-2")), QByteArray("earlier 2"));
    EXPECT_EQ(ReadAll(config + QStringLiteral("weight.db.damaged-20261215-194100-3")), RandomBytes(3000));
}

TEST_F(DamagedStoreFiles, SeveralAtOnceInTableOrderAndTheSamplesAreNeverMoved)
{
    CreateMissingStores();
    // The files are spoiled in another order than the one expected below, config before manager,
    // so the result's order cannot come from the order of the damage.
    for (const char *t : {"manager", "config", "data"})
        WriteAll(Db(t), RandomBytes(2048));
    const QList<MovedAsideStore> moved = MoveAsideDamagedStores(kNow);
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0].file, QStringLiteral("config.db"));
    EXPECT_EQ(moved[1].file, QStringLiteral("manager.db"));
    // The measured data stays under its own name with its damaged bytes, and no entry is returned
    // for it.
    EXPECT_EQ(ReadAll(Db("data")), RandomBytes(2048));
    // Moving aside creates nothing by itself; the name stays free until CreateMissingStores runs.
    EXPECT_FALSE(QFile::exists(Db("config")));
    // The settings are made anew, the password is not.
    CreateMissingStores();
    EXPECT_TRUE(QFile::exists(Db("config")));
    EXPECT_FALSE(QFile::exists(Db("manager")));
}

// Two states that must not be taken for damage: weight.db is gone, and conn.db is held by another
// connection, so that reading it fails as busy although its content is sound.
TEST_F(DamagedStoreFiles, ALockedOrMissingFileIsNotDamage)
{
    CreateMissingStores();
    ASSERT_TRUE(QFile::remove(Db("weight")));
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(Db("conn").toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const qsizetype lines = LogLines().size();
    EXPECT_TRUE(MoveAsideDamagedStores(kNow).isEmpty());
    // The lock is given up before the query below, which could not read the table while the other
    // connection held it exclusively.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Ten rows show that the locked file still has its contents; moved aside, it would be missing
    // here.
    EXPECT_EQ(Query(Db("conn"), "SELECT count(*) FROM conn"), QStringList{"10"});
    EXPECT_EQ(LogLines().size(), lines);
    EXPECT_EQ(QDir(program_ + QStringLiteral("config")).entryList({QStringLiteral("*damaged*")}), QStringList());
}

// ---- the password file ----
// Only a folder that was never started gets the build's initial password:
// a missing or damaged manager.db later must keep manual mode closed, or
// deleting the file would open it to anyone who knows the package.

enum class PasswordFile { FirstStart, PresetSettings, Healthy, Deleted, Damaged, OnlyOneDamaged };

// One flag decides all the password checks: whether a password is available, whether the initial
// one opens, whether it counts as in use, and whether manager.db exists after the start.
struct PasswordCase {
    const char *label;
    PasswordFile file;
    bool opensWithInitial;
    const char *movedLine; // the moving aside's log line, empty when none
};

class PasswordFileAtStart : public StoreTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordFileAtStart, OnlyAFirstStartGetsTheInitialPassword)
{
    const PasswordCase c = GetParam();
    // These three states begin without the usual stores. In the last of them the damaged
    // manager.db is then the only store written, so nothing but that file tells of an earlier
    // start.
    if (c.file != PasswordFile::FirstStart && c.file != PasswordFile::PresetSettings &&
        c.file != PasswordFile::OnlyOneDamaged)
        CreateMissingStores();
    // Settings files alone, with no manager.db, must still count as a first start, so the initial
    // password is given here too.
    if (c.file == PasswordFile::PresetSettings) {
        // As an installer's script writes them before the first start.
        for (const char *t : {"config", "conn"}) {
            const QByteArray sql = QStringLiteral("CREATE TABLE [%1] ([id] INTEGER PRIMARY KEY,[nam] VARCHAR(20) NULL,"
                                                  "[val] VARCHAR(200) NULL );")
                                       .arg(QLatin1String(t))
                                       .toUtf8();
            Sql(Db(t), sql.constData());
        }
        Sql(Db("conn"), "INSERT INTO conn VALUES (2, 'Port', '1502');");
    }
    if (c.file == PasswordFile::Deleted) {
        ASSERT_TRUE(QFile::remove(Db("manager")));
    }
    if (c.file == PasswordFile::Damaged || c.file == PasswordFile::OnlyOneDamaged)
        WriteAll(Db("manager"), RandomBytes(4096));
    // Counted after the preparation, so the lines of the first CreateMissingStores are not taken
    // for those of the start under test.
    const qsizetype lines = LogLines().size();

    // The start's order of steps.
    const QList<MovedAsideStore> moved = MoveAsideDamagedStores(kNow);
    CreateMissingStores();
    ASSERT_NO_THROW(LoadAllSettings());

    const QStringList log = LogLines().mid(lines);
    EXPECT_EQ(PasswordAvailable(), c.opensWithInitial);
    EXPECT_EQ(CheckPassword(QStringLiteral(HUMITRO_INITIAL_PASSWORD)), c.opensWithInitial);
    EXPECT_EQ(InitialPasswordInUse(), c.opensWithInitial);
    EXPECT_EQ(QFile::exists(Db("manager")), c.opensWithInitial);
    const QString closed = QStringLiteral("[error]错误：管理口令文件[manager.db]缺失或损坏，手动模式与系统页已关闭，"
                                          "请管理员用 humitro --set-password 设置口令.");
    // Searched for anywhere in the new lines, since its position depends on whether a moving line
    // and creating lines come before it.
    EXPECT_EQ(log.contains(closed), !c.opensWithInitial) << log.join(u'\n').toStdString();
    if (*c.movedLine) {
        ASSERT_EQ(moved.size(), 1);
        EXPECT_EQ(log.value(0), QString::fromUtf8(c.movedLine));
        EXPECT_EQ(ReadAll(program_ + QStringLiteral("config/") + moved[0].aside), RandomBytes(4096));
    } else {
        EXPECT_TRUE(moved.isEmpty());
    }
    // Everything else starts as usual.
    EXPECT_EQ(currentGrain.nam, QStringLiteral("小麦"));
    EXPECT_EQ(PlcRec.Port, 1502);
}

// The healthy case opens with the initial password because the first CreateMissingStores stored it
// and nothing changed it since. The expected moving line for manager.db ends after the new name,
// without the words about making the file anew that conn and grain get.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordFileAtStart,
    ::testing::Values(PasswordCase{"first_start", PasswordFile::FirstStart, true, ""},
                      PasswordCase{"first_start_with_preset_settings", PasswordFile::PresetSettings, true, ""},
                      PasswordCase{"healthy", PasswordFile::Healthy, true, ""},
                      PasswordCase{"deleted", PasswordFile::Deleted, false, ""},
                      PasswordCase{"damaged", PasswordFile::Damaged, false,
                                   "[error]错误：数据库文件[manager.db]已损坏(file is not a database)，"
                                   "已移至[manager.db.damaged-20261215-194100]."},
                      // The file moved aside shows the folder was started before.
                      PasswordCase{"only_file_damaged", PasswordFile::OnlyOneDamaged, false,
                                   "[error]错误：数据库文件[manager.db]已损坏(file is not a database)，"
                                   "已移至[manager.db.damaged-20261215-194100]."}),
    [](const ::testing::TestParamInfo<PasswordCase> &i) { return std::string(i.param.label); });

// What the administrator's command writes, from each state of the file.
class PasswordFileSet : public StoreTest, public ::testing::WithParamInterface<PasswordFile> {};

// Runs the storing step on a healthy, a missing and a damaged manager.db. In each state the new
// password must end up in the file, and a damaged file must be kept under the dated name first.
TEST_P(PasswordFileSet, StoredPasswordOpensAndTheInitialOneNoLonger)
{
    CreateMissingStores();
    ASSERT_NO_THROW(LoadAllSettings());
    const PasswordFile file = GetParam();
    if (file == PasswordFile::Deleted) {
        ASSERT_TRUE(QFile::remove(Db("manager")));
    }
    if (file == PasswordFile::Damaged)
        WriteAll(Db("manager"), RandomBytes(4096));

    const std::optional<MovedAsideStore> moved = StorePasswordFile(PasswordStoredForm(QStringLiteral("7-3.9")), kNow);
    // Only a damaged file is moved aside: a healthy one is written in place and a missing one
    // leaves nothing to keep.
    ASSERT_EQ(moved.has_value(), file == PasswordFile::Damaged);
    if (moved) {
        EXPECT_EQ(moved->aside, QStringLiteral("manager.db.damaged-20261215-194100"));
        EXPECT_EQ(ReadAll(program_ + QStringLiteral("config/") + moved->aside), RandomBytes(4096));
    }
    // Exactly one row in each state, so a healthy file has its row changed and not a second one
    // added.
    EXPECT_EQ(Query(Db("manager"), "SELECT id, nam FROM manager"), QStringList{"1|Admin"});

    // A running program whose file was missing or damaged takes it at the
    // next entry; a fresh start too.
    if (file != PasswordFile::Healthy) {
        // Emptying the record puts the program in the state it has when no password could be
        // loaded; the two checks then have to find the one just stored, without LoadAllSettings.
        ConfigRec.Password.clear();
        EXPECT_TRUE(PasswordAvailable());
        EXPECT_TRUE(CheckPassword(QStringLiteral("7-3.9")));
    }
    // Clears what is held in memory, so the checks after the load speak for the file alone.
    ResetSettingsRecords();
    LoadAllSettings();
    EXPECT_TRUE(CheckPassword(QStringLiteral("7-3.9")));
    EXPECT_FALSE(CheckPassword(QStringLiteral(HUMITRO_INITIAL_PASSWORD)));
    EXPECT_FALSE(InitialPasswordInUse());
}

INSTANTIATE_TEST_SUITE_P(States, PasswordFileSet,
                         ::testing::Values(PasswordFile::Healthy, PasswordFile::Deleted, PasswordFile::Damaged),
                         [](const ::testing::TestParamInfo<PasswordFile> &i) {
                             return std::string(i.param == PasswordFile::Healthy   ? "healthy"
                                                : i.param == PasswordFile::Deleted ? "missing"
                                                                                   : "damaged");
                         });

// StorePasswordFile changes the file while the loaded records know nothing of it. A save that
// wrote the password back from those records would undo the administrator's change.
TEST_F(DamagedStoreFiles, APasswordSetOutsideIsNotPutBackByASave)
{
    CreateMissingStores();
    LoadAllSettings();
    StorePasswordFile(PasswordStoredForm(QStringLiteral("55")), kNow);
    SaveAllSettings(); // the system page's save with the password field empty
    ResetSettingsRecords();
    LoadAllSettings();
    EXPECT_TRUE(CheckPassword(QStringLiteral("55")));

    // A password typed on the system page is saved.
    SetPassword(QStringLiteral("66"));
    SaveAllSettings();
    // Without this reset the check could pass on the password still in memory, even if the save
    // had not written it.
    ResetSettingsRecords();
    LoadAllSettings();
    EXPECT_TRUE(CheckPassword(QStringLiteral("66")));
}

// Accepts digits, minus and dot in any order, so "..." and "0123456789-." pass though they are no
// numbers. The empty text, blanks, a plus sign and full-width digits are refused, so a test for
// Unicode digits would be too wide.
TEST(KeypadPassword, OnlyWhatTheKeypadTypes)
{
    for (const char *good : {"0", "480271", "-1.5", "...", "0123456789-."})
        EXPECT_TRUE(IsKeypadPassword(QString::fromLatin1(good))) << good;
    for (const char *bad : {"", " 1", "12a", "1 2", "1\t", "１２", "+1"})
        EXPECT_FALSE(IsKeypadPassword(QString::fromUtf8(bad))) << bad;
}

} // namespace
