#include "Heartbeat.h"

#include "AppError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// An IPv4 literal as it stands; a host name resolved (IPv4), on every tick,
// like a client that resolves on send. Empty text on success.
QString ResolveIpv4(const QString &host, in_addr *address)
{
    const QByteArray name = host.toUtf8();
    if (inet_pton(AF_INET, name.constData(), address) == 1)
        return QString();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const int rc = name.isEmpty() ? EAI_NONAME : getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        return QStringLiteral("无法解析地址 %1").arg(host);
    *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return QString();
}
} // namespace

Tdm::Tdm(QObject *parent)
    : QObject(parent)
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
    if (socket_ < 0) {
        // Non-blocking: a full send buffer is a failed beat, never a stalled UI.
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket_ < 0)
            throw AppError(QStringLiteral("UDP 心跳打开失败: ") + SystemError(errno));
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket_, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
            const int error = errno;
            ::close(socket_);
            socket_ = -1;
            throw AppError(QStringLiteral("UDP 心跳打开失败: ") + SystemError(error));
        }
    }
    tmHeart.start();
}

Tdm::~Tdm()
{
    if (socket_ >= 0)
        ::close(socket_);
}

void Tdm::tmHeartTimer()
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(heartPort_);
    QString error = ResolveIpv4(heartIp_, &to.sin_addr);
    if (error.isEmpty()) {
        const QByteArray datagram = HeartbeatDatagram();
        if (::sendto(socket_, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0)
            error = SystemError(errno);
    }
    if (!error.isEmpty())
        emit heartFailed(HeartFailureText(error));
}

void Tdm::tmClockTimer() { emit clockTick(QDateTime::currentDateTime()); }
