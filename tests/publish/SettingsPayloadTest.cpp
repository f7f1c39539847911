// The settings table, the JSON payloads, the outbox and the two places that
// hand results on (automatic mode's event 3, the stored manual test).
#include "ActuatorLib.h"
#include "AnalyseSettings.h"
#include "AutoMode.h"
#include "AutoResults.h"
#include "CalibrationHistory.h"
#include "MqttLink.h"
#include "MqttSettings.h"
#include "Outbox.h"
#include "ResultPayload.h"
#include "ResultPublisher.h"
#include "ResultSink.h"
#include "StoreFixture.h"
#include "WaitFor.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTimeZone>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Every test body starts with the stores already on disk, so a call of CreateMissingStores inside
// a test stands for a second start of the program.
class PublishStoreTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // No manager.db: its password hash would cost seconds and nothing here reads it.
        QFile(Db("manager")).open(QIODevice::WriteOnly);
        // Has to follow the line that makes the empty manager file: only stores that are missing
        // get created, so the file's mere presence is what skips the hash.
        CreateMissingStores();
    }
    QString MqttDb() const { return program_ + QStringLiteral("config/mqtt.db"); }
};

// A parse error is reported but does not stop the test. The caller then gets an empty object, and
// its checks on the single fields fail after the message that shows the payload.
QJsonObject Json(const QByteArray &payload)
{
    QJsonParseError error{};
    const QJsonDocument d = QJsonDocument::fromJson(payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
    return d.object();
}

} // namespace

