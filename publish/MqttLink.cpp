/*
 * Runs one broker connection at a time on a background thread and hands results from the owner's
 * outbox to it. Configure starts the thread, whose Run loop goes through Connect, Serve and a
 * growing retry wait until a stop is asked for. Serve announces a session through events_.ready,
 * takes what Offer queued under mutex_, publishes it and reports acknowledgements back. Other
 * threads only change the guarded fields and raise version counters, which the link thread
 * compares to notice changes. The libmosquitto callbacks run inside mosquitto_loop and merely
 * record facts in Connection, so that struct needs no lock.
 */
#include "MqttLink.h"

#include "Mosquitto.h"
#include "ResultPayload.h"
#include "TextForms.h"
#include "log4me.h"

#include "WorkerSet.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kKeepAliveSeconds = 10; // a broker gone silent is noticed within 15 s
constexpr int kConnectTimeoutMs = 10000;
constexpr int kLoopMs = 20; // how long the thread may sit in select
// QoS 1 messages beyond this many unacknowledged ones wait in the library's own queue.
constexpr int kMaxInflight = 200;
constexpr auto kStableConnection = std::chrono::seconds(30); // resets the retry wait

QByteArray StatusTopic(const MqttConfig &c) { return (c.topic + QStringLiteral("/status")).toUtf8(); }
QByteArray ResultTopic(const MqttConfig &c) { return (c.topic + QStringLiteral("/result")).toUtf8(); }
// A broker drops an existing client when another connects with the same id, so two panels with one
// panel number would keep throwing each other out.
QByteArray ClientId(const MqttConfig &c) { return (QStringLiteral("humitro-") + c.panel).toUtf8(); }

} // namespace

QString MqttLibraryVersion(QString *error)
{
    const MosquittoApi *api = LoadMosquitto(error);
    if (!api)
        return {};
    int major = 0, minor = 0, revision = 0;
    api->mosquitto_lib_version(&major, &minor, &revision);
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
}

// One libmosquitto client and what its callbacks saw; lives on one thread.
struct MqttLink::Connection {
    const MosquittoApi *api = nullptr; // set with mosq
    mosquitto *mosq = nullptr;
    bool connackSeen = false;
    int connackRc = -1;
    bool lost = false;
    // Message id to result seq, for results published but not yet acknowledged.
    std::unordered_map<int, qint64> midSeq;
    std::deque<qint64> inflight; // published seqs in order, not yet counted as acked
    // Acknowledged seqs that still wait in inflight, until Serve has counted everything before
    // them.
    std::unordered_set<qint64> ackedSeqs;
    qint64 ackedThrough = 0;
    // -1 while no status message is pending; the library's ids start at 1.
    int statusMid = -1;
    bool statusAcked = false;
    ~Connection()
    {
        if (mosq)
            api->mosquitto_destroy(mosq);
    }
};

