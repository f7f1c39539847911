// Calibrations carried between panels: the file one panel exports, its
// refusals, the preview and the import into another panel's catalogue.
#include "WorkflowFixture.h"

#include "CalibrationHistory.h"
#include "CalibrationTransfer.h"
#include "GrainCatalogue.h"
#include "GrainSave.h"
#include "MoistureCalc.h"
#include "SafeOpen.h"
#include "StorePaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <unistd.h>

namespace {

// The same texts as TransferGrain's default coefficients. They are compared as text, so "3E-6" has
// to come through export, import and store without being rewritten.
const std::array<QString, 5> kTransferCoef{"1", "0.001", "3E-6", "-1E-9", "0"};
// Local clock time, which the file name shows as 20240305-090000.
const QDateTime kTransferTime(QDate(2024, 3, 5), QTime(9, 0, 0), Qt::LocalTime);
const QString kTransferPanel = QStringLiteral("干燥塔1号");

// A file of the given grains (JSON objects, joined) from panel "入库"; root
// replaces the fields before "grains" when given.
QByteArray TransferFile(const QStringList &grains, const char *root = nullptr)
{
    const QString head =
        root ? QString::fromUtf8(root) : QStringLiteral(R"("format":"humitro-calibration","version":1,"panel":"入库")");
    // Both texts go into one arg call, which fills the two places at once, so a percent sign in
    // the first text is not taken for a place marker.
    return QStringLiteral("{%1,\"grains\":[%2]}").arg(head, grains.join(u',')).toUtf8();
}

// coef and intercept are pasted in as raw JSON, quotes included, so a test can pass bare numbers,
// null or too few values. The name is always "x", which differs from the catalogue's and makes the
// preview add （文件中为[x]）.
QString TransferGrain(int code, const char *coef = R"("1","0.001","3E-6","-1E-9","0")",
                      const char *intercept = "\"0.35\"")
{
    return QStringLiteral(R"({"code":%1,"name":"x","coefficients":[%2],"intercept":%3})")
        .arg(QString::number(code), QString::fromUtf8(coef), QString::fromUtf8(intercept));
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray ReadFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CalibrationTransferTest : public WorkflowTest {
protected:
    // A second panel: its own program folder with first-run stores, in use
    // from here on.
    void SwitchToSecondPanel()
    {
        ASSERT_TRUE(second_.isValid());
        ASSERT_TRUE(QDir(second_.path()).mkpath(QStringLiteral("config")));
        // The paths have to point at the second folder before the next two calls, which create
        // folders and stores wherever the paths lead at that moment.
        InitStorePaths(second_.path() + u'/');
        EnsureFolders();
        CreateMissingStores();
    }
    // In id order, which for the first-run catalogue puts code 4 at index 3. Each row reads code,
    // name, five coefficients, intercept, joined by '|'.
    QStringList Rows() const
    {
        return Query(Db("grain"),
                     "SELECT cod, nam, coef1, coef2, coef3, coef4, coef5, intercept FROM grain ORDER BY id");
    }
    // new1 holds the first coefficient for kind 1 and the intercept for kind 2, so an import of
    // kTransferCoef with 0.35 gives "4|1|1|…" and "4|2|0.35|…".
    QStringList History() const
    {
        return Query(Db("grain"), "SELECT cod, kind, new1, reason FROM calhist ORDER BY id");
    }

    QTemporaryDir second_;
};

TEST_F(CalibrationTransferTest, ExportThenImportGivesTheSameCalibrationOnTheSecondPanel)
{
    ASSERT_TRUE(SaveRowCoefficients(LoadCategoryByCode(4), kTransferCoef, {}).saved);
    // The category is loaded again, so the record passed in already has the coefficients saved one
    // line above. The two saves leave the two history entries that are expected in the file.
    ASSERT_TRUE(SaveRowIntercept(LoadCategoryByCode(4), QStringLiteral("0.35"), {}).saved);
    const MoistureResult first = ComputeMoisture(LoadCategoryByCode(4), 1500);
    ASSERT_TRUE(first.valid);

    const CalibrationExport e = ExportCalibration(program_, 4, kTransferPanel, kTransferTime);
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    EXPECT_EQ(e.path, program_ + QStringLiteral("干燥塔1号-校准-20240305-090000.json"));
    const QByteArray bytes = ReadFileBytes(e.path);
    EXPECT_TRUE(bytes.contains("\n    \"format\": \"humitro-calibration\"")) << bytes.constData(); // indented
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]校准导出：[小麦]的校准写入[%1].").arg(e.path)));

    const CalibrationImport file = ReadCalibrationFile(bytes);
    ASSERT_TRUE(file.refusal.isEmpty()) << file.refusal.toStdString();
    EXPECT_EQ(file.panel, kTransferPanel);
    // The export time is local, so the offset depends on the machine's time zone and only its form
    // can be checked here. TheExportTimeKeepsItsOffset checks an exact one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2024-03-05T09:00:00([+-]\\d\\d:\\d\\d|Z)$"))
                    .match(file.exported)
                    .hasMatch())
        << file.exported.toStdString();
    ASSERT_EQ(file.grains.size(), 1);
    EXPECT_EQ(file.grains[0].code, 4);
    EXPECT_EQ(file.grains[0].name, QStringLiteral("小麦"));
    // The history goes along, newest first.
    ASSERT_EQ(file.grains[0].history.size(), 2u);
    EXPECT_EQ(file.grains[0].history[0].kind, CalibrationKind::Intercept);
    EXPECT_EQ(file.grains[0].history[0].after[0], QStringLiteral("0.35"));
    EXPECT_EQ(file.grains[0].history[1].after, kTransferCoef);
    // The entry carries the values from before the change too: 0.01 is the second coefficient of
    // the first-run 小麦.
    EXPECT_EQ(file.grains[0].history[1].before[1], QStringLiteral("0.01"));

