// The publisher against a real mosquitto started by the test: order and
// completeness counted by seq at a subscriber, the broker killed mid-burst,
// the panel SIGKILLed with a backlog, refusals and TLS.
#include "MqttBroker.h"
#include "MqttLink.h"
#include "MqttSettings.h"
#include "Outbox.h"
#include "OutboxFill.h"
#include "ResultPublisher.h"
#include "StoreFixture.h"

#include <QTemporaryDir>

#include <signal.h>
#include <thread>

namespace {

// Runs the real publisher, or a child process that holds one, against a broker on this machine and
// checks what a separate subscriber receives. The settings go into the fixture's program folder
// before the publisher starts, and results pass through the outbox table of the data store, where
// a row stays until the broker has acknowledged it. Subscribers are started ahead of the
// publisher, so they see the sequence from its beginning. The failure cases at the end call the
// connection probe alone, without a publisher.
class BrokerTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base comes first: it makes the program folder and sets the store paths that Db()
        // needs.
        StoreTest::SetUp();
        // No manager.db: its password hash would cost seconds and nothing here reads it.
        QFile(Db("manager")).open(QIODevice::WriteOnly);
        // Has to follow the line above: the empty file is what keeps manager.db from counting as
        // missing.
        CreateMissingStores();
        ASSERT_TRUE(brokerDir_.isValid());
    }
    // Starts from the stored settings and replaces what the tests depend on. Subscribers listen
    // below this topic, at plant/line1/result and plant/line1/status, so a change here must be
    // made there too.
    MqttConfig Config(int port)
    {
        MqttConfig c = LoadMqttConfig();
        c.host = QStringLiteral("127.0.0.1");
        c.port = port;
        c.topic = QStringLiteral("plant/line1");
        c.panel = QStringLiteral("dryer1");
        return c;
    }
    // Numbers each result through its values: Auto(7) has raw 7 and moisture 0.07.
    static MeasuredResult Auto(int i)
    {
        MeasuredResult r;
        r.time = QDateTime::currentDateTime();
        r.grainCode = 4;
        r.grainName = QStringLiteral("小麦");
        r.moisture = i / 100.0;
        r.raw = i;
        return r;
    }
    // Opens the store file anew on each call, so it counts the rows committed to the file and asks
    // the publisher nothing.
    qint64 OutboxRows() { return Query(Db("data"), "SELECT COUNT(*) FROM outbox").value(0).toLongLong(); }

    // Apart from the program folder, and also home to the test certificates. As a member it
    // outlives the brokers, which are locals of the test bodies.
    QTemporaryDir brokerDir_;
};

} // namespace

TEST_F(BrokerTest, EveryResultArrivesInOrderBetweenOnlineAndOffline)
{
    MqttBroker broker(brokerDir_.path());
    ASSERT_TRUE(broker.Start({}));
    // Both listen before the publisher starts; otherwise the first "online" and the first results
    // could pass unseen.
    MqttSubscriber results, status;
    ASSERT_TRUE(results.Start(broker.port(), QStringLiteral("plant/line1/result"), QStringLiteral("lab")));
    ASSERT_TRUE(status.Start(broker.port(), QStringLiteral("plant/line1/status"), QStringLiteral("scada")));
    SaveMqttConfig(Config(broker.port()));
    ResultPublisher publisher;
    publisher.Start();
    publisher.SetDevice(QStringLiteral("设备状态-[正常]"));
    for (int i = 1; i <= 100; ++i)
        publisher.Result(Auto(i));
    ASSERT_TRUE(WaitFor([&] { return results.ExactlyOnceInOrder(100); }, 15000)) << results.seqs().size();
    EXPECT_EQ(results.messages().first().value("panel").toString(), "dryer1");
    // Needs a wait of its own: a result can reach the subscriber before its acknowledgement has
    // come back to the publisher and removed the row.
    EXPECT_TRUE(WaitFor([&] { return OutboxRows() == 0; }, 5000)) << "acknowledged rows are deleted";
    EXPECT_TRUE(WaitFor([&] { return publisher.StateText().startsWith(QStringLiteral("MQTT：已连接")); }, 5000));
    // Stop comes before the wait, since "offline" is expected as the last status message and not
    // as one somewhere in between.
    publisher.Stop();
    ASSERT_TRUE(WaitFor(
        [&] { return !status.messages().isEmpty() && status.messages().last().value("state").toString() == "offline"; },
        5000));
    // The list cannot be empty here, because the wait above has already found a last message in
    // it.
    EXPECT_EQ(status.messages().first().value("state").toString(), "online");
    // The device text may come with any of the status messages, so all are searched. A message
    // without the field gives an empty string and does not match.
    bool deviceSeen = false;
    for (const QJsonObject &o : status.messages())
        deviceSeen |= o.value("device").toString() == QStringLiteral("设备状态-[正常]");
    EXPECT_TRUE(deviceSeen);
}

