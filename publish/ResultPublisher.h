#pragma once
// The plant publisher as the program sees it (UI thread): takes every result
// (automatic and stored manual), writes it with its seq to the outbox, and
// feeds the link thread from the outbox in seq order; deletes what the broker
// acknowledged. With no host set nothing is queued and nothing connects.
#include "MqttLink.h"
#include "MqttSettings.h"
#include "ResultSink.h"

#include <QObject>
#include <QTimer>
#include <functional>

class ResultPublisher final : public QObject, public ResultSink {
public:
    // workers: see MqttLink (the program's shutdown wait covers the link).
    explicit ResultPublisher(WorkerSet *workers = nullptr);
    ~ResultPublisher() override;

    // Start-up, after the store files and tables are made (config/mqtt.db and
    // the outbox among them): loads the settings and counts the outbox.
    // Failures are logged; publishing then stays off.
    void Prepare();
    // The end of start-up: Prepare when not done yet, then start connecting.
    void Start();
    // New settings (already saved): reconnects with them.
    void Apply(const MqttConfig &config);
    const MqttConfig &config() const { return config_; }
    // Waits for nothing: the last acknowledgements are stored, the link says
    // "offline" and ends (bounded).
    void Stop();

    void Result(const MeasuredResult &result) override;
    // The device-status text, published retained on <Topic>/status.
    void SetDevice(const QString &text);

    LinkState state() const { return state_; }
    // Results stored and not yet acknowledged.
    qint64 backlog() const { return rows_ - (acked_ - deletedThrough_ > 0 ? acked_ - deletedThrough_ : 0); }
    // "MQTT：已连接 host:port" and the backlog when there is one.
    QString StateText() const;
    // Called with StateText whenever the state or the backlog changes.
    std::function<void(const QString &)> onStateText;

    // Tests: shorter retry waits.
    void SetBackoff(int firstMs, int capMs) { link_.SetBackoff(firstMs, capMs); }

private:
    void OnState(LinkState state);
    void OnReady(quint64 session);
    void OnAcked(qint64 seq);
    void Pump();
    void FlushDeletes();
    void Announce();

    MqttLink link_;
    MqttConfig config_;
    bool prepared_ = false;
    bool started_ = false;
    LinkState state_ = LinkState::Off;
    bool ready_ = false;
    quint64 session_ = 0;
    qint64 handed_ = 0;         // highest seq offered in this session
    qint64 acked_ = 0;          // highest seq acknowledged
    qint64 deletedThrough_ = 0; // acknowledged rows deleted up to here
    qint64 rows_ = 0;           // rows in the outbox
    QTimer deleteTimer_;
};
