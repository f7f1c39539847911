/*
 * Works on freshly created stores and checks how their text turns into the global settings records
 * and back. Tests change either the files, through raw SQL or UpdateSetting, or the records in
 * memory, then call LoadAllSettings or SaveAllSettings and look at the other side. The records are
 * global and outlive a single load, so a round trip calls ResetSettingsRecords between the save
 * and the next load. Otherwise a value left in memory could pass for one read from the file. Log
 * lines count from a mark taken after the stores are made, which lets a test compare the exact
 * lines of one load or save.
 */
#include "Settings.h"
#include "AnalyseSettings.h"
#include "AppError.h"
#include "CalibSettings.h"
#include "KeyValueStore.h"
#include "StoreFixture.h"

#include <QFileInfo>

#include <climits>
#include <set>
#include <type_traits>

namespace {

// Gives the tests first-run stores that no load has touched yet, so conn still has only its first
// ten rows and the records are not filled.
class Settings : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
        // Creating the stores logs one line per file. The mark is set after that, so these lines
        // stay out of NewLogLines.
        skip_ = LogLines().size();
    }
    // Counts from the start of the whole log, so it relies on the log only growing. A test may
    // move skip_ forward to leave out its own preparation, as SavedTextForms does.
    QStringList NewLogLines() const { return LogLines().mid(skip_); }
    qsizetype skip_ = 0;
};