TEST_F(BrokerTest, BrokerKilledMidBurstLosesNothingAndKeepsTheOrder)
{
    MqttBroker broker(brokerDir_.path());
    // With persistence mosquitto can carry sessions and queued messages over a restart; SIGTERM
    // lets it write them to disk as it exits.
    ASSERT_TRUE(broker.Start({.persistence = true}));
    MqttSubscriber results;
    ASSERT_TRUE(results.Start(broker.port(), QStringLiteral("plant/line1/result"), QStringLiteral("historian")));
    SaveMqttConfig(Config(broker.port()));
    constexpr int kCount = 5000;
    // The whole backlog is in the outbox before the publisher starts, so the sending is one long
    // burst that the stop can cut through.
    FillOutbox(kCount, QStringLiteral("dryer1"));
    ResultPublisher publisher;
    // Short retry delays, so that reconnecting takes little of the 30 s allowed below.
    publisher.SetBackoff(50, 200);
    publisher.Start();
    // 300 of 5000 have arrived: the sending is surely under way and most of the burst is still to
    // come.
    ASSERT_TRUE(WaitFor([&] { return results.seqs().size() >= 300; }, 15000));
    broker.Stop(SIGTERM);
    const qint64 before = results.HighestInOrder();
    // Neither the subscriber nor the publisher is given a new port, so the broker must come back
    // on the one it had.
    ASSERT_TRUE(broker.Restart());
    ASSERT_TRUE(WaitFor([&] { return results.ExactlyOnceInOrder(kCount); }, 30000))
        << "in order up to " << results.HighestInOrder() << " of " << results.seqs().size();
    // Guards the test itself: had all 5000 arrived before the stop, the restart would have proved
    // nothing.
    EXPECT_LT(before, kCount) << "the broker went down mid-burst";
    EXPECT_TRUE(WaitFor([&] { return OutboxRows() == 0; }, 5000));
}

TEST_F(BrokerTest, PanelKilledWithABacklogStartsAgainWhereItWas)
{
    MqttBroker broker(brokerDir_.path());
    ASSERT_TRUE(broker.Start({}));
    MqttSubscriber results;
    ASSERT_TRUE(results.Start(broker.port(), QStringLiteral("plant/line1/result"), QStringLiteral("historian")));
    SaveMqttConfig(Config(broker.port()));
    constexpr int kCount = 20000;
    // Starts the test panel as a process of its own on the fixture's program folder, so a second
    // one finds the settings and the outbox the first left. EXPECT is used because ASSERT cannot
    // return from a lambda that returns a value.
    auto panel = [&](const QStringList &extra) {
        auto p = std::make_unique<ChildProcess>();
        EXPECT_TRUE(
            p->Start(HUMITRO_TESTPANEL,
                     StdArgs(QStringList{program_, QStringLiteral("--backoff"), QStringLiteral("50")} + extra)));
        return p;
    };
    auto first = panel({QStringLiteral("--backlog"), QString::number(kCount)});
    ASSERT_TRUE(WaitFor([&] { return results.seqs().size() >= 1000; }, 20000));
    // SIGKILL cannot be caught, so no shutdown code of the panel runs and the next start has just
    // what is on disk.
    first->Kill(SIGKILL);
    // The first process must be gone before the second starts, or both could work on the same
    // outbox.
    first->Wait(5000);
    const qint64 atKill = results.HighestInOrder();
    // Started without a backlog: apart from its own 2 results, whatever it sends was left by the
    // first. The sequence must therefore run on without a gap or a repeat to 20000 + 2 = 20002.
    auto second = panel({QStringLiteral("--results"), QStringLiteral("2")});
    ASSERT_TRUE(WaitFor([&] { return results.ExactlyOnceInOrder(kCount + 2); }, 30000))
        << "in order up to " << results.HighestInOrder() << " of " << results.seqs().size();
    EXPECT_LT(atKill, kCount) << "killed with a backlog";
    EXPECT_EQ(results.messages().last().value("grainName").toString(), QStringLiteral("稻谷"));
    second->Kill(SIGKILL);
    second->Wait(5000);
}

