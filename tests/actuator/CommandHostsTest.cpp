// Who may command through the server: two loopback addresses play an allowed
// and a foreign sampling system; reads stay open to both.
#include "Actuator.h"
#include "EventRecorder.h"
#include "RegisterClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Regs = std::array<uint16_t, 17>;

std::mutex refusedMu;
std::vector<std::string> refused;

void onRefused(const char *address)
{
    std::lock_guard lk(refusedMu);
    refused.emplace_back(address);
}

std::vector<std::string> refusedSoFar()
{
    std::lock_guard lk(refusedMu);
    return refused;
}

// Every test leaves the library open to any host, as it found it.
class CommandHosts : public Server {
protected:
    void SetUp() override
    {
        Server::SetUp();
        std::lock_guard lk(refusedMu);
        refused.clear();
    }
    void TearDown() override
    {
        SetCommandHosts(nullptr, nullptr);
        Server::TearDown();
    }

    // Register r read over a connection from `from`; -1 when not answered.
    static int readReg(int fd, int r)
    {
        const auto reply = rawTransact(fd, mbap({3, 0, uint8_t(r), 0, 1}, 7));
        return reply.size() == 11 && reply[7] == 3 ? (reply[9] << 8 | reply[10]) : -1;
    }
};

TEST_F(CommandHosts, WritesFromHostsOffTheListAnswerIllegalFunctionAndChangeNothing)
{
    const struct {
        const char *list;
        bool oneMay, twoMay;
    } cases[] = {
        {"127.0.0.1", true, false},
        {"127.0.0.2", false, true},
        {"127.0.0.2, 127.0.0.1", true, true},
        {"", true, true},
    };
    uint16_t value = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        ASSERT_EQ(SetCommandHosts(c.list, &onRefused), 0);
        for (const auto &[from, may] : {std::pair{"127.0.0.1", c.oneMay}, std::pair{"127.0.0.2", c.twoMay}}) {
            SCOPED_TRACE(from);
            const int fd = rawConnect(port, from);
            ASSERT_GE(fd, 0);
            const int before = readReg(fd, 16);
            ASSERT_GE(before, 0) << "reads are open to every host";
            ++value;
            const auto one = rawTransact(fd, mbap({6, 0, 16, uint8_t(value >> 8), uint8_t(value)}, 8));
            const auto many = rawTransact(fd, mbap({16, 0, 16, 0, 1, 2, uint8_t(value >> 8), uint8_t(value)}, 9));
            const auto coils = rawTransact(fd, mbap({5, 0, 0, 0xFF, 0}, 10));
            ASSERT_EQ(one.size(), may ? 12u : 9u);
            ASSERT_EQ(many.size(), may ? 12u : 9u);
            ASSERT_EQ(coils.size(), 9u);
            EXPECT_EQ(coils[7], 0x85); // not implemented for anyone
            EXPECT_EQ(coils[8], 1);
            if (may) {
                EXPECT_EQ(one[7], 6);
                EXPECT_EQ(many[7], 16);
                EXPECT_EQ(readReg(fd, 16), value);
            } else {
                EXPECT_EQ(one[7], 0x86);
                EXPECT_EQ(one[8], 1);
                EXPECT_EQ(many[7], 0x90);
                EXPECT_EQ(many[8], 1);
                EXPECT_EQ(readReg(fd, 16), before);
            }
            close(fd);
        }
    }
    // Each refused address once per list: 127.0.0.2, then 127.0.0.1.
    EXPECT_EQ(refusedSoFar(), (std::vector<std::string>{"127.0.0.2", "127.0.0.1"}));
}

TEST_F(CommandHosts, AForeignHostCannotStartACommand)
{
    ASSERT_EQ(SetCommandHosts("127.0.0.1", &onRefused), 0);
    const int foreign = rawConnect(port, "127.0.0.2");
    ASSERT_GE(foreign, 0);
    const int statusBefore = readReg(foreign, 14);
    // Measure with sequence 1, in one request.
    const auto reply = rawTransact(foreign, mbap({16, 0, 10, 0, 3, 6, 0, 2, 0, 1, 0, 1}, 3));
    ASSERT_EQ(reply.size(), 9u);
    EXPECT_EQ(reply[8], 1);
    EXPECT_EQ(readReg(foreign, 12), 0);
    EXPECT_EQ(readReg(foreign, 14), statusBefore);
    close(foreign);
    // The allowed host still runs it, and the program sees only its events.
    RegisterClient plc(port);
    std::array<uint16_t, 17> r;
    ASSERT_EQ(plc.order(2, 1, 1), 0);
    ASSERT_TRUE(plc.waitDone(1, r));
    EXPECT_EQ(r[14], 2);
    EXPECT_EQ(recorder.codes(), (std::vector<uint16_t>{5, 3, 4}));
}