// Loading both reads the first-run rows and adds the conn rows that creation leaves out, so this
// test covers the values in memory, the added rows and the order of the log lines.
TEST_F(Settings, FirstRunLoad)
{
    LoadAllSettings();
    EXPECT_EQ(ConfigRec.StartFreq, 10500);
    EXPECT_EQ(ConfigRec.StopFreq, 12000);
    EXPECT_EQ(ConfigRec.Step, 50);
    EXPECT_EQ(ConfigRec.Freq, 0);
    EXPECT_EQ(ConfigRec.Decay, 1);
    EXPECT_EQ(ConfigRec.ASK, 1);
    EXPECT_EQ(ConfigRec.Volume, 0.52);
    EXPECT_EQ(ConfigRec.Tare, 1040);
    EXPECT_EQ(ConfigRec.Delay, 10);
    EXPECT_EQ(PlcRec.Ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(PlcRec.Port, 1502);
    EXPECT_EQ(PlcRec.HeartIp, QStringLiteral(HUMITRO_FIRST_HEART_IP));
    EXPECT_EQ(PlcRec.HeartPort, 8868);
    EXPECT_EQ(WrRec.SerialPort, QStringLiteral("COM8"));
    EXPECT_EQ(WrRec.Baud, 115200);
    EXPECT_EQ(WrRec.Parity, 'N');
    EXPECT_EQ(WrRec.Data_bit, 8);
    EXPECT_EQ(WrRec.Stop_bit, 1);
    EXPECT_FALSE(AutoRun);
    EXPECT_EQ(Time1, 20);
    EXPECT_EQ(Time2, 30);
    EXPECT_FALSE(SampleRec.AutoSave);
    EXPECT_TRUE(SampleRec.SampleName.isEmpty() && SampleRec.SamplePrefix.isEmpty() && SampleRec.SampleDir.isEmpty());
    EXPECT_EQ(WeightRec.k, 1);
    EXPECT_EQ(WeightRec.b, 1);
    EXPECT_EQ(WeightRec.std3, 0);
    EXPECT_EQ(currentGrain.nam, QStringLiteral("小麦"));
    EXPECT_EQ(currentGrain.cod, 4);
    EXPECT_TRUE(currentGrain.flag);
    EXPECT_TRUE(CheckPassword(QStringLiteral(HUMITRO_INITIAL_PASSWORD)));

    // Creation writes ids 1 to 10, so id > 10 selects just what the load added. Ids 17 to 19 stay
    // unused, because rows keep fixed ids and are not numbered by position.
    EXPECT_EQ(Query(Db("conn"), "SELECT id, nam, val FROM conn WHERE id > 10 ORDER BY id"),
              QStringList({"11|AutoSave|0", "12|SamplePrefix|", "13|SampleDir|", "14|SampleName|",
                           "15|HeartIp|" HUMITRO_FIRST_HEART_IP, "16|HeartPort|8868", "20|CommandHosts|"}));
    const QStringList lines = NewLogLines();
    EXPECT_EQ(lines, QStringList({"[info ]系统：载入 config-系统参数 (设备参数).",
                                  "[info ]系统：载入 conn-系统参数 (扦捡系统、水分仪、存储参数).",
                                  "[info ]系统：载入 grain-粮种参数 (粮种代码、名称、校准系数).",
                                  "[info ]系统：载入 weight-系统参数 (y=kx+b).",
                                  "[info ]系统：载入 manager-管理参数 (手动模式口令)."}));

    // A second load adds nothing.
    LoadAllSettings();
    // The 10 created rows plus the 7 added by the first load make 17. A load that inserted without
    // looking for the key first would raise this count or fail on the id.
    EXPECT_EQ(Query(Db("conn"), "SELECT count(*) FROM conn"), QStringList{"17"});
}

// A value that cannot be read must not stop the load or leave its field unset. The fallback need
// not equal the first-run value: Tare starts as 1040 but falls back to 1000.
TEST_F(Settings, UnreadableValuesTakeTheirFallbacks)
{
    // Covers text that is no number, an exponent, a fraction for Step, blanks around a number and
    // a missing row. The exponent gives 10000 and the blanks are ignored, while 5.5 is not cut to
    // 5 but replaced by 50.
    Exec(Db("config"), "UPDATE config SET val = 'abc' WHERE nam = 'Tare';"
                       "UPDATE config SET val = '1e4' WHERE nam = 'StartFreq';"
                       "UPDATE config SET val = '5.5' WHERE nam = 'Step';"
                       "UPDATE config SET val = ' 2 ' WHERE nam = 'Decay';"
                       "DELETE FROM config WHERE nam = 'StopFreq';");
    Exec(Db("conn"), "UPDATE conn SET val = 'x' WHERE nam = 'Port';"
                     "UPDATE conn SET val = '' WHERE nam = 'Baud';"
                     "UPDATE conn SET val = '' WHERE nam = 'Parity';");
    Exec(Db("weight"), "UPDATE weight SET val = '' WHERE nam = 'k';");
    LoadAllSettings();
    EXPECT_EQ(ConfigRec.Tare, 1000);
    EXPECT_EQ(ConfigRec.StartFreq, 10000);
    EXPECT_EQ(ConfigRec.Step, 50);
    EXPECT_EQ(ConfigRec.Decay, 2);
    EXPECT_EQ(ConfigRec.StopFreq, 12000);
    EXPECT_EQ(PlcRec.Port, 1502);
    EXPECT_EQ(WrRec.Baud, 115200);
    // An empty Parity has no first character to take, so it becomes the null character and not the
    // first-run 'N'.
    EXPECT_EQ(WrRec.Parity, '\0');
    EXPECT_EQ(WeightRec.k, 1);
    // The bad text stays until the next save writes the value in memory.
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("Tare")), QStringLiteral("abc"));
    // Saving writes the fallback over the unreadable text, so from here on the file holds 1000 and
    // the original abc is gone.
    SaveAllSettings();
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("Tare")), QStringLiteral("1000"));
    EXPECT_EQ(SettingExists(QStringLiteral("config"), QStringLiteral("StopFreq")),
              0); // a key without a row is not written
}

// Text counts as true when it spells true in any case or is a number other than zero. So "-1" and
// "2.5" are true, "0.0" is false, and "yes", being neither, is false.
TEST_F(Settings, BooleanTexts)
{
    const struct {
        const char *text;
        bool value;
    } cases[] = {{"false", false}, {"False", false}, {"0", false}, {"", false},   {"yes", false}, {"True", true},
                 {"TRUE", true},   {"1", true},      {"-1", true}, {"2.5", true}, {"0.0", false}};
    for (const auto &c : cases) {
        UpdateSetting(QStringLiteral("conn"), QStringLiteral("AutoRun"), QString::fromLatin1(c.text));
        // Clears what the previous case left, so that AutoRun can come only from the text just
        // stored.
        ResetSettingsRecords();
        LoadAllSettings();
        EXPECT_EQ(AutoRun, c.value) << c.text;
    }
}

