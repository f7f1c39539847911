#pragma once
// The data module: the once-a-second UDP heartbeat to the supervising
// endpoint and the clock tick of the date and time displays. Runs on the UI
// thread; reports through signals, knows no widgets.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <netinet/in.h>

class Tdm final : public QObject {
    Q_OBJECT
public:
    // The clock timer runs from creation.
    explicit Tdm(QObject *parent = nullptr);
    ~Tdm() override;

    // DataModuleCreate's heartbeat: the client's endpoint := heartIp:heartPort,
    // open it, start tmHeart. Throws AppError when the client cannot be opened;
    // the heartbeat then stays off for the run. heartIp must be an IPv4
    // address in dotted form (never a name, which would be looked up on every
    // beat): anything else is logged and no heartbeat is sent.
    void OpenHeartbeat(const QString &heartIp, int heartPort);

    // The datagram: the single byte '4'.
    static QByteArray HeartbeatDatagram() { return QByteArrayLiteral("4"); }
    static QString HeartFailureText(const QString &error) { return QStringLiteral("UDP 心跳发送失败: ") + error; }

    bool heartbeatRunning() const { return tmHeart.isActive(); }

    void tmHeartTimer();
    void tmClockTimer();

signals:
    // A send failed; text is the whole failure line for lblAutoRet_error.
    void heartFailed(const QString &text);
    // Local date and time of a clock tick.
    void clockTick(const QDateTime &now);

private:
    QTimer tmHeart;
    QTimer tmClock;
    // A plain datagram socket: one byte a second needs no network module, and
    // the program starts faster without loading one.
    int socket_ = -1;
    in_addr heartAddress_{};
    quint16 heartPort_ = 0;
};