    SwitchToSecondPanel();
    const MoistureResult before = ComputeMoisture(LoadCategoryByCode(4), 1500);
    // Shows that the second panel starts with another calibration; otherwise the equal results at
    // the end would prove nothing.
    EXPECT_NE(before.moisture, first.moisture);
    const ImportPreview preview = PreviewImport(file);
    EXPECT_EQ(PreviewLines(preview),
              QStringList{"粮种代码[4][小麦]：校准系数 0,0.01,0,0,0 → 1,0.001,3E-6,-1E-9,0；截距 0 → 0.35"});
    EXPECT_TRUE(History().isEmpty()); // a preview writes nothing
    EXPECT_EQ(ApplyImport(preview), QStringList{"粮种代码[4][小麦]：已导入校准系数和截距"});

    const TGrainRec imported = LoadCategoryByCode(4);
    EXPECT_EQ(imported.coef, kTransferCoef);
    EXPECT_EQ(imported.intercept, QStringLiteral("0.35"));
    // The coefficients are saved before the intercept, and the reason names the panel the file
    // came from.
    EXPECT_EQ(History(), (QStringList{"4|1|1|导入自 干燥塔1号", "4|2|0.35|导入自 干燥塔1号"}));
    const MoistureResult second = ComputeMoisture(imported, 1500);
    // Compared exactly, without a tolerance: identical coefficient texts have to give the
    // identical result.
    EXPECT_EQ(second.moisture, first.moisture);
    EXPECT_EQ(second.word, first.word);
    // The page saves' own log lines.
    const QStringList log = LogLines();
    // One line from the save on the first panel and one from the import on the second: the import
    // saves through the same logged path as the page.
    EXPECT_EQ(
        log.filter(QStringLiteral("[info ]粮种：保存[小麦]粮种信息, 代码[4], 校准系数[1,0.001,3E-6,-1E-9,0]")).size(),
        2);
    EXPECT_EQ(log.filter(QStringLiteral("[info ]粮种：保存 [小麦] 粮种信息, 代码-[4], 截距-[0.35]")).size(), 2);