// A missing Delay row and an unreadable one end differently: the missing row is put back with 10,
// while text such as "x" loads as 0.
TEST_F(Settings, MissingDelayRowIsAddedAndDelayIsClamped)
{
    Exec(Db("config"), "DELETE FROM config WHERE nam = 'Delay';");
    LoadAllSettings();
    EXPECT_EQ(ConfigRec.Delay, 10);
    // The row returns under its old id 9, so the table looks as it did after the first start.
    EXPECT_EQ(Query(Db("config"), "SELECT id, val FROM config WHERE nam = 'Delay'"), QStringList{"9|10"});

    // Readable numbers are moved to the nearest bound of 0 to 3600, so "99999" gives 3600.
    // "99999999999" gives 0 like the unreadable "x", not the upper bound.
    const struct {
        const char *text;
        int delay;
    } cases[] = {{"-5", 0}, {"99999", 3600}, {"3600", 3600}, {"0", 0}, {"x", 0}, {"99999999999", 0}};
    for (const auto &c : cases) {
        UpdateSetting(QStringLiteral("config"), QStringLiteral("Delay"), QString::fromLatin1(c.text));
        LoadAllSettings();
        EXPECT_EQ(ConfigRec.Delay, c.delay) << c.text;
    }
    // The comparison has to happen on the wide value. LLONG_MAX cut to 32 bits first would be -1
    // and would clamp to 0 instead of the maximum.
    EXPECT_EQ(ClampDelay(LLONG_MAX), kMaxDelaySeconds);
    EXPECT_EQ(ClampDelay(LLONG_MIN), 0);
    EXPECT_EQ(ClampDelay(42), 42);

    // The bounds hold on the way out too. Code may put any number in ConfigRec.Delay, but -30
    // reaches the file as 0 and 86400 as 3600.
    ConfigRec.Delay = -30;
    SaveAllSettings();
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("Delay")), QStringLiteral("0"));
    ConfigRec.Delay = 86400;
    SaveAllSettings();
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("Delay")), QStringLiteral("3600"));
}

// Fixes the exact text that a save writes, since the next load has to read the same value from it.
TEST_F(Settings, SavedTextForms)
{
    LoadAllSettings();
    ConfigRec.Volume = 0.52;
    ConfigRec.Tare = 1040;
    ConfigRec.StartFreq = 10500.5;
    WeightRec.k = 0.000002;
    WeightRec.b = -3.25;
    WrRec.Parity = 'E';
    AutoRun = true;
    SampleRec.AutoSave = false;
    // Quotes, brackets, a semicolon and a comment mark would break or change a statement built by
    // joining text, so this name has to pass through as plain data.
    SampleRec.SampleName = QStringLiteral("麦样 \"A\"[1];--");
    SampleRec.SampleDir = QStringLiteral("/srv/样本/");
    PlcRec.HeartPort = 9000;
    // Moves the mark past the lines of the load above, so that NewLogLines below holds those of
    // the save alone.
    skip_ = LogLines().size();
    SaveAllSettings();
    // Rows come in id order, 1, 7 and 8, which puts StartFreq before Volume and Tare. Numbers are
    // written without padding zeros: 1040, not 1040.0.
    EXPECT_EQ(Query(Db("config"), "SELECT val FROM config WHERE nam IN ('Volume','Tare','StartFreq') ORDER BY id"),
              QStringList({"10500.5", "0.52", "1040"}));
    // Small numbers take the exponent form with a capital E and no leading zero in the exponent,
    // so 0.000002 is stored as 2E-6.
    EXPECT_EQ(Query(Db("weight"), "SELECT val FROM weight WHERE nam IN ('k','b') ORDER BY id"),
              QStringList({"2E-6", "-3.25"}));
    // A save writes True and False with a capital, while the first-run row holds "false".
    // BooleanTexts shows that a load accepts both spellings.
    EXPECT_EQ(Query(Db("conn"),
                    "SELECT nam, val FROM conn WHERE nam IN ('Parity','AutoRun','AutoSave','HeartPort') ORDER BY id"),
              QStringList({"Parity|E", "AutoRun|True", "AutoSave|False", "HeartPort|9000"}));
    // The save runs config, conn, manager, weight, which is not the order of the load, and it logs
    // no line for grain.
    EXPECT_EQ(NewLogLines(), QStringList({"[info ]系统：保存 config-系统参数 (设备参数).",
                                          "[info ]系统：保存 conn-系统参数 (扦捡系统、水分仪、存储参数).",
                                          "[info ]系统：保存 manager-管理参数 (手动模式口令).",
                                          "[info ]系统：保存 weight-参数 (y=kx+b)."}));
    ResetSettingsRecords();
    LoadAllSettings();
    EXPECT_EQ(WrRec.Parity, 'E');
    EXPECT_TRUE(AutoRun);
    EXPECT_EQ(WeightRec.k, 0.000002);
    EXPECT_EQ(SampleRec.SampleName, QStringLiteral("麦样 \"A\"[1];--"));
    EXPECT_EQ(SampleRec.SampleDir, QStringLiteral("/srv/样本/"));
}