TEST_F(BrokerTest, WrongPasswordIsLoggedOnceAndNothingIsLost)
{
    MqttBroker broker(brokerDir_.path());
    ASSERT_TRUE(broker.Start({.user = QStringLiteral("panel"), .password = QStringLiteral("right-pw")}));
    MqttConfig c = Config(broker.port());
    c.user = QStringLiteral("panel");
    c.password = QStringLiteral("Wrong-Secret-42");
    SaveMqttConfig(c);
    ResultPublisher publisher;
    publisher.SetBackoff(20, 40);
    int refusals = 0;
    // Adds 1 for each state text that names the refused password, 0 for others.
    publisher.onStateText = [&](const QString &t) { refusals += t.contains(QStringLiteral("用户名或密码错误")); };
    publisher.Start();
    for (int i = 1; i <= 3; ++i)
        publisher.Result(Auto(i));
    // One refusal would not show that the publisher tries again; four of these texts do.
    ASSERT_TRUE(WaitFor([&] { return refusals >= 4; }, 10000)) << "retries go on";
    // At least four refusals were shown, yet the log holds a single line: repeats of the same
    // failure are not logged again.
    EXPECT_EQ(LogLines().filter(QStringLiteral("用户名或密码错误")).size(), 1);
    EXPECT_EQ(OutboxRows(), 3);

    // The subscriber needs the password too.
    MqttSubscriber results;
    ASSERT_TRUE(results.Start(
        broker.port(), QStringLiteral("plant/line1/result"), QStringLiteral("lab"),
        {QStringLiteral("-u"), QStringLiteral("panel"), QStringLiteral("-P"), QStringLiteral("right-pw")}));
    c.password = QStringLiteral("right-pw");
    SaveMqttConfig(c);
    // The running publisher takes the new password without Stop and Start, and the three waiting
    // results then go out in order.
    publisher.Apply(c);
    ASSERT_TRUE(WaitFor([&] { return results.ExactlyOnceInOrder(3); }, 10000));
    publisher.Stop();
    // Neither the refused nor the accepted password may appear in the log.
    for (const QString &line : LogLines())
        EXPECT_FALSE(line.contains(QStringLiteral("Wrong-Secret-42")) || line.contains(QStringLiteral("right-pw")));
}

TEST_F(BrokerTest, TlsWithTheTrustedCaDelivers)
{
    const QString tls = brokerDir_.path() + QStringLiteral("/tls");
    QDir().mkpath(tls);
    ASSERT_TRUE(MakeTestCa(tls, QStringLiteral("ca"), true));
    MqttBroker broker(brokerDir_.path());
    ASSERT_TRUE(broker.Start({.tlsDir = tls}));
    MqttSubscriber results;
    // The broker speaks TLS on this port, so the subscriber needs the CA file as well.
    ASSERT_TRUE(results.Start(broker.port(), QStringLiteral("plant/line1/result"), QStringLiteral("lab"),
                              {QStringLiteral("--cafile"), tls + QStringLiteral("/ca.crt")}));
    MqttConfig c = Config(broker.port());
    c.tls = true;
    c.caFile = tls + QStringLiteral("/ca.crt");
    SaveMqttConfig(c);
    ResultPublisher publisher;
    publisher.Start();
    for (int i = 1; i <= 5; ++i)
        publisher.Result(Auto(i));
    ASSERT_TRUE(WaitFor([&] { return results.ExactlyOnceInOrder(5); }, 10000));
}

