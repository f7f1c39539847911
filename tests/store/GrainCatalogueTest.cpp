/*
 * Checks the grain catalogue against a real grain.db that is created afresh for each test.
 * Categories and their varieties share one table: a variety carries its category's code, and the
 * flag is set on the category's row alone. Lists show a variety as category, dash, name, and the
 * lookups split that text again, which is why names with dashes get tests of their own. The saving
 * functions write to the row held in the global currentGrain, so tests load it before they save.
 */
#include "GrainCatalogue.h"
#include "AppError.h"
#include "StoreFixture.h"

#include <QFileInfo>

namespace {

class Grain : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
    }
    // The parent is looked up first because the new row takes its code and coefficients: under
    // wheat it gets code 4 and 0.01 as its second coefficient.
    void AddUnderWheat(const QString &name) { AddGrainVariety(LoadGrainByListText(QStringLiteral("小麦")), name); }
};

// Builds an expected record to compare as a whole. coef[0] stands for the column coef1, and the
// numbers are texts, so "0" and "0.0" would differ.
TGrainRec Row(int cod, const char *no, const char *nam, std::array<const char *, 5> coef, const char *intercept,
              bool flag)
{
    TGrainRec r;
    r.cod = cod;
    r.no = QString::fromUtf8(no);
    r.nam = QString::fromUtf8(nam);
    for (size_t i = 0; i < 5; ++i)
        r.coef[i] = QString::fromUtf8(coef[i]);
    r.intercept = QString::fromUtf8(intercept);
    r.flag = flag;
    return r;
}

TEST_F(Grain, FreshCatalogue)
{
    EXPECT_EQ(FillGrainList(), QStringList({"稻谷", "玉米", "大豆", "小麦"}));
    EXPECT_EQ(FillCategoryNames(), QStringList({"稻谷", "玉米", "大豆", "小麦"}));
    EXPECT_EQ(CategoryCodeOf(QStringLiteral("大豆")), 3);
    EXPECT_EQ(LoadGrainByListText(QStringLiteral("小麦")),
              Row(4, "4", "小麦", {"0", "0.01", "0", "0", "0"}, "0", true));
    EXPECT_EQ(NextGrainNumber(), QStringLiteral("5"));
}

TEST_F(Grain, AddingAVariety)
{
    const qsizetype lines = LogLines().size();
    AddUnderWheat(QStringLiteral("强筋"));
    // The types are queried as well: the number is kept as text, which matters for how the next
    // one is found, and the flag as an integer.
    EXPECT_EQ(Query(Db("grain"), "SELECT cod, no, nam, coef1, coef2, coef3, coef4, coef5, intercept, flag, "
                                 "typeof(no), typeof(flag) FROM grain WHERE id = 5"),
              QStringList{"4|5|强筋|0|0.01|0|0|0|0|0|text|integer"});
    EXPECT_EQ(FillGrainList().last(), QStringLiteral("小麦-强筋"));
    EXPECT_EQ(FillCategoryNames().size(), 4);
    EXPECT_EQ(LogLines().mid(lines), QStringList{"[info ]系统：数据库 [grain] 新增一条粮种信息."});
    // The count is limited to one category, so the same variety name is still free under code 1.
    EXPECT_EQ(CountGrain(QStringLiteral("强筋"), 4), 1);
    EXPECT_EQ(CountGrain(QStringLiteral("强筋"), 1), 0);
}

TEST_F(Grain, ListTextLookups)
{
    AddUnderWheat(QStringLiteral("强筋"));
    EXPECT_EQ(LoadGrainByListText(QStringLiteral("小麦-强筋")),
              Row(4, "5", "强筋", {"0", "0.01", "0", "0", "0"}, "0", false));
    EXPECT_TRUE(LoadGrainByListText(QStringLiteral("小麦")).flag);
    // With a known category and an unknown variety the lookup gives an empty record and no error.
    // An unknown or empty category, as in the loop below, throws instead.
    EXPECT_EQ(LoadGrainByListText(QStringLiteral("小麦-无此")), TGrainRec{});
    for (const char *text : {"-强筋", "麦子", "麦子-强筋"}) {
        try {
            LoadGrainByListText(QString::fromUtf8(text));
            ADD_FAILURE() << text;
        } catch (const AppError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Field cod Not found. Empty dataset"));
        }
    }
}