// A load recognises a password that is not in stored form and hashes it in memory only. The file
// keeps the plain text until the next save replaces it.
TEST_F(Settings, PlainPasswordOfAnEarlierVersionIsMigrated)
{
    UpdateSetting(QStringLiteral("manager"), QStringLiteral("Admin"), QStringLiteral("480271"));
    LoadAllSettings();
    EXPECT_TRUE(IsPasswordStoredForm(ConfigRec.Password));
    EXPECT_TRUE(CheckPassword(QStringLiteral("480271")));
    // Blanks are not trimmed and neither a shorter nor a longer text matches, so the plain
    // password was hashed exactly as it stood in the file.
    for (const char *wrong : {" 480271", "480271 ", "48027", "", "4802710"})
        EXPECT_FALSE(CheckPassword(QString::fromLatin1(wrong))) << wrong;
    EXPECT_EQ(ReadSetting(QStringLiteral("manager"), QStringLiteral("Admin")), QStringLiteral("480271"));

    SaveAllSettings();
    const QString stored = ReadSetting(QStringLiteral("manager"), QStringLiteral("Admin"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2id$")));
    ResetSettingsRecords();
    LoadAllSettings();
    // The second load must take the stored form as it is. Hashing it once more would give another
    // string, as each hash has its own salt, and the password would no longer match.
    EXPECT_EQ(ConfigRec.Password, stored);
    EXPECT_TRUE(CheckPassword(QStringLiteral("480271")));

    // Takes the whole log, not just the new lines, so neither the password nor its hash may show
    // up in any step of the migration.
    const QStringList lines = LogLines();
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("480271")));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("argon2")));
}

TEST_F(Settings, PasswordChecksAreExact)
{
    SetPassword(QString());
    EXPECT_TRUE(CheckPassword(QString())); // an empty password is a password like any other
    EXPECT_FALSE(CheckPassword(QStringLiteral(" ")));
    SetPassword(QStringLiteral("Ab9"));
    EXPECT_TRUE(CheckPassword(QStringLiteral("Ab9")));
    EXPECT_FALSE(CheckPassword(QStringLiteral("ab9")));
    // Two hashes of one password differ, so a check has to go through CheckPassword and cannot
    // compare stored strings.
    EXPECT_NE(PasswordStoredForm(QStringLiteral("Ab9")), PasswordStoredForm(QStringLiteral("Ab9"))); // salted
    ConfigRec.Password.clear();
    EXPECT_FALSE(CheckPassword(QString())); // no password loaded accepts nothing
}