    // Again: nothing differs, nothing is written.
    const ImportPreview again = PreviewImport(file);
    EXPECT_EQ(PreviewLines(again), QStringList{"粮种代码[4][小麦]：与本机相同，无需导入"});
    EXPECT_EQ(ApplyImport(again), QStringList{"粮种代码[4][小麦]：与本机相同，未改动"});
    EXPECT_EQ(History().size(), 2);
}

TEST_F(CalibrationTransferTest, OnlyThePartThatDiffersIsSaved)
{
    // A root without the panel field. The history then gives 未命名 as the origin.
    const char *const noPanel = R"("format":"humitro-calibration","version":1)";
    const struct {
        // stored is a line of Rows() and history a line of History(). The single history entry
        // proves that the part that is equal was not saved as well.
        const char *coef, *intercept, *root, *line, *stored, *history;
    } cases[] = {
        {R"("0","0.01","0","0","0")", "\"0.4\"", nullptr, "粮种代码[4][小麦]：已导入截距", "4|小麦|0|0.01|0|0|0|0.4",
         "4|2|0.4|导入自 入库"},
        {R"("0","0.02","0","0","0")", "\"0\"", nullptr, "粮种代码[4][小麦]：已导入校准系数", "4|小麦|0|0.02|0|0|0|0",
         "4|1|0|导入自 入库"},
        // Letter for letter: "0.010" is another text, though the same number.
        {R"("0","0.010","0","0","0")", "\"0\"", nullptr, "粮种代码[4][小麦]：已导入校准系数", "4|小麦|0|0.010|0|0|0|0",
         "4|1|0|导入自 入库"},
        // Bare numbers of a file edited by hand: stored in the general form.
        {R"(0,0.02,0,0,1e-7)", "0", nullptr, "粮种代码[4][小麦]：已导入校准系数", "4|小麦|0|0.02|0|0|1E-7|0",
         "4|1|0|导入自 入库"},
        {R"("0","0.01","0","0","0")", "\"0.4\"", noPanel, "粮种代码[4][小麦]：已导入截距", "4|小麦|0|0.01|0|0|0|0.4",
         "4|2|0.4|导入自 未命名"},
    };
    for (const auto &c : cases) {
        // Puts 小麦 back to its first-run calibration. The other three coefficients are "0" in every
        // case and need no reset. The emptied history leaves each case with its own entry only.
        Exec(Db("grain"), "UPDATE grain SET coef2 = '0.01', coef5 = '0', intercept = '0'; DELETE FROM calhist;");
        const QByteArray bytes = TransferFile({TransferGrain(4, c.coef, c.intercept)}, c.root);
        EXPECT_EQ(ApplyImport(PreviewImport(ReadCalibrationFile(bytes))), QStringList{QString::fromUtf8(c.line)});
        EXPECT_EQ(Rows().at(3), QString::fromUtf8(c.stored)) << c.line;
        EXPECT_EQ(History(), QStringList{QString::fromUtf8(c.history)}) << c.line;
    }
}

TEST(CalibrationFileBytesTest, TheExportTimeKeepsItsOffset)
{
    // A fixed offset of 28800 s, so the expected +08:00 does not depend on the time zone of the
    // machine running the test.
    const QDateTime beijing(QDate(2024, 3, 5), QTime(9, 0, 0), QTimeZone(8 * 3600));
    const QJsonObject root = QJsonDocument::fromJson(CalibrationFileBytes({}, kTransferPanel, beijing)).object();
    EXPECT_EQ(root.value(QStringLiteral("exported")).toString(), QStringLiteral("2024-03-05T09:00:00+08:00"));
}

