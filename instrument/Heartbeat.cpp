/*
 * Runs two one-second timers: one announces the local time from creation on, the other sends a UDP
 * datagram once OpenHeartbeat has accepted an endpoint and opened the socket. Sending and opening
 * share the stored address, port and socket, and a failed send is only signalled, so the next beat
 * tries again.
 */
#include "Heartbeat.h"

#include "AppError.h"
#include "CommandHosts.h"
#include "TextForms.h"
#include "log4me.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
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
    // Stopped first, so a refused address, a bad port or a socket error leaves the heartbeat off
    // even if an earlier call had started it.
    tmHeart.stop();
    const QString address = heartIp.trimmed();
    // 65537 would narrow to 1 here, but the range check then throws while the timer is stopped.
    heartPort_ = static_cast<quint16>(heartPort);
    if (heartPort < 1 || heartPort > 65535)
        throw AppError(QStringLiteral("UDP 心跳端口无效: %1").arg(heartPort));
    // Only an address as it stands: a name would be looked up on the screen's
    // thread every second, and an unreachable name server stalls it each time.
    if (!IsDottedIpv4(address) || inet_pton(AF_INET, address.toLatin1().constData(), &heartAddress_) != 1) {
        LogError(FormatText(QStringLiteral("心跳：心跳地址[%s]不是IPv4地址, 不发送心跳."), {heartIp}));
        return;
    }
    // A repeated call keeps the open socket, because the destination is given with each send.
    if (socket_ < 0) {
        // Non-blocking: a full send buffer is a failed beat, never a stalled UI.
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket_ < 0)
            throw AppError(QStringLiteral("UDP 心跳打开失败: ") + SystemError(errno));
        // The port stays zero, so the system picks a free local one.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket_, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
            // Saved at once, since close may overwrite errno.
            const int error = errno;
            ::close(socket_);
            // Keeps the destructor from closing the descriptor twice and lets a later call open a
            // new one.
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
    to.sin_addr = heartAddress_;
    const QByteArray datagram = HeartbeatDatagram();
    if (::sendto(socket_, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0)
        emit heartFailed(HeartFailureText(SystemError(errno)));
}

void Tdm::tmClockTimer() { emit clockTick(QDateTime::currentDateTime()); }