// An empty ConfigRec.Password means that nothing was loaded, not that the password is empty, which
// has a hash of its own. A save therefore leaves the Admin row alone; writing the empty text would
// lose the password.
TEST_F(Settings, AnUnloadedPasswordIsNeverWritten)
{
    const QString stored = ReadSetting(QStringLiteral("manager"), QStringLiteral("Admin"));
    SaveAllSettings(); // records never loaded: Password is empty
    EXPECT_EQ(ReadSetting(QStringLiteral("manager"), QStringLiteral("Admin")), stored);
}

// Without an Admin row the load must not fall back to the initial password, or deleting the row
// would be enough to open the manual mode with it.
TEST_F(Settings, MissingAdminRowOpensNothing)
{
    Exec(Db("manager"), "DELETE FROM manager;");
    LoadAllSettings();
    EXPECT_FALSE(CheckPassword(QString()));
    EXPECT_FALSE(CheckPassword(QStringLiteral(HUMITRO_INITIAL_PASSWORD)));
}

// With 小麦 renamed, the load has to pick another category. 玉米 gets code 0, below the 1 of 稻谷, but
// stays in row 2, so taking it shows that the code decides and not the row id.
TEST_F(Settings, MissingWheatIsLoggedAndTheFirstCategoryTaken)
{
    // 稻谷 has the lowest code but not the lowest row: the first category is
    // the first in code order, as the grain lists show them.
    Exec(Db("grain"), "UPDATE grain SET nam = '麦子' WHERE nam = '小麦';"
                      "UPDATE grain SET cod = 0 WHERE nam = '玉米';");
    // LoadAllSettings returns nullopt when 小麦 was found, the name of the category taken in its
    // place, or an empty name when there is no category at all.
    std::optional<QString> taken;
    ASSERT_NO_THROW(taken = LoadAllSettings());
    EXPECT_EQ(taken, QStringLiteral("玉米"));
    EXPECT_EQ(currentGrain.nam, QStringLiteral("玉米"));
    EXPECT_EQ(currentGrain.cod, 0);
    EXPECT_TRUE(currentGrain.flag);
    EXPECT_EQ(WeightRec.k, 1);
    EXPECT_EQ(WeightRec.b, 1);
    EXPECT_TRUE(CheckPassword(QStringLiteral(HUMITRO_INITIAL_PASSWORD)));
    EXPECT_FALSE(CheckPassword(QString()));
    // The missing grain is logged as an error, but the load goes on: weight and manager follow,
    // and the usual grain line is left out.
    EXPECT_EQ(NewLogLines(),
              QStringList({"[info ]系统：载入 config-系统参数 (设备参数).",
                           "[info ]系统：载入 conn-系统参数 (扦捡系统、水分仪、存储参数).",
                           "[error]粮种：载入小麦粮种失败--[Field cod Not found. Empty dataset].",
                           "[info ]粮种：改用第一个粮种类别[玉米].", "[info ]系统：载入 weight-系统参数 (y=kx+b).",
                           "[info ]系统：载入 manager-管理参数 (手动模式口令)."}));

    // With 小麦 back, nothing is taken instead.
    Exec(Db("grain"), "UPDATE grain SET nam = '小麦' WHERE nam = '麦子';");
    EXPECT_EQ(LoadAllSettings(), std::nullopt);
    EXPECT_EQ(currentGrain.nam, QStringLiteral("小麦"));
}

// Removing the flag = 1 rows removes every first-run grain row, so there is nothing to fall back
// to.
TEST_F(Settings, CatalogueWithoutCategoriesLeavesTheGrainCleared)
{
    Exec(Db("grain"), "DELETE FROM grain WHERE flag = 1;");
    // A leftover name shows that the load clears the record and does not merely leave it
    // untouched.
    currentGrain.nam = QStringLiteral("旧值");
    std::optional<QString> taken;
    ASSERT_NO_THROW(taken = LoadAllSettings());
    // This compares equal only if the optional holds an empty string. A nullopt, which means that
    // 小麦 was loaded, would fail here.
    EXPECT_EQ(taken, QString());
    EXPECT_EQ(currentGrain, TGrainRec{});
    EXPECT_TRUE(NewLogLines().contains(QStringLiteral("[info ]粮种：粮种库中没有粮种类别，未载入粮种.")));
}

