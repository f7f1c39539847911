/*
 * Stores an accepted result as an outbox row before offering it, so it can wait there through a
 * lost connection. Link events are queued to this object's thread, where OnReady, OnAcked and
 * Result call Pump, which reads the rows after the highest seq offered. Three marks drive the
 * flow: handed_ for what was offered, acked_ for what was confirmed and deletedThrough_ for what
 * was removed. Deletes trail the acknowledgements in batches.
 */
#include "ResultPublisher.h"

#include "AppError.h"
#include "Outbox.h"
#include "ResultPayload.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDateTime>

namespace {
constexpr qint64 kWindow = 1000;  // results offered and not yet acknowledged, at most
constexpr qint64 kRefillAt = 500; // offer more when fewer are outstanding
constexpr qint64 kDeleteBatch = 1000;
constexpr int kDeleteDelayMs = 200; // acknowledged rows go in batches, not one write per result

} // namespace

ResultPublisher::ResultPublisher(WorkerSet *workers)
    : link_(LinkEvents{
                [this](LinkState s) {
                    // The queued call brings the event into this object's thread, so the counters
                    // need no lock; Qt drops calls still queued when the object is destroyed.
                    QMetaObject::invokeMethod(
                        this, [this, s] { OnState(s); }, Qt::QueuedConnection);
                },
                [this](quint64 session) {
                    QMetaObject::invokeMethod(
                        this, [this, session] { OnReady(session); }, Qt::QueuedConnection);
                },
                [this](qint64 seq) {
                    QMetaObject::invokeMethod(
                        this, [this, seq] { OnAcked(seq); }, Qt::QueuedConnection);
                },
            },
            workers)
{
    deleteTimer_.setSingleShot(true);
    deleteTimer_.setInterval(kDeleteDelayMs);
    connect(&deleteTimer_, &QTimer::timeout, this, [this] { FlushDeletes(); });
}

ResultPublisher::~ResultPublisher() { Stop(); }

void ResultPublisher::Prepare()
{
    prepared_ = true;
    try {
        QString problem;
        config_ = LoadMqttConfig(&problem);
        if (!problem.isEmpty())
            LogError(QStringLiteral("发布：") + problem + u'.');
        rows_ = ReadOutboxBounds().count;
    } catch (const std::exception &e) {
        LogError(FormatText(QStringLiteral("发布：MQTT发布无法启动--[%s]."), {ErrorText(e)}));
        // A failure puts the settings back to their defaults and leaves prepared_ false, so a
        // later Start tries once more before it gives up.
        config_ = MqttConfig{};
        prepared_ = false;
    }
}

void ResultPublisher::Start()
{
    if (started_)
        return;
    if (!prepared_)
        Prepare();
    if (!prepared_)
        return;
    started_ = true;
    link_.Configure(config_);
    Announce();
}

void ResultPublisher::Apply(const MqttConfig &config)
{
    config_ = config;
    if (started_)
        link_.Configure(config_);
    Announce();
}

void ResultPublisher::Stop()
{
    if (!started_)
        return;
    // Cleared first, so acknowledgements still queued are ignored by OnAcked. FlushDeletes does
    // not test it and still removes the rows confirmed so far.
    started_ = false;
    deleteTimer_.stop();
    FlushDeletes();
    link_.Stop();
}

void ResultPublisher::Result(const MeasuredResult &result)
{
    if (!started_ || !config_.enabled())
        return;
    const QString panel = config_.panel;
    try {
        // The payload is built from inside the append because it carries the row's seq. A failed
        // append skips the count and the offer.
        AppendOutbox([&](qint64 seq) { return ResultPayload(seq, panel, result); }, QDateTime::currentSecsSinceEpoch());
        ++rows_;
    } catch (const std::exception &e) {
        LogError(FormatText(QStringLiteral("发布：结果写入发送队列失败--[%s]."), {ErrorText(e)}));
        return;
    }
    Pump();
    Announce();
}

void ResultPublisher::SetDevice(const QString &text) { link_.SetDevice(text); }

QString ResultPublisher::StateText() const
{
    QString text = QStringLiteral("MQTT：") + LinkStateText(state_, config_);
    if (const qint64 n = backlog(); n > 0 && config_.enabled())
        text += FormatText(QStringLiteral("，待发送 %d 条"), {static_cast<int>(qMin<qint64>(n, INT32_MAX))});
    return text;
}

void ResultPublisher::Announce()
{
    if (onStateText)
        onStateText(StateText());
}

void ResultPublisher::OnState(LinkState state)
{
    // Done before the comparison, so even a repeated state other than Connected holds Pump back.
    // Connected alone does not release it: that takes OnReady.
    if (state != LinkState::Connected)
        ready_ = false;
    if (state == state_)
        return;
    state_ = state;
    Announce();
}

void ResultPublisher::OnReady(quint64 session)
{
    if (!started_)
        return;
    session_ = session;
    ready_ = true;
    // Everything not acknowledged goes again, from the oldest: the broker may
    // have lost what was in flight.
    handed_ = acked_;
    Pump();
}

void ResultPublisher::OnAcked(qint64 seq)
{
    if (!started_ || seq <= acked_)
        return;
    acked_ = seq;
    if (acked_ - deletedThrough_ >= kDeleteBatch)
        FlushDeletes();
    else if (!deleteTimer_.isActive())
        deleteTimer_.start();
    Pump();
}

void ResultPublisher::Pump()
{
    if (!ready_ || !started_)
        return;
    // With handed_ at 1400 and acked_ at 1000, 400 are outstanding, so up to 600 more are read. A
    // late acknowledgement after OnReady can lift acked_ above handed_; the qMax calls then start
    // at acked_ and keep the request within the window.
    const qint64 outstanding = handed_ - acked_;
    if (outstanding > kRefillAt)
        return;
    try {
        const QList<OutboxItem> items =
            ReadOutbox(qMax(handed_, acked_), static_cast<int>(kWindow - qMax<qint64>(outstanding, 0)));
        if (items.isEmpty())
            return;
        handed_ = items.last().seq;
        link_.Offer(session_, items);
    } catch (const std::exception &e) {
        LogError(FormatText(QStringLiteral("发布：读取发送队列失败--[%s]."), {ErrorText(e)}));
    }
}

void ResultPublisher::FlushDeletes()
{
    deleteTimer_.stop();
    if (acked_ <= deletedThrough_)
        return;
    try {
        rows_ -= DeleteOutboxThrough(acked_);
        if (rows_ < 0)
            rows_ = 0;
        // Moves only after the delete succeeded, so a flush after a later acknowledgement covers
        // the same rows again.
        deletedThrough_ = acked_;
    } catch (const std::exception &e) {
        // Kept for the next batch; at worst sent again after a restart.
        LogError(FormatText(QStringLiteral("发布：删除已发送结果失败--[%s]."), {ErrorText(e)}));
    }
    Announce();
}
