#pragma once
// The connection to the plant broker, on a thread of its own (libmosquitto,
// driven by that thread alone): connects, keeps the connection, publishes the
// results it is offered in seq order with QoS 1 and reports which the broker
// acknowledged. It never touches the store: the owner reads the outbox and
// offers rows, and deletes what was acknowledged.
#include "MqttSettings.h"
#include "Outbox.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class WorkerSet;

enum class LinkState {
    Off, // no host
    Connecting,
    Connected,
    AuthRefused,    // CONNACK: bad user name or password / not authorised
    Refused,        // CONNACK: another refusal
    HostNotFound,   // the name does not resolve
    TlsUntrusted,   // the TLS handshake failed (certificate not trusted, or no TLS there)
    CaFileUnusable, // the CA file cannot be read
    NoAnswer,       // refused, closed, silent or no MQTT server on the port
};

// The plain Chinese text of a state for the system page and the dialog.
QString LinkStateText(LinkState state, const MqttConfig &config);
bool IsLinkFailure(LinkState state);

// The broker library's version ("2.0.11"), loading it as the first connect
// does; empty, with *error saying why, when it cannot be loaded. A start
// loads it only when publishing, so this is how an installation is checked.
QString MqttLibraryVersion(QString *error);

// Called on the link's thread; the owner passes them on to its own thread.
struct LinkEvents {
    std::function<void(LinkState)> state;
    // Connected (again): offer from the first unacknowledged result, tagged
    // with session; offers of an earlier session are dropped.
    std::function<void(quint64 session)> ready;
    // Every offered seq up to this one is acknowledged by the broker.
    std::function<void(qint64 seq)> acked;
};

class MqttLink final {
public:
    // workers, when given, tracks the link's thread so that the program's
    // shutdown wait covers it; it tells the link to end once the others ended.
    explicit MqttLink(LinkEvents events, WorkerSet *workers = nullptr);
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // (Re)connects with config; an empty host stops connecting. Starts the
    // thread on first use.
    void Configure(const MqttConfig &config);
    void Offer(quint64 session, const QList<OutboxItem> &items);
    // The device-status text, published retained with the online state.
    void SetDevice(const QString &text);
    // Publishes "offline", disconnects and ends the thread (bounded).
    void Stop();
    // Stop without waiting for the thread (any thread).
    void RequestStop();

    // Retry waits, doubling from first up to cap (tests shorten them).
    void SetBackoff(int firstMs, int capMs);

    struct Connection; // one libmosquitto client, on the link's thread

private:
    void Run();
    LinkState Connect(Connection &c, const MqttConfig &config);
    void Serve(Connection &c, const MqttConfig &config);
    void Report(LinkState state);
    bool WaitBackoff(int ms);

    LinkEvents events_;
    WorkerSet *workers_;
    std::unique_ptr<QThread> thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_.
    MqttConfig config_;
    quint64 configVersion_ = 0;
    bool stop_ = false;
    quint64 session_ = 0;
    std::deque<OutboxItem> offered_;
    QString device_;
    quint64 deviceVersion_ = 0;
    int backoffFirstMs_ = 1000;
    int backoffCapMs_ = 60000;
    // Link thread only.
    LinkState lastLogged_ = LinkState::Off;
};

// One connection attempt with config on the calling thread, within timeoutMs,
// without a last will; disconnects again. For the "test connection" key.
LinkState ProbeConnection(const MqttConfig &config, int timeoutMs);
