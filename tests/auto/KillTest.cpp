// The program killed (SIGKILL) at seeded random moments of a run of
// automatic measurements, then started again: every database stays whole,
// and the results stored are the measurements made, in order, without a
// double and without a gap, only the last ones of a run may be missing.
// Manual tests need the window and a password, which a separate program
// process cannot be driven through; their writes (the sample row, then the
// CSV line) are made by a small child that is killed the same way.
//
// HUMITRO_KILL_SEED=<n> repeats a run; the seed in use is printed.
#include "FreePort.h"
#include "MqttSettings.h"
#include "PlcClient.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "StoreFixture.h"
#include "TextForms.h"
#include "WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

namespace {

constexpr int kKills = 8;

quint32 Seed()
{
    bool ok = false;
    const quint32 given = qEnvironmentVariable("HUMITRO_KILL_SEED").toUInt(&ok);
    const quint32 seed = ok ? given : QRandomGenerator::global()->generate();
    std::printf("kill test seed: HUMITRO_KILL_SEED=%u\n", seed);
    std::fflush(stdout);
    return seed;
}

// Every database of the folder passes SQLite's own check.
void ExpectDatabasesWhole(const QString &root, const std::string &when)
{
    int found = 0;
    for (const QString &sub : {QStringLiteral("config"), QStringLiteral("data")})
        for (const QFileInfo &f : QDir(root + sub).entryInfoList({QStringLiteral("*.db")}, QDir::Files)) {
            ++found;
            EXPECT_EQ(StoreTest::Query(f.filePath(), "PRAGMA integrity_check;"), QStringList{QStringLiteral("ok")})
                << f.filePath().toStdString() << ' ' << when;
        }
    EXPECT_GT(found, 0) << when;
}

// stored must be made[0..k) for some k >= minimum: in order, no double, no
// gap, only the last ones missing.
void ExpectPrefix(const QList<int> &stored, const QList<int> &made, qsizetype minimum, const std::string &what)
{
    EXPECT_LE(stored.size(), made.size()) << what;
    EXPECT_GE(stored.size(), minimum) << what;
    EXPECT_EQ(stored, made.mid(0, stored.size())) << what;
}

// One run of the program: started, served measurements by a PLC until it is
// killed (or stopped for the last run).
class ProgramRun {
public:
    ProgramRun(const QString &root, int port, SimProcess &sim, int &nextRaw)
        : root_(root),
          port_(port),
          sim_(sim),
          nextRaw_(nextRaw)
    {}

    // The program started and the PLC connected with wheat chosen.
    bool Start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program_.setProcessEnvironment(env);
        program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program_.setStandardOutputFile(QProcess::nullDevice());
        program_.start(root_ + QStringLiteral("humitro"), {});
        if (!program_.waitForStarted(5000))
            return false;
        return WaitFor(
            [&] {
                PlcClient c;
                PlcClient::Registers r{};
                return c.Connect("127.0.0.1", port_, 300) && c.Run(1, 4, 0, 5000, &r) == 2;
            },
            20000);
    }

    // Measurements one after the other, each with its own reading, until
    // the link breaks or Stop.
    void Measure()
    {
        plc_ = std::thread([this] {
            PlcClient c;
            if (!c.Connect("127.0.0.1", port_, 1000))
                return;
            while (!stop_) {
                const int raw = nextRaw_++;
                if (sim_.Send("set raw " + std::to_string(raw)) != "ok")
                    return;
                {
                    std::lock_guard lock(lock_);
                    made_.append(raw);
                }
                PlcClient::Registers r{};
                if (c.Run(2, 0, 1, 5000, &r) != 2)
                    return;
                std::lock_guard lock(lock_);
                if (r[3] == raw) // 0.01 % per count: the hundredths are the reading
                    got_.append(raw);
            }
        });
    }
    qsizetype Got()
    {
        std::lock_guard lock(lock_);
        return got_.size();
    }
    void Kill()
    {
        ::kill(static_cast<pid_t>(program_.processId()), SIGKILL);
        program_.waitForFinished(10000);
        stop_ = true;
        plc_.join();
    }
    // The last run: the PLC stops, then the program is asked to end.
    bool Stop()
    {
        stop_ = true;
        plc_.join();
        program_.terminate();
        return program_.waitForFinished(15000) && program_.exitCode() == 0;
    }
    QList<int> made() const { return made_; }
    QList<int> got() const { return got_; }

private:
    QString root_;
    int port_;
    SimProcess &sim_;
    int &nextRaw_;
    QProcess program_;
    std::thread plc_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    QList<int> made_, got_;
};