TEST_F(PublishStoreTest, FirstRunWritesTheEightRowsForTheGroupOnlyAndLogsIt)
{
    // The stores exist since SetUp, so this repeated call must not add a second set of rows; the
    // query below would list them.
    CreateMissingStores();
    const QString host = QSysInfo::machineHostName();
    // Query joins the columns of a row with a bar, so an empty value shows as a trailing bar, as
    // in "1|Host|".
    EXPECT_EQ(Query(MqttDb(), "SELECT id, nam, val FROM mqtt ORDER BY id"),
              (QStringList{"1|Host|", "2|Port|1883", "3|Tls|0", "4|CaFile|", "5|User|", "6|Password|",
                           "7|Topic|humitro/" + host, "8|Panel|" + host}));
    // Every operator account of the group publishes; no other account reads the password.
    EXPECT_EQ(QFileInfo(MqttDb()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]系统：初始化创建 mqtt-参数数据库.")));
    const MqttConfig c = LoadMqttConfig();
    // The first-run rows leave publishing off, although port and topic already hold usable
    // defaults.
    EXPECT_FALSE(c.enabled());
    EXPECT_EQ(c.topic, "humitro/" + host);
}

TEST_F(PublishStoreTest, AMissingFileIsMadeAgainAndTheOtherStoresAreUntouched)
{
    CreateMissingStores();
    Exec(MqttDb(), "UPDATE mqtt SET val = 'broker.plant' WHERE nam = 'Host'");
    CreateMissingStores(); // existing: left alone
    EXPECT_EQ(LoadMqttConfig().host, "broker.plant");
    // Taken before the mqtt file is removed, so that the comparison at the end shows whether
    // making one store again disturbs another.
    const QStringList conn = Query(Db("conn"), "SELECT id, nam, val FROM conn ORDER BY id");
    QFile::remove(MqttDb());
    CreateMissingStores();
    EXPECT_EQ(LoadMqttConfig().host, "");
    EXPECT_EQ(Query(Db("conn"), "SELECT id, nam, val FROM conn ORDER BY id"), conn);
}

TEST_F(PublishStoreTest, BadPortTextsFallBackTo1883AndSayWhy)
{
    CreateMissingStores();
    // The texts cover an empty value, no number at all, the two values just outside 1 to 65535, a
    // negative one and a number with a letter behind it.
    for (const char *text : {"", "abc", "0", "65536", "-1", "1883x"}) {
        // The text is pasted into the statement, which works because none of the six holds a
        // quote. The temporary byte array lives until Exec returns, so the pointer stays valid for
        // the call.
        Exec(MqttDb(), QStringLiteral("UPDATE mqtt SET val = '%1' WHERE nam = 'Port'")
                           .arg(QLatin1String(text))
                           .toUtf8()
                           .constData());
        // Declared inside the loop, so a message left by an earlier text cannot satisfy the check
        // for this one.
        QString problem;
        EXPECT_EQ(LoadMqttConfig(&problem).port, 1883) << text;
        EXPECT_TRUE(problem.contains(QStringLiteral("端口"))) << text;
    }
    // Blanks around a good number are no error: " 8883 " reads as 8883 and leaves the problem text
    // empty.
    Exec(MqttDb(), "UPDATE mqtt SET val = ' 8883 ' WHERE nam = 'Port'");
    QString problem;
    EXPECT_EQ(LoadMqttConfig(&problem).port, 8883);
    EXPECT_TRUE(problem.isEmpty());
}

TEST_F(PublishStoreTest, SavedSettingsReadBackAndAMissingRowIsAdded)
{
    CreateMissingStores();
    // With the row gone, saving has to insert Panel while it updates the others. A plain update
    // would lose the panel name, and a blind insert would show up in the count at the end.
    Exec(MqttDb(), "DELETE FROM mqtt WHERE nam = 'Panel'");
    MqttConfig c = LoadMqttConfig();
    c.host = QStringLiteral("127.0.0.1");
    c.port = 8883;
    c.tls = true;
    // Quotes, a semicolon, brackets and Chinese text have to come back unchanged, here and in the
    // fields below; a statement put together from raw text would break on them.
    c.caFile = QStringLiteral("/etc/ca [x]; 'y'.crt");
    c.user = QStringLiteral("lab");
    c.password = QStringLiteral("p'w\"d;");
    c.topic = QStringLiteral("plant/干燥机1");
    c.panel = QStringLiteral("干燥机1");
    SaveMqttConfig(c);
    EXPECT_EQ(LoadMqttConfig(), c);
    EXPECT_EQ(Query(MqttDb(), "SELECT COUNT(*) FROM mqtt WHERE nam = 'Panel'"), QStringList{"1"});
}

TEST(ResultPayloadTest, AutomaticResultHasEveryFieldCjkNamesAndNegativeMoisture)
{
    MeasuredResult r;
    // A fixed offset of 8 hours instead of the local zone makes the expected time text the same on
    // every machine. The 250 ms check that the fraction is kept.
    r.time = QDateTime(QDate(2026, 3, 5), QTime(9, 30, 15, 250), QTimeZone(8 * 3600));
    r.grainCode = 2;
    r.grainName = QStringLiteral("玉米（新粮）");
    // 0xFF85 is 65413; as a signed 16-bit number that is 65413 - 65536 = -123, and divided by 100
    // it gives the -1.23 expected below.
    r.moisture = static_cast<int16_t>(0xFF85) / 100.0; // -123 written back
    r.raw = 812;
    r.temperature = 25.3;
    r.humidity = 60.5;
    const QByteArray p = ResultPayload(17, QStringLiteral("干燥机-1"), r);
    EXPECT_TRUE(p.contains("玉米（新粮）")) << "UTF-8, not escaped";
    const QJsonObject o = Json(p);
    EXPECT_EQ(o.value("seq").toInteger(), 17);
    EXPECT_EQ(o.value("time").toString(), "2026-03-05T09:30:15.250+08:00");
    EXPECT_EQ(o.value("panel").toString(), QStringLiteral("干燥机-1"));
    EXPECT_EQ(o.value("mode").toString(), "auto");
    EXPECT_EQ(o.value("grainCode").toInt(), 2);
    EXPECT_EQ(o.value("grainName").toString(), QStringLiteral("玉米（新粮）"));
    EXPECT_DOUBLE_EQ(o.value("moisture").toDouble(), -1.23);
    EXPECT_EQ(o.value("raw").toInt(), 812);
    EXPECT_DOUBLE_EQ(o.value("temperature").toDouble(), 25.3);
    EXPECT_DOUBLE_EQ(o.value("humidity").toDouble(), 60.5);
    EXPECT_EQ(o.value("fault").toInt(), 0);
    EXPECT_FALSE(o.contains("weight"));
    EXPECT_FALSE(o.contains("calibration")); // never saved: no field at all
    // The last id needs more than 32 bits, so an id cut short on its way into the JSON would be
    // noticed. It is read with toInteger because toInt could not hold it.
    for (const int64_t id : {int64_t{1}, int64_t{12}, int64_t{5'000'000'000}}) {
        r.calibration = id;
        EXPECT_EQ(Json(ResultPayload(17, QStringLiteral("p"), r)).value("calibration").toInteger(), id);
    }
}

TEST(ResultPayloadTest, NoNumberIsEverPublishedAsANumber)
{
    MeasuredResult r;
    r.manual = true;
    // A zone west of UTC, so the sign of the offset in the time text is checked as well.
    r.time = QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone(-5 * 3600));
    r.moisture = std::numeric_limits<double>::quiet_NaN();
    r.temperature = std::numeric_limits<double>::infinity();
    r.weight = -std::numeric_limits<double>::infinity();
    // A manual result without a density must look like one whose value is no number: the field is
    // there and holds null.
    r.density = std::nullopt;
    const QByteArray p = ResultPayload(1, QStringLiteral("p"), r);
    EXPECT_FALSE(p.contains("nan") || p.contains("inf") || p.contains("NaN")) << p.toStdString();
    const QJsonObject o = Json(p);
    // isNull is false for a key that does not exist, so this also requires each of the four fields
    // to be present.
    for (const char *k : {"moisture", "temperature", "weight", "density"})
        EXPECT_TRUE(o.value(QLatin1String(k)).isNull()) << k;
    EXPECT_EQ(o.value("mode").toString(), "manual");
    EXPECT_TRUE(o.value("time").toString().endsWith("-05:00"));
}

TEST_F(PublishStoreTest, SeqGrowsByOneAndSurvivesDeletingEverySentRow)
{
    CreateMissingStores();
    // The callback receives the number given to the new row and makes it the payload, so the
    // stored text shows which seq was used. The 100 is the creation time.
    auto add = [] { return AppendOutbox([](qint64 seq) { return QByteArray::number(seq); }, 100); };
    EXPECT_EQ(add(), 1);
    EXPECT_EQ(add(), 2);
    // The outbox is now empty. A next number worked out from the rows still stored would start at
    // 1 again, but the add below must return 3.
    EXPECT_EQ(DeleteOutboxThrough(2), 2);
    CreateMissingStores(); // a restart
    EXPECT_EQ(add(), 3);
    EXPECT_EQ(ReadOutbox(0, 10).size(), 1);
    EXPECT_EQ(ReadOutbox(0, 10).first().payload, "3");
    EXPECT_EQ(Query(Db("data"), "SELECT COUNT(*) FROM data"), QStringList{"0"}) << "sample rows untouched";
}

TEST_F(PublishStoreTest, UnsentResultsStayWhateverTheirAgeAndTheClock)
{
    CreateMissingStores();
    // A host makes the publisher take up its work; the port then keeps it from delivering, so a
    // row that disappears was dropped and not sent.
    Exec(MqttDb(), "UPDATE mqtt SET val = '127.0.0.1' WHERE nam = 'Host'");
    Exec(MqttDb(), "UPDATE mqtt SET val = '1' WHERE nam = 'Port'"); // nothing listens there
    CreateMissingStores();
    // AnalyseRec is shared by the whole test program, so it is put back after the publisher has
    // run.
    const TAnalyseRec saved = AnalyseRec;
    // With 10 days kept, the row that is 11 days old lies just past the limit.
    AnalyseRec.KeepDays = 10;
    // Far older than the results' retention, from a clock that read 2000,
    // and from a clock set forward to 2040: all wait for the broker.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (qint64 created : {now - 11 * 86400LL, 946'684'800LL, 2'208'988'800LL, now})
        AppendOutbox([](qint64) { return QByteArray("{}"); }, created);
    {
        // The inner block ends the publisher's life before the settings are restored and the table
        // is read.
        ResultPublisher publisher;
        publisher.Start();
        EXPECT_EQ(publisher.backlog(), 4);
        publisher.Stop();
    }
    AnalyseRec = saved;
    EXPECT_EQ(Query(Db("data"), "SELECT seq || '|' || created FROM outbox ORDER BY seq"),
              QStringList({QStringLiteral("1|%1").arg(now - 11 * 86400LL), QStringLiteral("2|946684800"),
                           QStringLiteral("3|2208988800"), QStringLiteral("4|%1").arg(now)}));
}

TEST_F(PublishStoreTest, NothingIsQueuedWhilePublishingIsOff)
{
    ResultPublisher publisher;
    // The host is still empty after the first run, so starting leaves the link off, and the result
    // handed in below must not leave a row behind.
    publisher.Start();
    MeasuredResult r;
    r.time = QDateTime::currentDateTime();
    publisher.Result(r);
    EXPECT_EQ(Query(Db("data"), "SELECT COUNT(*) FROM outbox"), QStringList{"0"});
    EXPECT_EQ(publisher.state(), LinkState::Off);
}

namespace {
// Stands in for the automatic page: it drops every text and answers the two fault lookups with an
// empty string, so the test sees only what reaches the sink.
struct NullView final : AutoModeView {
    void SetAutoInfo(const QString &) override {}
    void SetAutoRet(const QString &) override {}
    void SetAutoRetError(const QString &) override {}
    void SetAutoLinkError(const QString &) override {}
    QString FaultStatusText(int) override { return {}; }
    QString FaultReasonText(int) override { return {}; }
};
// Keeps a copy of each result in order of arrival, so the index in got is the number of the
// measurement.
struct Collect final : ResultSink {
    QList<MeasuredResult> got;
    void Result(const MeasuredResult &r) override { got.append(r); }
};
} // namespace

TEST_F(PublishStoreTest, AMeasurementHandsOnWhatThePlcReadsWhenItEnds)
{
    ActuatorLib lib; // not loaded: the callback needs none of it
    NullView view;
    Collect sink;
    SetResultSink(&sink);
    InitAutoMode(&lib, &view);
    // Event 3 and then the end of the measurement: event 4 with the
    // instrument's fault code, or 255.
    auto measure = [](uint16_t grain, uint16_t raw, uint16_t endEvent = 4, uint16_t fault = 0) {
        // The slots used here are the event in 0, the grain in 1, the raw value in 3, temperature
        // and humidity in tenths in 5 and 6 (253 is 25.3) and the fault code in 9.
        uint16_t rec[10] = {3, grain, 0, raw, 0, 253, 605, 0, 0, 0};
        SlaveEventCallback(rec, 0);
        // Event 3 overwrites the raw value with the moisture in hundredths. It is picked up before
        // the same record is used again for the end event.
        const uint16_t written = rec[3];
        rec[0] = endEvent;
        rec[9] = fault;
        SlaveEventCallback(rec, 0);
        return written;
    };
    // Raw 1000 times 0.01 is 10.0 %, written back in hundredths as 1000 again.
    EXPECT_EQ(measure(1, 1000), 1000); // 稻谷: 0.01 x
    EXPECT_EQ(measure(9, 1000), 0);    // no such grain: 0 written back
    measure(1, 1000, 4, 16);           // the hopper was empty
    measure(1, 0);                     // nothing read
    measure(1, 1000, 255, 0);          // the fault code could not be read after it
    // All five must have arrived before the calibration is saved; otherwise a late one could
    // already carry its id. Flagged measurements count too, since they are handed on like good
    // ones.
    EXPECT_TRUE(WaitFor([&] { return sink.got.size() == 5; }, 5000));
    // A calibration saved meanwhile: the next result names it, stored and handed on.
    CalibrationRecord saved;
    saved.cod = 1;
    saved.nam = QStringLiteral("稻谷");
    saved.kind = CalibrationKind::Intercept;
    saved.before = {"0"};
    saved.after = {"0"};
    // The returned id is what the sixth result must carry in the sink, in the JSON and in the
    // stored row. The record's code 1 is the grain measured next.
    const int64_t cal = AppendCalibrationRecord(saved);
    measure(1, 1000);
    EXPECT_TRUE(WaitFor([&] { return sink.got.size() == 6; }, 5000));
    // Automatic mode is shut down before its sink is taken away, and both steps come before the
    // local sink, view and lib go out of scope.
    ShutdownAutoMode();
    SetResultSink(nullptr);
    // Stops the test here if a result is missing, because the checks below index the list
    // directly.
    ASSERT_EQ(sink.got.size(), 6);
    EXPECT_EQ(sink.got[5].calibration, cal);
    EXPECT_EQ(Json(ResultPayload(6, QStringLiteral("p"), sink.got[5])).value("calibration").toInteger(), cal);
    const QList<AutoResultRow> stored = ReadLatestAutoResults(10);
    ASSERT_EQ(stored.size(), 6);
    EXPECT_EQ(stored[5].cal, cal);
    // A row without a calibration holds NULL in the table and reads back as 0; the count below
    // checks the NULL itself.
    EXPECT_EQ(stored[0].cal, 0);
    EXPECT_EQ(Query(Db("data"), "SELECT count(*) FROM autodata WHERE cal IS NULL"), QStringList{"5"});
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(sink.got[i].calibration) << i;
    const MeasuredResult &a = sink.got[0];
    EXPECT_FALSE(a.manual);
    EXPECT_EQ(a.grainCode, 1);
    EXPECT_EQ(a.grainName, QStringLiteral("稻谷"));
    ASSERT_TRUE(a.moisture);
    EXPECT_DOUBLE_EQ(*a.moisture, 10.0);
    EXPECT_EQ(a.raw, 1000);
    EXPECT_DOUBLE_EQ(a.temperature, 25.3);
    EXPECT_DOUBLE_EQ(a.humidity, 60.5);
    EXPECT_EQ(a.fault, 0);
    // The instrument reported fault 0 for this one; the 0xFFFD comes from the unknown grain. Its
    // moisture is present and 0, which value_or(-1) tells apart from a missing value.
    EXPECT_EQ(sink.got[1].fault, 0xFFFD);
    EXPECT_DOUBLE_EQ(sink.got[1].moisture.value_or(-1), 0.0);
    // A flagged measurement is never published as good.
    EXPECT_EQ(sink.got[2].fault, 16);
    EXPECT_EQ(sink.got[3].fault, 0xFFFD);
    // Raw 0 carries the same code as the unknown grain, but here there is no moisture at all.
    EXPECT_FALSE(sink.got[3].moisture);
    // End event 255 yields 0xFFFF even though the fault slot of the record held 0.
    EXPECT_EQ(sink.got[4].fault, 0xFFFF);
}

// The library a start leaves unopened is found, and is the one built against.
TEST(MqttLibraryTest, VersionComesFromTheLoadedLibrary)
{
    QString error;
    EXPECT_EQ(MqttLibraryVersion(&error), QStringLiteral(HUMITRO_MOSQUITTO_VERSION)) << error.toStdString();
}