// A TCP server on 127.0.0.1 that is no broker: answers one connection with
// an HTTP error and closes it, or stays silent.
class FakeServer final {
public:
    // The address is zeroed, so bind asks for port 0 and the kernel picks a free one; getsockname
    // can tell which only after bind. In silent mode nobody accepts, but the kernel still
    // completes the connection from the listen queue, so a client gets connected and then hears
    // nothing.
    explicit FakeServer(bool silent)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, 4);
        if (!silent)
            thread_ = std::thread([this] {
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return;
                // The size less 1 leaves out the terminating zero of the string.
                const char reply[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
                (void)!write(c, reply, sizeof reply - 1);
                close(c);
            });
    }
    ~FakeServer()
    {
        // Wakes a thread still blocked in accept, which then fails and returns. Closing alone need
        // not wake it, and the join below could wait forever.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    // Not started in silent mode, hence the joinable check before the join.
    std::thread thread_;
};

TEST_F(BrokerTest, TestConnectionTellsEachKindOfFailure)
{
    const QString tls = brokerDir_.path() + QStringLiteral("/tls");
    QDir().mkpath(tls);
    ASSERT_TRUE(MakeTestCa(tls, QStringLiteral("ca"), true));
    ASSERT_TRUE(MakeTestCa(tls, QStringLiteral("other"), false));
    // Two brokers run at the same time, each in a folder of its own.
    QTemporaryDir d1, d2;
    MqttBroker secured(d1.path()), tlsBroker(d2.path());
    ASSERT_TRUE(secured.Start({.user = QStringLiteral("panel"), .password = QStringLiteral("pw")}));
    ASSERT_TRUE(tlsBroker.Start({.tlsDir = tls}));
    FakeServer http(false), silent(true);
    const int closedPort = FreeTcpPort();

    // One way to set up a connection and the state the probe must report for it; set changes a
    // fresh configuration.
    struct Case {
        const char *name;
        std::function<void(MqttConfig &)> set;
        LinkState expected;
    };
    // The setters hold references to the brokers, servers and paths above, so the list must not
    // outlive them. A closed port, a server of another protocol and a silent one all count as
    // NoAnswer.
    const QList<Case> cases{
        {"right password",
         [&](MqttConfig &c) {
             c.port = secured.port();
             c.user = "panel";
             c.password = "pw";
         },
         LinkState::Connected},
        {"wrong password",
         [&](MqttConfig &c) {
             c.port = secured.port();
             c.user = "panel";
             c.password = "x";
         },
         LinkState::AuthRefused},
        {"no user", [&](MqttConfig &c) { c.port = secured.port(); }, LinkState::AuthRefused},
        {"trusted CA",
         [&](MqttConfig &c) {
             c.port = tlsBroker.port();
             c.tls = true;
             c.caFile = tls + "/ca.crt";
         },
         LinkState::Connected},
        {"untrusted CA",
         [&](MqttConfig &c) {
             c.port = tlsBroker.port();
             c.tls = true;
             c.caFile = tls + "/other.crt";
         },
         LinkState::TlsUntrusted},
        {"missing CA file",
         [&](MqttConfig &c) {
             // This file is never made. It must be told apart from the case above, where the CA
             // file exists but does not vouch for the broker.
             c.port = tlsBroker.port();
             c.tls = true;
             c.caFile = tls + "/none.crt";
         },
         LinkState::CaFileUnusable},
        {"TLS to a plain broker",
         [&](MqttConfig &c) {
             // The broker answers without TLS, so the handshake cannot succeed; this is reported
             // like an untrusted certificate.
             c.port = secured.port();
             c.tls = true;
             c.caFile = tls + "/ca.crt";
         },
         LinkState::TlsUntrusted},
        {"unknown host",
         [&](MqttConfig &c) {
             // The empty part between the two dots makes the name invalid, so it cannot resolve on
             // any network.
             c.host = "no..such.invalid";
             c.port = 1883;
         },
         LinkState::HostNotFound},
        {"closed port", [&](MqttConfig &c) { c.port = closedPort; }, LinkState::NoAnswer},
        {"not a broker", [&](MqttConfig &c) { c.port = http.port(); }, LinkState::NoAnswer},
        {"silent port", [&](MqttConfig &c) { c.port = silent.port(); }, LinkState::NoAnswer},
    };
    for (const Case &k : cases) {
        // Port 0 is a placeholder: each case sets the port it needs.
        MqttConfig c = Config(0);
        k.set(c);
        EXPECT_EQ(ProbeConnection(c, 1500), k.expected) << k.name;
    }
}