TEST_F(CommandHosts, TextThatIsNoListIsRefusedAndThenNoHostMayWrite)
{
    std::string many;
    for (int i = 0; i < 65; ++i)
        many += "10.0.0." + std::to_string(i) + " ";
    for (const std::string &bad :
         {std::string("127.0.0.256"), std::string("127.0.0"), std::string("localhost"),
          std::string("127.0.0.1;127.0.0.2"), std::string("::1"), std::string("127.0.0.1/8"), many}) {
        SCOPED_TRACE(bad.substr(0, 40));
        ASSERT_EQ(SetCommandHosts("127.0.0.1", &onRefused), 0);
        EXPECT_EQ(SetCommandHosts(bad.c_str(), &onRefused), -4);
        // Not even the host of the list before: a list that cannot be applied
        // never leaves the server open, nor as it was.
        for (const char *from : {"127.0.0.1", "127.0.0.2"}) {
            const int fd = rawConnect(port, from);
            ASSERT_GE(fd, 0);
            EXPECT_GE(readReg(fd, 16), 0) << "reads stay open";
            const auto reply = rawTransact(fd, mbap({6, 0, 16, 0, 5}, 1));
            ASSERT_EQ(reply.size(), 9u) << from;
            EXPECT_EQ(reply[8], 1);
            close(fd);
        }
    }
    // Separators of every kind, and empty parts, are a list; it opens writes again.
    EXPECT_EQ(SetCommandHosts(" 127.0.0.1,,127.0.0.2\t\n", &onRefused), 0);
    const int fd = rawConnect(port, "127.0.0.2");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rawTransact(fd, mbap({6, 0, 16, 0, 5}, 1)).size(), 12u);
    close(fd);
    EXPECT_EQ(SetCommandHosts(" , ", &onRefused), 0); // empty: any host
}

// A host that may not command floods the server with connections, each one
// fresher than the PLC's: the PLC, the connection idle the longest, is never
// the one that gives way, whether the flooding host is on the list or not.
TEST_F(CommandHosts, AFloodOfConnectionsNeverClosesTheListedPlc)
{
    for (const char *list : {"127.0.0.2", "127.0.0.2, 127.0.0.1"}) {
        SCOPED_TRACE(list);
        ASSERT_EQ(SetCommandHosts(list, &onRefused), 0);
        RegisterClient plc(port, "127.0.0.2");
        ASSERT_TRUE(plc.connected());
        ASSERT_GE(plc.reg(0), 0);
        std::vector<int> flood;
        for (int i = 0; i < 30; ++i) {
            flood.push_back(rawConnect(port, "127.0.0.1"));
            ASSERT_GE(flood.back(), 0);
            ASSERT_GE(readReg(flood.back(), 0), 0) << "connection " << i;
        }
        // The same connection reads and commands: it was never closed.
        Regs r;
        ASSERT_TRUE(plc.read(r));
        const uint16_t seq = uint16_t(r[12] + 1);
        ASSERT_EQ(plc.order(2, 1, seq), 0);
        ASSERT_TRUE(plc.waitDone(seq, r));
        EXPECT_EQ(r[14], 2);
        // The flooding address keeps half of the 10 slots, its newest five.
        for (size_t i = 0; i < flood.size(); ++i) {
            if (i < 25)
                EXPECT_TRUE(closedByPeer(flood[i], 1000)) << "connection " << i;
            else
                EXPECT_GE(readReg(flood[i], 0), 0) << "connection " << i;
            close(flood[i]);
        }
    }
}

// Two slots, one address each at most: the slots of the listed hosts are
// theirs; a listed host reconnecting replaces its own old connection.
TEST_F(CommandHosts, AHostOffTheListIsTurnedAwayWhenListedHostsHoldEverySlot)
{
    ASSERT_EQ(StartTcpSlaveEx(h, port, 60, 2, &onEvent), 0); // the same port: new limits
    ASSERT_EQ(SetCommandHosts("127.0.0.2 127.0.0.3", &onRefused), 0);
    const int two = rawConnect(port, "127.0.0.2"), three = rawConnect(port, "127.0.0.3");
    ASSERT_GE(readReg(two, 0), 0);
    ASSERT_GE(readReg(three, 0), 0);
    const int foreign = rawConnect(port, "127.0.0.1");
    ASSERT_GE(foreign, 0);
    EXPECT_TRUE(closedByPeer(foreign, 2000));
    close(foreign);
    EXPECT_GE(readReg(two, 0), 0);
    EXPECT_GE(readReg(three, 0), 0);
    const int twoAgain = rawConnect(port, "127.0.0.2");
    EXPECT_GE(readReg(twoAgain, 0), 0);
    EXPECT_TRUE(closedByPeer(two, 2000));
    EXPECT_GE(readReg(three, 0), 0);
    for (const int fd : {two, three, twoAgain})
        close(fd);
}

} // namespace
