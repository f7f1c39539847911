// The lab values entered against results: the typed value refused outside
// 0–40 % or when no number, one value per result (a second replaces it and
// says so), and the pairs following their results out under the retention.
#include "LabPairs.h"
#include "AppError.h"
#include "AutoResults.h"
#include "StoreFixture.h"

namespace {

// Each test gets fresh stores, so the table of pairs starts out empty.
class LabPairs : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
    }
    // A complete pair with fixed values. The time grows with the result's id (id 7 gives
    // 1700000007), so a row can be traced to its result; cal is left unset, as for a pair without
    // one.
    static LabPairRow Pair(int64_t resultId, double lab, LabResultSource source = LabResultSource::Automatic)
    {
        LabPairRow p;
        p.source = source;
        p.resultId = resultId;
        p.tim = 1700000000 + resultId;
        p.cod = 4;
        p.nam = QStringLiteral("小麦");
        p.mois = 12.86;
        p.raw = 1286;
        p.temp = -5.5;
        p.lab = lab;
        p.sample = QStringLiteral("A-17");
        p.entered = 1700009000;
        return p;
    }
};

// Both limits belong to the range: 0 and 40 pass, -0.01 and 40.01 do not. Blanks around the number
// are dropped, a decimal comma is refused, and so are "nan" and "inf", which Qt's own conversion
// would accept as numbers.
TEST_F(LabPairs, TypedValueRefusedOutsideTheRangeOrWhenNoNumber)
{
    const QString noNumber = QStringLiteral("化验水分不是数字，请重新输入");
    const QString outside = QStringLiteral("化验水分超出范围（0～40%），请重新输入");
    const struct {
        const char *text;
        std::optional<double> value;
        QString refusal;
    } cases[] = {
        {"13.45", 13.45, {}},   {" 0 ", 0.0, {}},      {"40", 40.0, {}},       {"40.01", {}, outside},
        {"-0.01", {}, outside}, {"", {}, noNumber},    {"12,5", {}, noNumber}, {"abc", {}, noNumber},
        {"nan", {}, noNumber},  {"inf", {}, noNumber},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const LabValue v = ParseLabMoisture(QString::fromUtf8(c.text));
        EXPECT_EQ(v.value, c.value);
        EXPECT_EQ(v.refusal.toStdString(), c.refusal.toStdString());
    }
    LabPairRow bad = Pair(1, 40.5);
    // Storing checks the range again for callers that did not go through the parser, and nothing
    // is written when it throws.
    EXPECT_THROW(StoreLabPair(bad), AppError);
    EXPECT_TRUE(ReadLabPairs(4).isEmpty());
}

// StoreLabPair returns whether it replaced an earlier value. A pair is identified by source and
// result id together, so id 7 of the manual results stands beside id 7 of the automatic ones.
TEST_F(LabPairs, OneValuePerResultASecondReplacesIt)
{
    LabPairRow first = Pair(7, 13.10);
    EXPECT_FALSE(StoreLabPair(first));
    LabPairRow manual = Pair(7, 11.00, LabResultSource::Manual); // another table's id 7
    EXPECT_FALSE(StoreLabPair(manual));
    LabPairRow again = Pair(7, 13.25);
    again.sample = QStringLiteral("A-18");
    again.cal = 12;
    EXPECT_TRUE(StoreLabPair(again));

    const QList<LabPairRow> rows = ReadLabPairs(4);
    ASSERT_EQ(rows.size(), 2);
    // Picked by source, so the test does not depend on the order in which the two rows come back.
    const LabPairRow &r = rows[0].source == LabResultSource::Automatic ? rows[0] : rows[1];
    EXPECT_EQ(r.resultId, 7);
    EXPECT_EQ(r.tim, 1700000007);
    EXPECT_EQ(r.nam, QStringLiteral("小麦"));
    EXPECT_DOUBLE_EQ(r.mois, 12.86);
    EXPECT_EQ(r.raw, 1286);
    EXPECT_DOUBLE_EQ(r.temp, -5.5);
    EXPECT_DOUBLE_EQ(r.lab, 13.25);
    EXPECT_EQ(r.sample, QStringLiteral("A-18"));
    EXPECT_EQ(r.entered, 1700009000);
    EXPECT_EQ(r.cal, 12);
    // An unset cal is stored as NULL and read as 0; the query below shows the NULL itself.
    EXPECT_EQ((rows[0].source == LabResultSource::Manual ? rows[0] : rows[1]).cal, 0);
    EXPECT_EQ(Query(Db("data"), "SELECT src, cal FROM labpair ORDER BY src"),
              QStringList({QStringLiteral("0|12"), QStringLiteral("1|<null>")}));
    EXPECT_TRUE(ReadLabPairs(5).isEmpty());
}

// Results 100 and 10 days older than the newest, and the newest itself, each get a pair. A
// retention of 90 days removes the first, and its pair has to follow.
TEST_F(LabPairs, PairsLeaveWithTheirResults)
{
    const int64_t day = 86400, newest = 1700000000;
    QList<int64_t> ids;
    for (int64_t tim : {newest - 100 * day, newest - 10 * day, newest}) {
        AutoResultRow r;
        r.tim = tim;
        r.cod = 4;
        r.hasResult = true;
        r.mois = 12.86;
        InsertAutoResult(r);
        ids << r.id;
    }
    for (int64_t id : ids) {
        LabPairRow p = Pair(id, 13.0);
        StoreLabPair(p);
    }
    LabPairRow manual = Pair(ids[0], 13.0, LabResultSource::Manual); // not an automatic result's value
    StoreLabPair(manual);

    // Results go first, because PruneLabPairs drops the pairs whose result no longer exists;
    // before this step it would find none.
    ASSERT_EQ(PruneAutoResults(90), 1);
    EXPECT_EQ(PruneLabPairs(), 1);
    // A second run finds nothing more, so it can be repeated at will.
    EXPECT_EQ(PruneLabPairs(), 0);
    QList<int64_t> left;
    for (const LabPairRow &p : ReadLabPairs(4))
        if (p.source == LabResultSource::Automatic)
            left << p.resultId;
    EXPECT_EQ(left, ids.mid(1));
    // Two automatic pairs and the manual one, which stays although it bears the id of the removed
    // automatic result.
    EXPECT_EQ(ReadLabPairs(4).size(), 3);
}

} // namespace
