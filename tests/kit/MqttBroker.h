#pragma once
// A mosquitto broker of the test's own: started from a generated
// configuration on a free port of 127.0.0.1 (never the system service), with
// optional password file (mosquitto_passwd), TLS from a throwaway CA (openssl)
// and persistence; it can be stopped and started again on the same port. Also
// a subscriber (mosquitto_sub) that collects the payloads of one topic.
#include "ChildProcess.h"
#include "FreePort.h"
#include "WaitFor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <signal.h>

// Runs a tool to its end; true when it exited with 0.
inline std::vector<std::string> StdArgs(const QStringList &args)
{
    std::vector<std::string> out;
    for (const QString &a : args)
        out.push_back(a.toStdString());
    return out;
}

inline bool RunTool(const QString &program, const QStringList &args, const QString &dir = QString())
{
    ChildProcess p;
    return p.Start(program.toStdString(), StdArgs(args), {.dir = dir.toStdString()}) && p.Wait(60000) &&
           p.ExitCode() == 0;
}

// A CA (name.crt/.key) in dir and, with a server name, a server certificate
// signed by it for 127.0.0.1 (server.crt/.key).
inline bool MakeTestCa(const QString &dir, const QString &name, bool withServer)
{
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    if (!RunTool(QStringLiteral("openssl"),
                 QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                     QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                 name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=") + name},
                 dir))
        return false;
    if (!withServer)
        return true;
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    return RunTool(QStringLiteral("openssl"),
                   QStringList{QStringLiteral("req")} + ec +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                   QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=127.0.0.1")},
                   dir) &&
           RunTool(QStringLiteral("openssl"),
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), name + QStringLiteral(".crt"), QStringLiteral("-CAkey"),
                    name + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                    QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                   dir);
}

inline bool PortAccepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

class MqttBroker final {
public:
    struct Options {
        QString user{}; // with a user: password file, no anonymous clients
        QString password{};
        QString tlsDir{}; // with a folder holding ca.crt, server.crt, server.key: TLS only
        bool persistence = false;
    };

    explicit MqttBroker(const QString &dir)
        : dir_(dir)
    {}
    ~MqttBroker() { Stop(SIGKILL); }
    MqttBroker(const MqttBroker &) = delete;
    MqttBroker &operator=(const MqttBroker &) = delete;

    // Writes the configuration and starts; the port is kept across restarts.
    bool Start(const Options &options)
    {
        options_ = options;
        if (port_ <= 0)
            port_ = FreeTcpPort();
        QString conf = QStringLiteral("listener %1 127.0.0.1\n").arg(port_);
        conf += QStringLiteral("log_dest none\n");
        // Run as root, mosquitto would drop to its own user, who cannot read the test's folder.
        if (geteuid() == 0)
            conf += QStringLiteral("user root\n");
        // A subscriber that lags must not lose results to the broker's queue limit.
        conf += QStringLiteral("max_queued_messages 0\n");
        if (!options.user.isEmpty()) {
            const QString pw = dir_ + QStringLiteral("/passwd");
            if (!RunTool(QStringLiteral("mosquitto_passwd"),
                         {QStringLiteral("-b"), QStringLiteral("-c"), pw, options.user, options.password}))
                return false;
            conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(pw);
        } else {
            conf += QStringLiteral("allow_anonymous true\n");
        }
        if (!options.tlsDir.isEmpty())
            conf +=
                QStringLiteral("cafile %1/ca.crt\ncertfile %1/server.crt\nkeyfile %1/server.key\n").arg(options.tlsDir);
        if (options.persistence)
            conf += QStringLiteral("persistence true\npersistence_location %1/\n").arg(dir_);
        QFile f(dir_ + QStringLiteral("/mosquitto.conf"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(conf.toUtf8());
        f.close();
        return Restart();
    }

    bool Restart()
    {
        // Its warning about running as root goes to /dev/null.
        if (!process_.Start("/usr/sbin/mosquitto", {"-c", (dir_ + QStringLiteral("/mosquitto.conf")).toStdString()}))
            return false;
        return WaitFor([this] { return PortAccepts(port_) || !process_.Running(); }, 10000) && process_.Running();
    }

    // SIGTERM lets it save its persistence file; SIGKILL does not.
    void Stop(int signal = SIGTERM)
    {
        if (!process_.Running())
            return;
        process_.Kill(signal);
        process_.Wait(10000);
    }

    int port() const { return port_; }

private:
    QString dir_;
    Options options_;
    int port_ = -1;
    ChildProcess process_;
};

// mosquitto_sub on topic with a session of its own (QoS 1, kept while it is
// away), collecting one JSON payload per line.
class MqttSubscriber final {
public:
    bool Start(int port, const QString &topic, const QString &clientId, const QStringList &extra = {})
    {
        // Line-buffered: a pipe would hold its debug lines back.
        const QStringList args = QStringList{QStringLiteral("-oL"), QStringLiteral("mosquitto_sub"),
                                             QStringLiteral("-h"),  QStringLiteral("127.0.0.1"),
                                             QStringLiteral("-p"),  QString::number(port),
                                             QStringLiteral("-q"),  QStringLiteral("1"),
                                             QStringLiteral("-c"),  QStringLiteral("-d"),
                                             QStringLiteral("-i"),  clientId,
                                             QStringLiteral("-t"),  topic} +
                                 extra;
        // Its debug lines tell when the broker holds the subscription.
        return process_.Start("stdbuf", StdArgs(args), {.captureOutput = true}) &&
               WaitFor([this] { return Read(), subscribed_; }, 10000);
    }
    // What has arrived by now.
    const QList<QJsonObject> &messages() const
    {
        Read();
        return messages_;
    }
    // The seq of every message, in arrival order.
    QList<qint64> seqs() const
    {
        QList<qint64> s;
        for (const QJsonObject &o : messages())
            s.append(o.value(QStringLiteral("seq")).toInteger());
        return s;
    }
    // Dropping every seq not above the last one kept (duplicates): 1..n in
    // order without a gap, or false.
    bool ExactlyOnceInOrder(qint64 n) const
    {
        qint64 last = 0;
        for (qint64 s : seqs()) {
            if (s <= last)
                continue;
            if (s != last + 1)
                return false;
            last = s;
        }
        return last == n;
    }
    qint64 HighestInOrder() const
    {
        qint64 last = 0;
        for (qint64 s : seqs())
            if (s == last + 1)
                last = s;
        return last;
    }

private:
    void Read() const
    {
        for (const std::string &s : process_.ReadLines()) {
            const QByteArray line = QByteArray::fromStdString(s);
            if (line.startsWith('{'))
                messages_.append(QJsonDocument::fromJson(line).object());
            else if (line.contains("SUBACK"))
                subscribed_ = true;
        }
    }
    // Read on demand: the lines wait in the pipe until someone asks.
    mutable ChildProcess process_;
    mutable QList<QJsonObject> messages_;
    mutable bool subscribed_ = false;
};
