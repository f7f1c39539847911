// Automatic results kept for the analysis page, from the callback as the
// library calls it: one row per measurement, in order, written only by the UI
// task once the measurement has ended, with the reason it ended with, and a
// store that fails never stops automatic mode.
#include "ActuatorLib.h"
#include "AnalyseSettings.h"
#include "AutoMode.h"
#include "SampleStore.h"
#include "Settings.h"
#include "StoreFiles.h"
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

struct KeepingView final : AutoModeView {
    QString info, ret, err;
    QList<AutoResultRow> stored;
    void SetAutoInfo(const QString &t) override { info = t; }
    void SetAutoRet(const QString &t) override { ret = t; }
    void SetAutoRetError(const QString &t) override { err = t; }
    void SetAutoLinkError(const QString &) override {}
    QString FaultStatusText(int) override { return QString(); }
    QString FaultReasonText(int) override { return QString(); }
    void AutoResultStored(const AutoResultRow &row) override { stored << row; }
};

class AutoResultsStore : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
        LoadAnalyseSettingsOrDefaults();
        InitAutoMode(&lib, &view);
    }
    void TearDown() override
    {
        ShutdownAutoMode();
        StoreTest::TearDown();
    }
    // The record as the library fills it at each event.
    static std::array<uint16_t, 10> Record(uint16_t code, uint16_t grain, uint16_t raw)
    {
        std::array<uint16_t, 10> r{};
        r[0] = code;
        r[1] = grain;
        r[3] = raw;
        r[4] = raw;
        r[5] = 0xFFCE; // -5.0 °C
        r[6] = 453;
        return r;
    }
    void Fire(uint16_t code, uint16_t grain = 0, uint16_t raw = 0, uint16_t fault = 0)
    {
        auto r = Record(code, grain, raw);
        r[9] = fault;
        SlaveEventCallback(r.data(), 0);
        QCoreApplication::sendPostedEvents();
    }
    QStringList Rows() const
    {
        return Query(Db("data"), "SELECT id, cod, nam, raw, mois, temp, water, fault FROM autodata ORDER BY id");
    }

    ActuatorLib lib; // not loaded
    KeepingView view;
};

TEST_F(AutoResultsStore, OneRowPerMeasurementInOrder)
{
    for (uint16_t code : {1, 2})
        Fire(code, 4);
    Fire(3, 4, 1286);
    Fire(4);
    Fire(3, 1, 0); // no reading: kept without a moisture
    Fire(4);
    Fire(3, 9, 1000); // no category: 0 written back and the record says so
    Fire(4);
    Fire(3, 4, 1286); // the hopper was empty: the instrument's code wins
    Fire(4, 0, 0, 16);
    Fire(3, 4, 1286); // the fault code could not be read after it
    Fire(255);
    for (uint16_t code : {5, 254, 255, 100, 0})
        Fire(code);
    EXPECT_EQ(Rows(), QStringList({QStringLiteral("1|4|小麦|1286|12.86|-5.0|45.3|0"),
                                   QStringLiteral("2|1|稻谷|0|<null>|-5.0|45.3|65533"),
                                   QStringLiteral("3|9||1000|0.0|-5.0|45.3|65533"),
                                   QStringLiteral("4|4|小麦|1286|12.86|-5.0|45.3|16"),
                                   QStringLiteral("5|4|小麦|1286|12.86|-5.0|45.3|65535")}));
    ASSERT_EQ(view.stored.size(), 5);
    EXPECT_EQ(view.stored[0].id, 1);
    EXPECT_TRUE(view.stored[0].plotted());
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(view.stored[i].plotted()) << i;
    // The clock reading of the row is the local time counted as UTC.
    const int64_t now = LocalEpochSeconds(QDateTime::currentDateTime());
    EXPECT_LE(std::abs(view.stored[0].tim - now), 5);
}

TEST_F(AutoResultsStore, NothingIsWrittenOnTheLibrarysThread)
{
    std::thread library([] {
        for (int i = 0; i < 5; ++i) {
            auto r = Record(3, 4, uint16_t(1000 + i));
            SlaveEventCallback(r.data(), 0);
            auto end = Record(4, 4, uint16_t(1000 + i));
            SlaveEventCallback(end.data(), 0);
        }
    });
    library.join();
    EXPECT_TRUE(Rows().isEmpty()); // the five tasks wait for the UI thread
    QCoreApplication::sendPostedEvents();
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(rows[i].startsWith(QStringLiteral("%1|4|小麦|%2|").arg(i + 1).arg(1000 + i)));
}

// Nothing measured is lost when automatic mode ends: a measurement whose end
// the stop cut off is kept as ended by it; events still queued at shutdown
// are kept as they came.
TEST_F(AutoResultsStore, MeasurementsOpenWhenTheServerStopsAreKept)
{
    Fire(3, 4, 1286);
    SetAutoMode(false);
    QCoreApplication::sendPostedEvents();
    auto start = Record(3, 4, 1000), end = Record(4, 4, 1000);
    SlaveEventCallback(start.data(), 0);
    SlaveEventCallback(end.data(), 0);
    ShutdownAutoMode();
    EXPECT_EQ(Rows(), QStringList({QStringLiteral("1|4|小麦|1286|12.86|-5.0|45.3|65531"),
                                   QStringLiteral("2|4|小麦|1000|10.0|-5.0|45.3|0")}));
}

TEST_F(AutoResultsStore, AFailingStoreIsLoggedOnceAndAutomaticModeGoesOn)
{
    ASSERT_TRUE(QFile::remove(Db("data")));
    for (int i = 0; i < 3; ++i) {
        Fire(3, 4, 1286);
        Fire(4);
        EXPECT_EQ(view.ret, QStringLiteral("粮种代码: 4, 粮种名称: 小麦, 含水率: 12.86%"));
    }
    EXPECT_TRUE(view.stored.isEmpty());
    EXPECT_FALSE(QFile::exists(Db("data")));
    int failures = 0;
    for (const QString &l : LogLines())
        failures += l.startsWith(QStringLiteral("[error]存储：自动检测结果保存失败--["));
    EXPECT_EQ(failures, 1);
}

} // namespace