// A text without a dash names the category's own row, so both parts are equal. Of several dashes
// the second ends the row's name: "小麦-a-b" gives "a", and the rest is dropped.
TEST_F(Grain, SplittingListTexts)
{
    const struct {
        const char *text, *category, *row;
    } cases[] = {{"小麦", "小麦", "小麦"}, {"小麦-强筋", "小麦", "强筋"}, {"小麦-a-b", "小麦", "a"},
                 {"-x", "", "x"},          {"小麦-", "小麦", ""},         {"", "", ""}};
    for (const auto &c : cases) {
        QString category, row;
        SplitGrainListText(QString::fromUtf8(c.text), &category, &row);
        EXPECT_EQ(category, QString::fromUtf8(c.category)) << c.text;
        EXPECT_EQ(row, QString::fromUtf8(c.row)) << c.text;
    }
}

// Saving from a category's row writes the coefficients to all rows with its code; saving from a
// variety changes that row only. So wheat's 1.5 reaches both varieties, and the later 7 stays with
// one of them.
TEST_F(Grain, SavingCoefficientsOfACategoryReachesItsVarieties)
{
    AddUnderWheat(QStringLiteral("强筋"));
    AddUnderWheat(QStringLiteral("弱筋"));
    currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
    currentGrain.coef = {QStringLiteral("1.5"), QStringLiteral("2"), QStringLiteral("-0.25"), QStringLiteral("0"),
                         QStringLiteral("1E-6")};
    SaveGrainCoefficients();
    EXPECT_EQ(Query(Db("grain"), "SELECT nam, coef1, coef5 FROM grain WHERE coef1 = '1.5' ORDER BY id"),
              QStringList({"小麦|1.5|1E-6", "强筋|1.5|1E-6", "弱筋|1.5|1E-6"}));
    // Another category keeps its own coefficients.
    EXPECT_EQ(LoadGrainByListText(QStringLiteral("玉米")).coef[0], QStringLiteral("0"));

    currentGrain = LoadGrainByListText(QStringLiteral("小麦-强筋"));
    currentGrain.coef[0] = QStringLiteral("7");
    SaveGrainCoefficients();
    EXPECT_EQ(Query(Db("grain"), "SELECT nam, coef1 FROM grain WHERE cod = 4 ORDER BY id"),
              QStringList({"小麦|1.5", "强筋|7", "弱筋|1.5"}));
    const QStringList lines = LogLines();
    EXPECT_EQ(lines.last(), QStringLiteral("[info ]系统：保存 grain-粮种参数 (五个校准系数)."));
}

// Wheat and its variety share code 4, and the lookup has to return the category's row. Codes
// without a category, 0 and 9, give an empty record.
TEST_F(Grain, CategoryByCode)
{
    AddUnderWheat(QStringLiteral("强筋"));
    EXPECT_EQ(LoadCategoryByCode(4).nam, QStringLiteral("小麦"));
    EXPECT_EQ(LoadCategoryByCode(1).nam, QStringLiteral("稻谷"));
    EXPECT_EQ(LoadCategoryByCode(0), TGrainRec{});
    EXPECT_EQ(LoadCategoryByCode(9), TGrainRec{});
    // A missing file is not created by the lookup.
    ASSERT_TRUE(QFile::remove(Db("grain")));
    EXPECT_THROW(LoadCategoryByCode(4), AppError);
    EXPECT_FALSE(QFileInfo::exists(Db("grain")));
}

// The next number is one more than the greatest text. After "9" comes "10", but as text "9" is
// still greater than "10", so the seventh variety gets "10" again: numbers are not unique, and
// rows must not be identified by them.
TEST_F(Grain, NumberingComparesTexts)
{
    QStringList numbers;
    for (int i = 1; i <= 7; ++i) {
        AddUnderWheat(QStringLiteral("v%1").arg(i));
        numbers.append(LoadGrainByListText(QStringLiteral("小麦-v%1").arg(i)).no);
    }
    EXPECT_EQ(numbers, QStringList({"5", "6", "7", "8", "9", "10", "10"}));
    Exec(Db("grain"), "DELETE FROM grain;");
    // With no rows there is no greatest number, and the result is an empty text rather than "1".
    EXPECT_EQ(NextGrainNumber(), QString());
}