namespace {

using Connection = MqttLink::Connection;

// Only records the answer; Attempt judges it once mosquitto_loop returns. obj is the Connection
// given to mosquitto_new, which must therefore stay at its address as long as the client exists.
void OnConnect(mosquitto *, void *obj, int rc)
{
    auto *c = static_cast<Connection *>(obj);
    c->connackSeen = true;
    c->connackRc = rc;
}

void OnDisconnect(mosquitto *, void *obj, int) { static_cast<Connection *>(obj)->lost = true; }

// For QoS 1 this runs when the broker's acknowledgement arrives, not when the message is sent.
void OnPublish(mosquitto *, void *obj, int mid)
{
    auto *c = static_cast<Connection *>(obj);
    // Message ids wrap at 65535: a result's id may equal that of a status
    // message long acknowledged, so each id counts only while it is pending.
    if (const auto it = c->midSeq.find(mid); it != c->midSeq.end()) {
        c->ackedSeqs.insert(it->second);
        c->midSeq.erase(it);
    } else if (mid == c->statusMid) {
        c->statusAcked = true;
        c->statusMid = -1;
    }
}

// Connects c to the broker of config; the first state the attempt ends in.
LinkState Attempt(Connection &c, const MqttConfig &config, const QByteArray *will, int timeoutMs,
                  const std::function<bool()> &cancelled, const QByteArray &clientId)
{
    QString missing;
    c.api = LoadMosquitto(&missing);
    if (!c.api) {
        // Once: the link retries, and the package makes this next to impossible.
        static std::once_flag told;
        std::call_once(told, [&] { LogError(QStringLiteral("发布：MQTT库无法加载--[%1].").arg(missing)); });
        return LinkState::NoAnswer;
    }
    // The clean session flag (true) makes the broker forget this client's earlier connection, so
    // unacknowledged results come again from the outbox and not from broker or library state.
    c.mosq = c.api->mosquitto_new(clientId.constData(), true, &c);
    if (!c.mosq)
        return LinkState::NoAnswer;
    // Fixes the protocol at 3.1.1, whose CONNACK codes the refusal test below relies on.
    c.api->mosquitto_int_option(c.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    c.api->mosquitto_connect_callback_set(c.mosq, OnConnect);
    c.api->mosquitto_disconnect_callback_set(c.mosq, OnDisconnect);
    c.api->mosquitto_publish_callback_set(c.mosq, OnPublish);
    c.api->mosquitto_max_inflight_messages_set(c.mosq, kMaxInflight);
    if (!config.user.isEmpty()) {
        // An empty password is passed as null, which sends no password at all instead of one of
        // zero length.
        const QByteArray user = config.user.toUtf8(), password = config.password.toUtf8();
        c.api->mosquitto_username_pw_set(c.mosq, user.constData(),
                                         config.password.isEmpty() ? nullptr : password.constData());
    }
    // The will travels inside the CONNECT packet, so it has to be set before connecting. It is
    // retained with QoS 1, like the status messages it stands in for.
    if (will) {
        const QByteArray topic = StatusTopic(config);
        c.api->mosquitto_will_set(c.mosq, topic.constData(), static_cast<int>(will->size()), will->constData(), 1,
                                  true);
    }
    if (config.tls) {
        // The file is tested first so that a wrong path shows up as a file problem and not later
        // as a failed handshake.
        const QByteArray ca = config.caFile.toLocal8Bit();
        if (!QFileInfo(config.caFile).isReadable() ||
            c.api->mosquitto_tls_set(c.mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
            return LinkState::CaFileUnusable;
    }
    const QByteArray host = config.host.toUtf8();
    const int rc = c.api->mosquitto_connect_async(c.mosq, host.constData(), config.port, kKeepAliveSeconds);
    if (rc == MOSQ_ERR_EAI || rc == MOSQ_ERR_LOOKUP)
        return LinkState::HostNotFound;
    if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE)
        return LinkState::TlsUntrusted;
    if (rc != MOSQ_ERR_SUCCESS)
        return LinkState::NoAnswer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each pass waits at most about kLoopMs, so a stop or new settings end the attempt quickly
    // instead of after the full timeout.
    while (std::chrono::steady_clock::now() < deadline && !cancelled()) {
        const int loop = c.api->mosquitto_loop(c.mosq, kLoopMs, 1);
        // Looked at before the loop's return code: a refusing broker also closes the connection,
        // and the error from that would hide the reason for the refusal.
        if (c.connackSeen) {
            if (c.connackRc == 0)
                return LinkState::Connected;
            // In MQTT 3.1.1, 4 is a bad user name or password and 5 is not authorised. Other
            // codes, such as 2 (client id rejected), become Refused.
            return c.connackRc == 4 || c.connackRc == 5 ? LinkState::AuthRefused : LinkState::Refused;
        }
        if (loop == MOSQ_ERR_TLS || loop == MOSQ_ERR_TLS_HANDSHAKE)
            return LinkState::TlsUntrusted;
        if (loop != MOSQ_ERR_SUCCESS || c.lost)
            return LinkState::NoAnswer;
    }
    // Reached on timeout and on cancellation alike; Connect asks cancelled() again to tell them
    // apart.
    return LinkState::NoAnswer;
}

} // namespace

QString LinkStateText(LinkState state, const MqttConfig &config)
{
    const QString at = config.host + u':' + QString::number(config.port);
    switch (state) {
    case LinkState::Off:
        return QStringLiteral("MQTT发布未启用");
    case LinkState::Connecting:
        return QStringLiteral("正在连接 ") + at;
    case LinkState::Connected:
        return QStringLiteral("已连接 ") + at;
    case LinkState::AuthRefused:
        return QStringLiteral("连接被拒绝：用户名或密码错误");
    case LinkState::Refused:
        return QStringLiteral("连接被拒绝：服务器不接受本面板的连接");
    case LinkState::HostNotFound:
        return QStringLiteral("找不到服务器主机 ") + config.host;
    case LinkState::TlsUntrusted:
        return QStringLiteral("TLS证书不受信任（或服务器端口未启用TLS）");
    case LinkState::CaFileUnusable:
        return QStringLiteral("CA证书文件无法读取");
    case LinkState::NoAnswer:
        return QStringLiteral("服务器无应答 ") + at;
    }
    return QString();
}

bool IsLinkFailure(LinkState state)
{
    // Lists the states that are no failure, so a state added to the enum counts as one unless it
    // is named here.
    return state != LinkState::Off && state != LinkState::Connecting && state != LinkState::Connected;
}

// Blocks the calling thread and cannot be cancelled. The "-test" suffix gives the probe its own
// client id; with the link's id the broker would drop the running connection.
LinkState ProbeConnection(const MqttConfig &config, int timeoutMs)
{
    if (!config.enabled())
        return LinkState::Off;
    Connection c;
    const LinkState s = Attempt(
        c, config, nullptr, timeoutMs, [] { return false; }, ClientId(config) + "-test");
    if (s == LinkState::Connected) {
        c.api->mosquitto_disconnect(c.mosq);
        c.api->mosquitto_loop(c.mosq, kLoopMs, 1);
    }
    return s;
}

MqttLink::MqttLink(LinkEvents events, WorkerSet *workers)
    : events_(std::move(events)),
      workers_(workers)
{}

// The thread's function uses this object, so it must have ended before the members go.
MqttLink::~MqttLink() { Stop(); }

// Takes effect when the next wait is worked out; a wait already running keeps its length.
void MqttLink::SetBackoff(int firstMs, int capMs)
{
    std::lock_guard lock(mutex_);
    backoffFirstMs_ = firstMs;
    backoffCapMs_ = capMs;
}

void MqttLink::Configure(const MqttConfig &config)
{
    {
        std::lock_guard lock(mutex_);
        config_ = config;
        // Raised even for equal settings: a running attempt, a served connection and a retry wait
        // each compare it and give up when it differs.
        ++configVersion_;
        // Undoes an earlier Stop; otherwise a new thread would end at its first check.
        stop_ = false;
    }
    wake_.notify_all();
    if (thread_ && !thread_->isFinished())
        return;
    // The first use, or again after a Stop.
    if (thread_)
        thread_->wait();
    thread_.reset(QThread::create([this] { Run(); }));
    thread_->setObjectName(QStringLiteral("TMqttLink"));
    // The callback only requests the stop and does not wait for the thread.
    if (workers_)
        workers_->TrackLasting(thread_.get(), [this] { RequestStop(); });
    thread_->start();
}

void MqttLink::Offer(quint64 session, const QList<OutboxItem> &items)
{
    std::lock_guard lock(mutex_);
    // Example: session 2 breaks and Run raises session_ to 3; a batch read for 2 arriving now is
    // dropped, as sending it could put later results ahead of unacknowledged ones.
    if (session != session_)
        return; // a connection that is gone; the next one starts from the outbox again
    offered_.insert(offered_.end(), items.begin(), items.end());
}

void MqttLink::SetDevice(const QString &text)
{
    std::lock_guard lock(mutex_);
    if (device_ == text)
        return;
    device_ = text;
    // Serve compares this number and republishes the online status; an unchanged text returns
    // above and causes no message.
    ++deviceVersion_;
}

void MqttLink::RequestStop()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a waiter that has just tested its condition cannot miss the
        // notification.
        stop_ = true;
    }
    wake_.notify_all();
}