TEST_F(CalibrationTransferTest, FilesThatCannotBeImportedAreRefusedWhole)
{
    const QString grain = TransferGrain(4);
    QByteArray limit = TransferFile({grain});
    // Pads with blanks, which JSON allows after the closing brace, to exactly the maximum size.
    // This file is still read, while one more blank makes it "oversized", so the limit itself is
    // allowed.
    limit.append(kCalibrationFileMaxBytes - limit.size(), ' ');
    const struct {
        const char *what;
        QByteArray bytes;
        const char *refusal; // nullptr: read
    } cases[] = {
        {"not JSON", "{\"format\":\"humitro-calibration\",", "不是校准文件"},
        {"a list", "[1,2]", "不是校准文件"},
        {"other format", TransferFile({grain}, R"("format":"humitro-backup","version":1)"), "不是校准文件"},
        {"no format", TransferFile({grain}, R"("version":1)"), "不是校准文件"},
        {"version as text", TransferFile({grain}, R"("format":"humitro-calibration","version":"1")"), "不是校准文件"},
        {"version 0", TransferFile({grain}, R"("format":"humitro-calibration","version":0)"), "不是校准文件"},
        {"newer version", TransferFile({grain}, R"("format":"humitro-calibration","version":2)"),
         "校准文件版本较新，无法导入"},
        {"no grains", TransferFile({}), "校准文件中没有粮种，无法导入"},
        {"oversized", limit + ' ', "文件超过1 MB，不是校准文件"},
        {"at the size limit", limit, nullptr},
        {"byte-order mark", "\xEF\xBB\xBF" + TransferFile({grain}), nullptr},
        {"unknown fields", TransferFile({grain}, R"("format":"humitro-calibration","version":1,"dryer":{"id":3})"),
         nullptr},
    };
    for (const auto &c : cases) {
        const CalibrationImport file = ReadCalibrationFile(c.bytes);
        EXPECT_EQ(file.refusal, c.refusal ? QString::fromUtf8(c.refusal) : QString()) << c.what;
        // A refused file hands over no grains at all, so nothing of it can reach a preview.
        EXPECT_EQ(file.grains.size(), c.refusal ? 0 : 1) << c.what;
    }
}

TEST_F(CalibrationTransferTest, BadGrainsAreRefusedOneByOneAndTheOthersGoIn)
{
    // Codes 5 and 6 are added so that their entries fail on the intercept; without these
    // categories they would be refused like code 9, for having no counterpart.
    InsertGrain(5, QStringLiteral("5"), QStringLiteral("高粱"), kTransferCoef, QStringLiteral("0"), true);
    InsertGrain(6, QStringLiteral("6"), QStringLiteral("大麦"), kTransferCoef, QStringLiteral("0"), true);
    const QStringList rows = Rows();
    // Each entry but the first one for code 4 has one fault. "0.0" and "-0" count as zero, "0,5"
    // is no number because of its comma, and null is reported as an empty text. A code given as
    // text or as 2.5 counts as no code, and the message then gives the entry's place in the file,
    // 9 and 10.
    const QByteArray bytes = TransferFile({
        TransferGrain(9),
        TransferGrain(1, R"("1","abc","0","0","0")"),
        TransferGrain(2, R"("0","0.0","0","-0","0")"),
        TransferGrain(3, R"("1","0.001","3E-6","-1E-9")"),
        TransferGrain(5, R"("1","0.001","3E-6","-1E-9","0")", "\"0,5\""),
        TransferGrain(6, R"("1","0.001","3E-6","-1E-9","0")", "null"),
        TransferGrain(4),
        TransferGrain(4, R"("2","0.001","3E-6","-1E-9","0")"),
        QStringLiteral(R"({"code":"4","coefficients":["1","1","1","1","1"],"intercept":"0"})"),
        QStringLiteral(R"({"code":2.5,"coefficients":["1","1","1","1","1"],"intercept":"0"})"),
    });
    // Split from the list below because the lines keep the file's order and the one good grain
    // stands between them. Refusals read the same in the preview and in the import's result; only
    // the line for 小麦 changes.
    const QStringList refusals{
        "粮种代码[9]在本机没有对应的粮食种类，未导入",
        "粮种代码[1]的校准系数[abc]不是数值，未导入",
        "粮种代码[2]的校准系数全为0，不是有效的校准结果，未导入",
        "粮种代码[3]的校准系数不是5个数值，未导入",
        "粮种代码[5]的截距[0,5]不是数值，未导入",
        "粮种代码[6]的截距[]不是数值，未导入",
    };
    const QStringList after{
        "粮种代码[4]在文件中重复，未导入",
        "文件中第9个粮种没有粮种代码，未导入",
        "文件中第10个粮种没有粮种代码，未导入",
    };
    const ImportPreview preview = PreviewImport(ReadCalibrationFile(bytes));
    EXPECT_EQ(PreviewLines(preview), refusals +
                                         QStringList{"粮种代码[4][小麦]（文件中为[x]）：校准系数 0,0.01,0,0,0 → "
                                                     "1,0.001,3E-6,-1E-9,0；截距 0 → 0.35"} +
                                         after);
    EXPECT_EQ(ApplyImport(preview), refusals + QStringList{"粮种代码[4][小麦]：已导入校准系数和截距"} + after);
    QStringList expected = rows;
    // The first entry for code 4 wins: coefficient 1 is 1, not the 2 of the repeated entry. All
    // other rows have to be as before.
    expected[3] = QStringLiteral("4|小麦|1|0.001|3E-6|-1E-9|0|0.35");
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(History().size(), 2);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[error]校准导入：粮种代码[9]在本机没有对应的粮食种类，未导入")));
}