TEST(KillAtAnyMoment, AutomaticResultsStayWholeInOrderAndSingle)
{
    QRandomGenerator rng(Seed());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    SimProcess sim;
    // A measurement of 1 s takes 200 ms: faster than the instrument, still a
    // pace at which each result is stored before the next one comes.
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.2"}));
    const int port = FreeTcpPort();
    ASSERT_TRUE(PrepareProgramFolder(root, QStringLiteral(HUMITRO_PROGRAM), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
    // Publishing on, to a port where no broker listens: every result also
    // waits in the outbox.
    CreateMissingStores();
    MqttConfig mqtt = DefaultMqttConfig();
    mqtt.host = QStringLiteral("127.0.0.1");
    mqtt.port = FreeTcpPort();
    SaveMqttConfig(mqtt);
    const QString data = root + QStringLiteral("data/data.db");

    int nextRaw = 1001;
    QList<QList<int>> made, got;
    for (int k = 0; k <= kKills; ++k) {
        const std::string run = "run " + std::to_string(k);
        ProgramRun p(root, port, sim, nextRaw);
        ASSERT_TRUE(p.Start()) << run << ": the program did not serve after the kill before";
        p.Measure();
        if (k == kKills) {
            ASSERT_TRUE(WaitFor([&] { return p.Got() >= 1; }, 10000)) << run;
            EXPECT_TRUE(p.Stop()) << run;
        } else {
            // The moment: after a few results, then anywhere within a measurement or two.
            const qsizetype results = rng.bounded(4);
            ASSERT_TRUE(WaitFor([&] { return p.Got() >= results; }, 15000)) << run;
            std::this_thread::sleep_for(std::chrono::milliseconds(rng.bounded(300)));
            p.Kill();
        }
        made << p.made();
        got << p.got();
        ExpectDatabasesWhole(root, run);
    }

    // The stored rows of each run against what its PLC commanded and got.
    QList<int> stored, queued;
    for (const QString &r : StoreTest::Query(data, "SELECT raw FROM autodata ORDER BY id"))
        stored << r.toInt();
    for (const QString &payload : StoreTest::Query(data, "SELECT payload FROM outbox ORDER BY seq"))
        queued << QJsonDocument::fromJson(payload.toUtf8()).object().value(QStringLiteral("raw")).toInt();
    const auto ofRun = [](const QList<int> &rows, const QList<int> &made) {
        QList<int> out;
        for (int raw : rows)
            if (made.contains(raw))
                out << raw;
        return out;
    };
    qsizetype accounted = 0;
    for (qsizetype k = 0; k < made.size(); ++k) {
        const std::string run = "run " + std::to_string(k);
        const QList<int> rows = ofRun(stored, made[k]);
        accounted += rows.size();
        // A result the PLC took may still have been on its way to the store.
        ExpectPrefix(rows, made[k], got[k].size() - (k < kKills ? 2 : 0), run + " autodata");
        ExpectPrefix(ofRun(queued, made[k]), rows, rows.size() - (k < kKills ? 1 : 0), run + " outbox");
    }
    EXPECT_EQ(accounted, stored.size()) << "rows of no measurement";
    qsizetype commanded = 0;
    for (const QList<int> &m : made)
        commanded += m.size();
    std::printf("%d kills: %lld measurements commanded, %lld stored, %lld in the outbox\n", kKills,
                qlonglong(commanded), qlonglong(stored.size()), qlonglong(queued.size()));
    EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end())) << "runs out of order";
    sim.Stop();
}

