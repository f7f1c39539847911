// Automatic results kept for the analysis page, from the callback as the
// library calls it: one row per event 3, in order, written only by the UI
// task, and a store that fails never stops automatic mode.
#include "ActuatorLib.h"
#include "AnalyseSettings.h"
#include "AutoMode.h"
#include "SampleStore.h"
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
        PrepareAnalysisStores();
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
    void Fire(uint16_t code, uint16_t grain = 0, uint16_t raw = 0)
    {
        auto r = Record(code, grain, raw);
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

TEST_F(AutoResultsStore, OneRowPerEvent3InOrder)
{
    for (uint16_t code : {1, 2})
        Fire(code, 4);
    Fire(3, 4, 1286);
    Fire(4);
    Fire(3, 1, 0); // no reading: kept without a moisture
    Fire(4);
    Fire(3, 9, 1000); // no category: 0 written back and the record says so
    Fire(4);
    for (uint16_t code : {254, 255, 100, 0})
        Fire(code);
    EXPECT_EQ(Rows(), QStringList({QStringLiteral("1|4|小麦|1286|12.86|-5.0|45.3|0"),
                                   QStringLiteral("2|1|稻谷|0|<null>|-5.0|45.3|0"),
                                   QStringLiteral("3|9||1000|0.0|-5.0|45.3|65533")}));
    ASSERT_EQ(view.stored.size(), 3);
    EXPECT_EQ(view.stored[0].id, 1);
    EXPECT_TRUE(view.stored[0].plotted());
    EXPECT_FALSE(view.stored[2].plotted());
    // The clock reading of the row is the local time counted as UTC.
    const int32_t now = LocalEpochSeconds(QDateTime::currentDateTime());
    EXPECT_LE(std::abs(view.stored[0].tim - now), 5);
}

TEST_F(AutoResultsStore, NothingIsWrittenOnTheLibrarysThread)
{
    std::thread library([] {
        for (int i = 0; i < 5; ++i) {
            auto r = Record(3, 4, uint16_t(1000 + i));
            SlaveEventCallback(r.data(), 0);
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