// A missing file is skipped on load and on save: its fields keep their zeros instead of taking
// fallbacks, and the other groups still work.
TEST_F(Settings, MissingFilesSkipTheirGroups)
{
    ASSERT_TRUE(QFile::remove(Db("config")));
    ASSERT_TRUE(QFile::remove(Db("weight")));
    LoadAllSettings();
    EXPECT_EQ(ConfigRec.StartFreq, 0);
    EXPECT_EQ(ConfigRec.Delay, 0);
    EXPECT_EQ(WeightRec.k, 0);
    EXPECT_EQ(PlcRec.Port, 1502);
    const QStringList lines = NewLogLines();
    // Only conn, grain and manager are left to log a line.
    EXPECT_EQ(lines.size(), 3);
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("config-")));

    WeightRec.k = 5;
    Time2 = 45;
    // Opening a missing SQLite file for writing can create it empty, and CreateMissingStores would
    // then leave that empty file alone. Saves must therefore check that the file exists first.
    SaveWeightSettings();
    SaveAllSettings();
    EXPECT_FALSE(QFileInfo::exists(Db("weight")));
    EXPECT_FALSE(QFileInfo::exists(Db("config")));
    EXPECT_EQ(ReadSetting(QStringLiteral("conn"), QStringLiteral("Time2")), QStringLiteral("45"));
}

TEST_F(Settings, ConnWithTheFirstTenRowsOnly)
{
    ASSERT_TRUE(QFile::remove(Db("conn")));
    CreateMissingStores();
    // AutoRun is changed before the load adds the missing rows, so this also checks that adding
    // them keeps the rows already there.
    UpdateSetting(QStringLiteral("conn"), QStringLiteral("AutoRun"), QStringLiteral("1"));
    LoadAllSettings();
    EXPECT_TRUE(AutoRun);
    EXPECT_EQ(PlcRec.HeartPort, 8868);
    EXPECT_EQ(Query(Db("conn"), "SELECT count(*) FROM conn"), QStringList{"17"});
}

// Walks the setting definitions themselves, so a setting added to one of these tables is covered
// without a change here.
TEST_F(Settings, EveryTableSettingHasItsRowAndRoundTripsThroughSaveAndLoad)
{
    // Conn gets its later rows only from a load, so without this call the row comparison below
    // would fail for conn.
    LoadAllSettings();
    // Collects the address of every field. Two keys bound to one field would add the same address
    // once, leaving the set smaller than n.
    std::set<const void *> fields;
    int n = 0;
    for (const char *table : {"config", "conn", "weight"}) {
        const std::vector<const SettingDef *> settings = SettingsOf(QLatin1String(table));
        ASSERT_FALSE(settings.empty()) << table;
        // After the first run and a load the table holds exactly the defined rows.
        std::vector<const SettingDef *> byId = settings;
        // SettingsOf need not return the definitions in id order, so a copy is sorted to match the
        // query.
        std::ranges::sort(byId, {}, &SettingDef::id);
        QStringList rows;
        for (const SettingDef *s : byId)
            rows << QStringLiteral("%1|%2").arg(s->id).arg(QLatin1String(s->key));
        const QByteArray sql = QByteArrayLiteral("SELECT id, nam FROM ") + table + " ORDER BY id";
        EXPECT_EQ(Query(Db(table), sql.constData()), rows) << table;

        // A value of its own for every setting, none of them the first-run one.
        QStringList written;
        for (const SettingDef *s : settings) {
            // The counter runs on across the tables, so numbers and texts differ between settings
            // too. A mix-up of two such fields then shows up as a wrong value.
            ++n;
            // The field is a variant of typed pointers, and the lambda is compiled once per type.
            // A bool can only be flipped; a char stays within A to Z, so n = 27 gives 'B'.
            std::visit(
                [&](auto *v) {
                    using T = std::remove_pointer_t<decltype(v)>;
                    fields.insert(v);
                    if constexpr (std::is_same_v<T, double>)
                        *v = 100.25 + n;
                    else if constexpr (std::is_same_v<T, int32_t>)
                        *v = 100 + n;
                    else if constexpr (std::is_same_v<T, bool>)
                        *v = !*v;
                    else if constexpr (std::is_same_v<T, QString>)
                        *v = QStringLiteral("值%1").arg(n);
                    else if constexpr (std::is_same_v<T, char>)
                        *v = static_cast<char>('A' + n % 26);
                },
                s->field);
            // Keeps the text of the value before the save. The stored text and the reloaded value
            // are both compared with it, which tells a fault in saving from one in loading.
            written << SettingText(*s);
        }
        SaveAllSettings();
        QStringList stored;
        for (const SettingDef *s : settings)
            stored << ReadSetting(QLatin1String(table), QLatin1String(s->key));
        EXPECT_EQ(stored, written) << table;
        ResetSettingsRecords();
        LoadAllSettings();
        QStringList loaded;
        for (const SettingDef *s : settings)
            loaded << SettingText(*s);
        EXPECT_EQ(loaded, written) << table;
    }
    EXPECT_EQ(fields.size(), size_t(n)); // no two keys share a field
}