TEST(KillAtAnyMoment, SampleRowsAndCsvLinesStayWholeInOrderAndSingle)
{
    QRandomGenerator rng(Seed());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    QSet<int> lastOfRun; // the number of the last row each run stored
    for (int k = 0; k < kKills; ++k) {
        const std::string run = "run " + std::to_string(k);
        QProcess child;
        child.start(QStringLiteral(HUMITRO_SAMPLE_WRITER), {root});
        ASSERT_TRUE(child.waitForStarted(5000)) << run;
        ASSERT_TRUE(WaitFor([&] { return child.canReadLine() || child.state() != QProcess::Running; }, 10000));
        ASSERT_EQ(child.readLine().trimmed(), "ready") << run;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng.bounded(200)));
        ASSERT_EQ(child.state(), QProcess::Running) << run;
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(5000)) << run;
        ExpectDatabasesWhole(root, run);
        lastOfRun
            << StoreTest::Query(root + QStringLiteral("data/data.db"), "SELECT COUNT(*) FROM data").value(0).toInt();
    }

    // Rows: K1, K2, ... without a gap or a double, as the child counts on
    // from the last stored.
    QList<int> rows;
    for (const QString &info :
         StoreTest::Query(root + QStringLiteral("data/data.db"), "SELECT info FROM data ORDER BY id"))
        rows << info.mid(1).toInt();
    ASSERT_FALSE(rows.isEmpty());
    QList<int> expected;
    for (int i = 1; i <= rows.size(); ++i)
        expected << i;
    EXPECT_EQ(rows, expected);

    // CSV lines: each whole (six cells, CR LF), numbered on without a gap,
    // in order and single; only the row whose line a kill cut off is missing.
    QList<int> lines;
    const QStringList files =
        QDir(root + QStringLiteral("样本")).entryList({QStringLiteral("K*.csv")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        QFile f(root + QStringLiteral("样本/") + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_TRUE(bytes.endsWith("\r\n")) << name.toStdString() << " ends inside a line";
        QList<QByteArray> split = bytes.split('\n');
        split.removeLast(); // after the last CR LF
        ASSERT_FALSE(split.isEmpty());
        EXPECT_EQ(split[0], ToGbk(QStringLiteral("序号,样本信息,含水率,温度,湿度,日期")) + '\r')
            << name.toStdString() << ": the header";
        for (qsizetype i = 1; i < split.size(); ++i) {
            const QByteArray &l = split[i];
            const std::string where = name.toStdString() + " line " + std::to_string(i + 1) + ": " + l.toStdString();
            ASSERT_TRUE(l.endsWith('\r')) << where;
            const QList<QByteArray> cells = l.chopped(1).split(',');
            ASSERT_EQ(cells.size(), 6) << where;
            EXPECT_EQ(cells[0].toInt(), i) << where;
            ASSERT_TRUE(cells[1].startsWith('K')) << where;
            lines << cells[1].mid(1).toInt();
        }
    }
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_EQ(QSet<int>(lines.begin(), lines.end()).size(), lines.size()) << "a doubled line";
    for (int n : lines)
        EXPECT_TRUE(n >= 1 && n <= rows.size()) << "a line without its row: K" << n;
    const QSet<int> inCsv(lines.begin(), lines.end());
    for (int n : rows)
        EXPECT_TRUE(inCsv.contains(n) || lastOfRun.contains(n)) << "K" << n << " missing in the middle of a run";
    std::printf("%d kills: %lld sample rows, %lld CSV lines\n", kKills, qlonglong(rows.size()),
                qlonglong(lines.size()));
}

} // namespace
