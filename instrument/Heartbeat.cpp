#include "Heartbeat.h"

#include "AppError.h"

#include <QHostInfo>

Tdm::Tdm(QObject *parent) : QObject(parent)
{
    tmClock.setInterval(1000);
    connect(&tmClock, &QTimer::timeout, this, &Tdm::tmClockTimer);
    tmClock.start();
    tmHeart.setInterval(1000);
    connect(&tmHeart, &QTimer::timeout, this, &Tdm::tmHeartTimer);
}

void Tdm::OpenHeartbeat(const QString &heartIp, int heartPort)
{
    tmHeart.stop();
    heartIp_ = heartIp.trimmed();
    heartPort_ = static_cast<quint16>(heartPort);
    if (heartPort < 1 || heartPort > 65535)
        throw AppError(QStringLiteral("UDP 心跳端口无效: %1").arg(heartPort));
    if (!udp_.bind(QHostAddress::AnyIPv4, 0))
        throw AppError(QStringLiteral("UDP 心跳打开失败: ") + udp_.errorString());
    tmHeart.start();
}

Tdm::~Tdm() = default;

void Tdm::tmHeartTimer()
{
    QHostAddress address;
    QString error;
    if (!address.setAddress(heartIp_)) {
        // A host name: resolved on every tick, like a client that resolves on send.
        const QHostInfo info = QHostInfo::fromName(heartIp_);
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a;
                break;
            }
        }
        if (address.isNull())
            error = info.error() != QHostInfo::NoError ? info.errorString()
                                                       : QStringLiteral("无法解析地址 %1").arg(heartIp_);
    }
    if (error.isEmpty() && udp_.writeDatagram(HeartbeatDatagram(), address, heartPort_) < 0)
        error = udp_.errorString();
    if (!error.isEmpty())
        emit heartFailed(HeartFailureText(error));
}

void Tdm::tmClockTimer() { emit clockTick(QDateTime::currentDateTime()); }