// Unlike Delay, a ranged setting is not moved to the nearest bound but replaced by its fallback:
// KeepDays 3650.5 gives 90, not 3650, while 12.7 is within range and becomes 12.
TEST_F(Settings, RangedSettingsTakeTheirFallbackOutsideTheirBounds)
{
    // The bounds hold both ends and are checked on the real number, before an
    // integer drops its fraction.
    const struct {
        const char *table, *key, *stored, *loaded;
    } cases[] = {
        {"analyse", "KeepDays", "12.7", "12"},       {"analyse", "KeepDays", "1", "1"},
        {"analyse", "KeepDays", "3650", "3650"},     {"analyse", "KeepDays", "3650.5", "90"},
        {"analyse", "KeepDays", "0.5", "90"},        {"analyse", "KeepDays", "1e10", "90"},
        {"analyse", "Tolerance", "100", "100"},      {"analyse", "Tolerance", "-0.1", "0.5"},
        {"calib", "SpreadTolerance", "1e3", "1000"}, {"calib", "SpreadTolerance", "", "0.5"},
        {"calib", "LabTolerance", "0.01", "0.01"},   {"calib", "LabTolerance", "5", "5"},
        {"calib", "LabTolerance", "0", "0.3"},       {"calib", "LabTolerance", "-0.2", "0.3"},
        {"calib", "LabTolerance", "5.01", "0.3"},    {"calib", "LabTolerance", "abc", "0.3"},
    };
    for (const auto &c : cases) {
        const QString table = QLatin1String(c.table), key = QLatin1String(c.key);
        UpdateSetting(table, key, QLatin1String(c.stored));
        LoadAllSettings();
        LoadAnalyseSettings();
        // SettingText prints the field in memory, not the text in the file, so a stored 1e3 shows
        // as 1000.
        EXPECT_EQ(SettingText(FindSetting(table, key)), QLatin1String(c.loaded)) << c.key << " " << c.stored;
    }
}

// The calib table lives in the config file. Its rows are deleted but the table stays, and the load
// puts both rows back under their ids.
TEST_F(Settings, ALostCalibrationRowComesBackWithItsFirstValue)
{
    Exec(Db("config"), "DELETE FROM calib;");
    LoadAllSettings();
    EXPECT_EQ(CalibRec.SpreadTolerance, 0.5);
    EXPECT_EQ(CalibRec.LabTolerance, 0.3);
    // The parentheses around the list keep the macro from splitting it at the comma inside the
    // braces.
    EXPECT_EQ(Query(Db("config"), "SELECT id, nam, val FROM calib ORDER BY id"),
              (QStringList{"1|SpreadTolerance|0.5", "2|LabTolerance|0.3"}));
    EXPECT_TRUE(NewLogLines().filter(QStringLiteral("校准参数")).isEmpty());
}

} // namespace