TEST_F(Grain, NamesWithDashesQuotesAndBrackets)
{
    AddUnderWheat(QStringLiteral("a-b"));
    EXPECT_EQ(FillGrainList().last(), QStringLiteral("小麦-a-b"));
    // The list shows the full name, but splitting its text yields the variety "a", which does not
    // exist, so the lookup comes back empty.
    EXPECT_EQ(LoadGrainByListText(QStringLiteral("小麦-a-b")), TGrainRec{});

    const QString tricky = QStringLiteral("麦\"x\"['y'];");
    AddUnderWheat(tricky);
    EXPECT_EQ(CountGrain(tricky, 4), 1);
    EXPECT_EQ(LoadGrainByListText(QStringLiteral("小麦-") + tricky).nam, tricky);
    // The new name comes before the old one, and the new category's code before the old one's: the
    // row moves from wheat (4) to rice (1). It stays last in the list, since its place does not
    // follow its category.
    RenameGrain(tricky + QStringLiteral("2"), tricky, 1, 4);
    EXPECT_EQ(FillGrainList().last(), QStringLiteral("稻谷-") + tricky + QStringLiteral("2"));
    DeleteGrain(QStringLiteral("稻谷-") + tricky + QStringLiteral("2"));
    EXPECT_EQ(CountGrain(tricky + QStringLiteral("2"), 1), 0);
}

TEST_F(Grain, UpdateRenameDeleteAndIntercept)
{
    AddUnderWheat(QStringLiteral("强筋"));
    TGrainRec r = LoadGrainByListText(QStringLiteral("小麦-强筋"));
    r.no = QStringLiteral("77");
    r.coef[2] = QStringLiteral("3");
    UpdateGrain(r);
    EXPECT_EQ(Query(Db("grain"), "SELECT no, coef3, flag FROM grain WHERE nam = '强筋'"), QStringList{"77|3|0"});
    r.nam = QStringLiteral("没有");
    UpdateGrain(r); // no row matches: nothing, no error
    UpdateCategoryCoefficients(Row(2, "2", "玉米", {"9", "9", "9", "9", "9"}, "0", true));
    EXPECT_EQ(Query(Db("grain"), "SELECT nam FROM grain WHERE coef1 = '9'"), QStringList{"玉米"});

    currentGrain = LoadGrainByListText(QStringLiteral("小麦-强筋"));
    const qsizetype lines = LogLines().size();
    // Written to the row of currentGrain only: the query for intercepts other than 0 finds this
    // variety and not its category.
    SaveGrainIntercept(QStringLiteral("-0.35"));
    EXPECT_EQ(Query(Db("grain"), "SELECT nam, intercept FROM grain WHERE intercept <> '0'"), QStringList{"强筋|-0.35"});
    EXPECT_EQ(LogLines().mid(lines), QStringList{"[info ]系统：保存截距参数-[-0.35] 到 [强筋]粮种信息."});

    RenameGrain(QStringLiteral("硬麦"), QStringLiteral("强筋"), 4, 4);
    EXPECT_EQ(FillGrainList().last(), QStringLiteral("小麦-硬麦"));
    // Deleting an unknown variety of a known category changes nothing, so four categories and one
    // variety remain. With an empty category, as at the end, it throws.
    DeleteGrain(QStringLiteral("小麦-无此"));
    EXPECT_EQ(FillGrainList().size(), 5);
    DeleteGrain(QStringLiteral("小麦-硬麦"));
    EXPECT_EQ(FillGrainList().size(), 4);
    EXPECT_THROW(DeleteGrain(QStringLiteral("-硬麦")), AppError);
}

// Once its category's row is gone, a variety is still listed, with nothing before the dash. Such a
// text cannot be looked up, because the empty category matches no row.
TEST_F(Grain, VarietyWhoseCategoryIsGoneStartsWithADash)
{
    AddUnderWheat(QStringLiteral("强筋"));
    Exec(Db("grain"), "DELETE FROM grain WHERE nam = '小麦';");
    EXPECT_EQ(FillGrainList(), QStringList({"稻谷", "玉米", "大豆", "-强筋"}));
    EXPECT_THROW(LoadGrainByListText(QStringLiteral("-强筋")), AppError);
}

// With grain.db missing, adding and saving return without an error, do not create the file and log
// nothing, so no line claims a save that did not happen.
TEST_F(Grain, WithoutItsFileAddingAndSavingDoNothing)
{
    ASSERT_TRUE(QFile::remove(Db("grain")));
    const qsizetype lines = LogLines().size();
    TGrainRec wheat;
    wheat.cod = 4;
    AddGrainVariety(wheat, QStringLiteral("强筋"));
    currentGrain.nam = QStringLiteral("小麦");
    SaveGrainCoefficients();
    SaveGrainIntercept(QStringLiteral("1"));
    EXPECT_FALSE(QFileInfo::exists(Db("grain")));
    EXPECT_EQ(LogLines().size(), lines);
}

} // namespace