TEST_F(CalibrationTransferTest, AGrainWhoseSaveFailsDoesNotStopTheOthers)
{
    // Makes SQLite abort any update of the row with code 1 with a text the test can find again,
    // which stands for a save that fails in the middle of an import.
    Exec(Db("grain"), "CREATE TRIGGER rice_full BEFORE UPDATE ON grain WHEN NEW.cod = 1 "
                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    // The preview is taken while all three categories exist. The import therefore has to look at
    // the catalogue again and cannot rely on what the preview found.
    const ImportPreview preview =
        PreviewImport(ReadCalibrationFile(TransferFile({TransferGrain(1), TransferGrain(3), TransferGrain(4)})));
    // A category removed after the preview.
    Exec(Db("grain"), "DELETE FROM grain WHERE cod = 3");
    const QStringList lines = ApplyImport(preview);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("粮种代码[1][稻谷]：未导入；校准系数导入失败（")))
        << lines[0].toStdString();
    // The database's own message is passed on in the grain's line.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("disk full"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("粮种代码[3][大豆]：未导入；本机已没有这个粮食种类"));
    EXPECT_EQ(lines[2], QStringLiteral("粮种代码[4][小麦]：已导入校准系数和截距"));
    // Nothing of the failed grain is stored: the intercept is still 0 too, although the file has
    // 0.35.
    EXPECT_EQ(Rows().at(0), QStringLiteral("1|稻谷|0|0.01|0|0|0|0"));
    // Index 2 and not 3, because the row of code 3 is gone.
    EXPECT_EQ(Rows().at(2), QStringLiteral("4|小麦|1|0.001|3E-6|-1E-9|0|0.35"));
    EXPECT_EQ(LogLines().filter(QStringLiteral("[error]校准导入：粮种代码[1][稻谷]：未导入")).size(), 1);
}

// Slashes of both kinds become '_', control characters and leading dots are dropped, and dots
// inside the name stay. So "../up" gives "_up", and a name with nothing left, such as "..", falls
// back to 未命名.
TEST(CalibrationFileNameTest, ThePanelNameIsMadeSafeForAFileName)
{
    const struct {
        QString panel;
        const char *name;
    } cases[] = {
        {QStringLiteral("干燥塔1号"), "干燥塔1号"},
        {QStringLiteral("a/b\\c"), "a_b_c"},
        {QStringLiteral("..hidden"), "hidden"},
        {QStringLiteral("../up"), "_up"},
        {QStringLiteral("line\nbreak\t\x7f"), "linebreak"},
        {QStringLiteral("a.b"), "a.b"},
        {QString(), "未命名"},
        {QStringLiteral(".."), "未命名"},
        {QString(70, u'塔'), nullptr}, // 64 kept
    };
    for (const auto &c : cases) {
        // The nullptr case: 70 characters go in and 64 are expected before the fixed rest of the
        // name.
        const QString expected = c.name ? QString::fromUtf8(c.name) : QString(64, u'塔');
        EXPECT_EQ(CalibrationFileName(c.panel, kTransferTime), expected + QStringLiteral("-校准-20240305-090000.json"))
            << c.panel.toStdString();
    }
}