// Not to be called from a LinkEvents handler: those run on the link's thread, which would then
// wait for itself.
void MqttLink::Stop()
{
    RequestStop();
    if (thread_)
        thread_->wait();
}

void MqttLink::Report(LinkState state)
{
    MqttConfig config;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the handler below runs without mutex_ held and may call Offer or
        // SetDevice.
        config = config_;
    }
    // Once per kind, not once per retry; the password is in no text.
    if (state != lastLogged_ && state != LinkState::Connecting) {
        if (IsLinkFailure(state))
            LogError(QStringLiteral("发布：") + LinkStateText(state, config) + u'.');
        else if (state == LinkState::Connected)
            LogInfo(QStringLiteral("发布：") + LinkStateText(state, config) + u'.');
        // Connecting never gets here, so NoAnswer, Connecting, NoAnswer logs a single error.
        lastLogged_ = state;
    }
    if (events_.state)
        events_.state(state);
}

// True when the whole time passed, false when a stop or new settings cut it short.
bool MqttLink::WaitBackoff(int ms)
{
    std::unique_lock lock(mutex_);
    const quint64 version = configVersion_;
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_ || configVersion_ != version; });
}

void MqttLink::Run()
{
    int backoff = 0;
    while (true) {
        MqttConfig config;
        {
            std::unique_lock lock(mutex_);
            if (!stop_ && !config_.enabled()) {
                // Report locks mutex_ itself, and the mutex is not recursive. Settings that arrive
                // meanwhile are not lost, since the wait below tests its condition first.
                lock.unlock();
                Report(LinkState::Off);
                lock.lock();
                wake_.wait(lock, [this] { return stop_ || config_.enabled(); });
            }
            if (stop_)
                return;
            config = config_;
            if (backoff == 0)
                backoff = backoffFirstMs_;
        }
        Report(LinkState::Connecting);
        const auto started = std::chrono::steady_clock::now();
        bool stable = false;
        {
            // The client lives only in this block, so it is destroyed before the retry wait
            // begins.
            Connection c;
            const LinkState s = Connect(c, config);
            if (s == LinkState::Connected) {
                Serve(c, config);
                stable = std::chrono::steady_clock::now() - started >= kStableConnection;
            }
            std::lock_guard lock(mutex_);
            ++session_; // offers for the connection that ended are void
            offered_.clear();
            if (stop_ || !(config_ == config)) {
                backoff = 0;
                continue; // a stop or new settings: no wait
            }
        }
        // Only a connection that lasted resets the wait; one that is accepted and soon dropped
        // keeps it growing.
        if (stable)
            backoff = 0;
        int capMs;
        {
            std::lock_guard lock(mutex_);
            if (backoff == 0)
                backoff = backoffFirstMs_;
            capMs = backoffCapMs_;
        }
        if (WaitBackoff(backoff))
            backoff = std::min(backoff * 2, capMs);
        else
            backoff = 0;
    }
}

