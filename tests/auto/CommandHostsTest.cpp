// The program's command-host list through the real library: a write from a
// loopback address off the list is refused and logged once, one on the list
// is taken, and reads stay open to both; a list that cannot be applied shuts
// writes for every host.
#include "CommandHosts.h"
#include "ActuatorLib.h"
#include "FreePort.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "StoreFiles.h"
#include "log4me.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// One Modbus TCP request from a given loopback address; the reply's function
// code and first data byte, or {-1, -1} without a reply.
std::pair<int, int> Ask(int port, const char *from, const std::vector<uint8_t> &pdu)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port in this address stays 0, so bind fixes only the source address, which is the one
    // the server sees, and the system picks a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::pair<int, int> out{-1, -1};
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
        // Modbus TCP header: transaction 1, protocol 0, a length that counts the unit byte and the
        // PDU, then unit 1. A 5-byte PDU gives length 6. Only the low length byte is computed, so
        // a PDU must stay under 255 bytes.
        std::vector<uint8_t> f{0, 1, 0, 0, 0, uint8_t(pdu.size() + 1), 1};
        f.insert(f.end(), pdu.begin(), pdu.end());
        uint8_t reply[64];
        pollfd p{fd, POLLIN, 0};
        // MSG_NOSIGNAL turns a connection closed by the server into a failed send; a SIGPIPE would
        // end the whole test program.
        if (send(fd, f.data(), f.size(), MSG_NOSIGNAL) == ssize_t(f.size()) && poll(&p, 1, 2000) == 1) {
            const ssize_t n = recv(fd, reply, sizeof reply, 0);
            // Seven header bytes, the function code and one data byte; anything shorter counts as
            // no reply.
            if (n >= 9)
                out = {reply[7], reply[8]};
        }
    }
    if (fd >= 0)
        close(fd);
    return out;
}

// All steps share one running slave and one log, and the log is compared only at the end, so a
// refused write added anywhere can change the lines expected there.
TEST(CommandHostsProgram, RefusedHostsAreLoggedOnceAndReadsStayOpen)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir(root).mkpath(QStringLiteral("config"));
    QDir(root).mkpath(QStringLiteral("logs"));
    {
        // The inner scope closes the file, so its text is written out before LogStart runs.
        QFile ini(root + QStringLiteral("config/log4me.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[log4me]\r\npath=logs\r\nlevel=info\r\n");
    }
    LogStart(root);
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01"}));
    ActuatorLib lib;
    ASSERT_TRUE(lib.Load(QStringLiteral(HUMITRO_CORE_LIB))) << lib.errorText().toStdString();
    const int32_t h = lib.CreateWrDevice(sim.Pty().c_str(), SimBaud(), 'N', 8, 1);
    ASSERT_EQ(lib.ConnectDevice(h), 0);
    const int port = FreeTcpPort();
    ASSERT_EQ(lib.StartTcpSlaveEx(h, port, 60, 10, nullptr), 0);

    // Function 6 sets register 16 to 5; function 3 reads that one register.
    const std::vector<uint8_t> write{6, 0, 16, 0, 5}, read{3, 0, 16, 0, 1};
    EXPECT_EQ(ApplyCommandHosts(lib, QStringLiteral("127.0.0.1")), QString());
    // 0x86 is function 6 with the error bit 0x80, and 1 is the Modbus exception "illegal
    // function". A write that is taken echoes its request, hence 6 and the high address byte 0; a
    // read of one register answers 3 and the byte count 2.
    EXPECT_EQ(Ask(port, "127.0.0.2", write), std::make_pair(0x86, 1));
    // The repeat must add no second log line.
    EXPECT_EQ(Ask(port, "127.0.0.2", write), std::make_pair(0x86, 1));
    EXPECT_EQ(Ask(port, "127.0.0.2", read), std::make_pair(3, 2));
    EXPECT_EQ(Ask(port, "127.0.0.1", write), std::make_pair(6, 0));

    // A list that cannot be applied shuts writes for every host, the one
    // allowed before included, and says why; reads stay open.
    QStringList tooMany;
    for (int i = 0; i <= 64; ++i)
        tooMany << QStringLiteral("10.0.2.%1").arg(i);
    const struct {
        QString stored, fault;
    } cases[] = {
        {QStringLiteral("127.0.0.1 und"), QStringLiteral("命令来源设置无效，已拒绝所有主机的写命令！")},
        {tooMany.join(u' ') + QStringLiteral(" 127.0.0.1"),
         QStringLiteral("命令来源超过64个地址，已拒绝所有主机的写命令！")},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(ApplyCommandHosts(lib, QStringLiteral("127.0.0.1")), QString());
        EXPECT_EQ(ApplyCommandHosts(lib, c.stored), c.fault);
        for (const char *from : {"127.0.0.1", "127.0.0.2"}) {
            EXPECT_EQ(Ask(port, from, write), std::make_pair(0x86, 1)) << from;
            EXPECT_EQ(Ask(port, from, read), std::make_pair(3, 2)) << from;
        }
    }
    ASSERT_EQ(ApplyCommandHosts(lib, QStringLiteral("127.0.0.2")), QString());
    EXPECT_EQ(Ask(port, "127.0.0.1", write), std::make_pair(0x86, 1));
    // An empty list is no fault: it opens writes again to a host the list before refused.
    ASSERT_EQ(ApplyCommandHosts(lib, QString()), QString());
    EXPECT_EQ(Ask(port, "127.0.0.1", write), std::make_pair(6, 0));
    // The slave was started on device h, so it stops before h is destroyed.
    lib.StopTcpSlave();
    lib.DestroyDevice(h);
    LogStop();

    QStringList lines;
    for (const QString &l : DayLogLines(root))
        if (l.contains(QStringLiteral("连接：")))
            lines << l.mid(l.indexOf(QStringLiteral("连接：")));
    const QString refused1 = QStringLiteral("连接：拒绝主机[127.0.0.1]的写命令, 该地址不在命令来源列表中.");
    const QString refused2 = QStringLiteral("连接：拒绝主机[127.0.0.2]的写命令, 该地址不在命令来源列表中.");
    // Seven refused writes leave six refusal lines, as the repeat under the first list is silent.
    // Applying a list starts the once-per-host logging again, so both hosts reappear after each
    // fault line.
    EXPECT_EQ(lines,
              QStringList({refused2, QStringLiteral("连接：命令来源列表[127.0.0.1 und]无效, 拒绝所有主机的写命令."),
                           refused1, refused2, QStringLiteral("连接：命令来源列表超过64个地址, 拒绝所有主机的写命令."),
                           refused1, refused2, refused1}));
}

} // namespace