TEST_F(CalibrationTransferTest, ExportWritesNewFilesOnlyAndSaysWhyNot)
{
    // All categories, in code order.
    const CalibrationExport all = ExportCalibration(program_, std::nullopt, kTransferPanel, kTransferTime);
    ASSERT_TRUE(all.ok) << all.error.toStdString();
    QList<int> codes;
    // The loop runs over a member of a temporary; binding to that member keeps the whole result
    // alive until the loop ends.
    for (const CalibrationFileGrain &g : ReadCalibrationFile(ReadFileBytes(all.path)).grains)
        codes << g.code.value_or(-1);
    EXPECT_EQ(codes, (QList<int>{1, 2, 3, 4}));

    // A second export at the same second: numbered, the first one kept.
    const QByteArray first = ReadFileBytes(all.path);
    // Changes the catalogue between the two exports, so that writing over the first file would
    // alter its bytes and show in the comparison below.
    ASSERT_TRUE(SaveRowIntercept(LoadCategoryByCode(4), QStringLiteral("0.2"), {}).saved);
    const CalibrationExport next = ExportCalibration(program_, 4, kTransferPanel, kTransferTime);
    ASSERT_TRUE(next.ok) << next.error.toStdString();
    // The number goes before the extension and starts at 2.
    EXPECT_EQ(next.path, program_ + QStringLiteral("干燥塔1号-校准-20240305-090000-2.json"));
    EXPECT_EQ(ReadFileBytes(all.path), first);

    // A link planted under the name: refused, not written through.
    const QString target = program_ + QStringLiteral("target.txt");
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("keep");
    t.close();
    // Exactly the name an export for panel "p" at kTransferTime would take.
    const QString link = program_ + QStringLiteral("p-校准-20240305-090000.json");
    ASSERT_EQ(::symlink(target.toUtf8().constData(), link.toUtf8().constData()), 0);
    const CalibrationExport linked = ExportCalibration(program_, 4, QStringLiteral("p"), kTransferTime);
    // An ordinary file under the name leads to a numbered one, but a link ends the export with an
    // error.
    EXPECT_FALSE(linked.ok);
    EXPECT_TRUE(linked.error.contains(NotRegularText(link))) << linked.error.toStdString();
    EXPECT_EQ(ReadFileBytes(target), QByteArray("keep"));

    const struct {
        const char *what;
        QString folder;
        std::optional<int> code;
        const char *start;
    } refusals[] = {
        {"unknown code", program_, 9, "粮种代码[9]没有对应的粮食种类，未导出！"},
        {"no folder", program_ + QStringLiteral("missing"), 4, "校准文件写入失败（"},
    };
    for (const auto &c : refusals) {
        const CalibrationExport e = ExportCalibration(c.folder, c.code, kTransferPanel, kTransferTime);
        EXPECT_FALSE(e.ok) << c.what;
        // A failed export gives no path, so a caller cannot mistake it for a written file.
        EXPECT_TRUE(e.path.isEmpty()) << c.what;
        EXPECT_TRUE(e.error.startsWith(QString::fromUtf8(c.start))) << e.error.toStdString();
    }
    // The refused link and the two cases above. The exports that worked add no error line.
    EXPECT_EQ(LogLines().filter(QStringLiteral("[error]校准导出：")).size(), 3);
}

} // namespace