LinkState MqttLink::Connect(Connection &c, const MqttConfig &config)
{
    QString device;
    quint64 version;
    {
        std::lock_guard lock(mutex_);
        device = device_;
        version = configVersion_;
    }
    // Built before connecting, so a will the broker sends later carries the time of this attempt,
    // not of the loss.
    const QByteArray will =
        StatusPayload(config.panel, QStringLiteral("offline"), device, QDateTime::currentDateTime());
    auto cancelled = [this, version] {
        std::lock_guard lock(mutex_);
        return stop_ || configVersion_ != version;
    };
    const LinkState s = Attempt(c, config, &will, kConnectTimeoutMs, cancelled, ClientId(config));
    // An abandoned attempt is not reported, as its result would describe settings or a run already
    // given up.
    if (cancelled())
        return LinkState::Connecting;
    Report(s);
    return s;
}

void MqttLink::Serve(Connection &c, const MqttConfig &config)
{
    const QByteArray resultTopic = ResultTopic(config), statusTopic = StatusTopic(config);
    auto publishStatus = [&](const QString &state, const QString &device) {
        const QByteArray p = StatusPayload(config.panel, state, device, QDateTime::currentDateTime());
        // Cleared for each new status; statusMid is overwritten too, so an acknowledgement of an
        // older status no longer counts.
        c.statusAcked = false;
        return c.api->mosquitto_publish(c.mosq, &c.statusMid, statusTopic.constData(), static_cast<int>(p.size()),
                                        p.constData(), 1, true);
    };
    quint64 session, version, deviceSeen;
    QString device;
    {
        std::lock_guard lock(mutex_);
        // The session number, the empty queue and the versions are taken under one lock, so no
        // change falls between them unnoticed.
        session = ++session_;
        offered_.clear();
        version = configVersion_;
        deviceSeen = deviceVersion_;
        device = device_;
    }
    if (publishStatus(QStringLiteral("online"), device) != MOSQ_ERR_SUCCESS)
        return;
    // Comes after the online status, so that goes out ahead of the session's results.
    if (events_.ready)
        events_.ready(session);
    bool leaving = false;
    while (!c.lost) {
        std::deque<OutboxItem> work;
        bool deviceChanged = false;
        {
            std::lock_guard lock(mutex_);
            if (stop_ || configVersion_ != version) {
                leaving = true;
                break;
            }
            // Takes the whole queue at once; publishing then runs without the lock, and Offer does
            // not wait for the network.
            work.swap(offered_);
            if (deviceVersion_ != deviceSeen) {
                deviceSeen = deviceVersion_;
                device = device_;
                deviceChanged = true;
            }
        }
        if (deviceChanged && publishStatus(QStringLiteral("online"), device) != MOSQ_ERR_SUCCESS)
            break;
        bool failed = false;
        for (const OutboxItem &item : work) {
            int mid = 0;
            if (c.api->mosquitto_publish(c.mosq, &mid, resultTopic.constData(), static_cast<int>(item.payload.size()),
                                         item.payload.constData(), 1, false) != MOSQ_ERR_SUCCESS) {
                // The rest of the batch is dropped here and has to be offered again in the next
                // session. Results sent but unacknowledged may then reach the broker twice, with
                // the same seq.
                failed = true;
                break;
            }
            // Recorded before the next mosquitto_loop, where the acknowledgement is handled, so
            // OnPublish finds the id.
            c.midSeq[mid] = item.seq;
            c.inflight.push_back(item.seq);
        }
        if (failed || c.api->mosquitto_loop(c.mosq, kLoopMs, 1) != MOSQ_ERR_SUCCESS)
            break;
        // Counted in seq order only: a later acknowledgement never covers an earlier result.
        const qint64 before = c.ackedThrough;
        // Example: 5, 6 and 7 are in flight. An acknowledgement of 6 alone moves nothing; once 5
        // follows, both leave the queue and acked(6) is called once.
        while (!c.inflight.empty() && c.ackedSeqs.erase(c.inflight.front())) {
            c.ackedThrough = c.inflight.front();
            c.inflight.pop_front();
        }
        if (c.ackedThrough != before && events_.acked)
            events_.acked(c.ackedThrough);
    }
    // The connection broke without a DISCONNECT, so announcing "offline" is left to the broker,
    // through the will.
    if (!leaving) {
        Report(LinkState::NoAnswer);
        return;
    }
    // Leaving on purpose: the will is not sent then, so say it ourselves.
    if (publishStatus(QStringLiteral("offline"), device) == MOSQ_ERR_SUCCESS) {
        // Waits for the acknowledgement, but at most about a second, so a silent broker cannot
        // hold up Stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (!c.statusAcked && !c.lost && std::chrono::steady_clock::now() < deadline)
            if (c.api->mosquitto_loop(c.mosq, kLoopMs, 1) != MOSQ_ERR_SUCCESS)
                break;
    }
    // A proper DISCONNECT makes the broker discard the will.
    c.api->mosquitto_disconnect(c.mosq);
    c.api->mosquitto_loop(c.mosq, kLoopMs, 1);
}
