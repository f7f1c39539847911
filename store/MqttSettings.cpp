/*
 * Loads and saves the broker settings as eight text rows in the mqtt table. kRows lists the keys,
 * and TextOf turns the matching field of a MqttConfig into text both for the first rows and for
 * saving. Loading goes the other way: it starts from the defaults and overwrites a field only when
 * its row exists and holds a usable value. A new setting therefore needs a change in kRows, TextOf
 * and LoadMqttConfig alike.
 */
#include "MqttSettings.h"

#include "AppError.h"
#include "SafeOpen.h"
#include "SqliteDb.h"
#include "StorePaths.h"
#include "TextForms.h"

#include <QSysInfo>

#include <array>

namespace {

struct Row {
    int id;
    const char *key;
};
// The ids serve only the first rows; SaveMqttConfig finds rows by key and lets SQLite number those
// it adds.
constexpr std::array<Row, 8> kRows{
    {{1, "Host"}, {2, "Port"}, {3, "Tls"}, {4, "CaFile"}, {5, "User"}, {6, "Password"}, {7, "Topic"}, {8, "Panel"}}};

QString TextOf(const MqttConfig &c, const char *key)
{
    const QLatin1String k(key);
    if (k == QLatin1String("Host"))
        return c.host;
    if (k == QLatin1String("Port"))
        return QString::number(c.port);
    if (k == QLatin1String("Tls"))
        return c.tls ? QStringLiteral("1") : QStringLiteral("0");
    if (k == QLatin1String("CaFile"))
        return c.caFile;
    if (k == QLatin1String("User"))
        return c.user;
    if (k == QLatin1String("Password"))
        return c.password;
    if (k == QLatin1String("Topic"))
        return c.topic;
    // Panel is the fall-through: a key added to kRows without a branch above would be stored with
    // the panel's text.
    return c.panel;
}

QString HostName()
{
    const QString name = QSysInfo::machineHostName();
    // The fallback keeps the default panel and the last part of the default topic from being
    // empty.
    return name.isEmpty() ? QStringLiteral("panel") : name;
}

// The broker password has to be sent as it is, so it cannot be hashed like
// the manual-mode password: the file is readable by the program's group only
// (every operator account of the group publishes), never by other accounts.
void GroupOnly(const QString &path) { RestrictToGroup(path); }

QString MqttStorePath() { return StorePath(QStringLiteral("mqtt")); }

} // namespace

MqttConfig DefaultMqttConfig()
{
    MqttConfig c;
    c.panel = HostName();
    // Built from the panel, which must be set first: a host named press1 gives humitro/press1.
    c.topic = QStringLiteral("humitro/") + c.panel;
    return c;
}

bool ParseMqttPort(const QString &text, int *port)
{
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    // " 8883 " gives 8883, while "0", "65536" and empty text are refused. *port stays untouched on
    // refusal, which is how LoadMqttConfig keeps its default.
    if (!ok || p < 1 || p > 65535)
        return false;
    *port = p;
    return true;
}

QList<KeyValueRow> MqttFirstRows()
{
    const MqttConfig first = DefaultMqttConfig();
    QList<KeyValueRow> rows;
    for (const Row &r : kRows)
        rows.append({r.id, QLatin1String(r.key), TextOf(first, r.key)});
    return rows;
}

MqttConfig LoadMqttConfig(QString *problem)
{
    MqttConfig c = DefaultMqttConfig();
    SqliteDb db(MqttStorePath(), SqliteDb::Mode::ReadOnly);
    // Returns false for a missing row and leaves *value alone; v is shared by all the reads, so it
    // may be used only after a true result.
    auto read = [&db](const char *key, QString *value) {
        SqliteStatement q(db, QStringLiteral("SELECT [val] FROM [mqtt] WHERE [nam] = ? ORDER BY [id] LIMIT 1;"));
        q.bind(1, QLatin1String(key));
        if (!q.next())
            return false;
        *value = q.text("val");
        return true;
    };
    QString v;
    if (read("Host", &v))
        c.host = v.trimmed();
    if (read("Port", &v) && !ParseMqttPort(v, &c.port) && problem)
        *problem = FormatText(QStringLiteral("端口[%s]无效，使用1883"), {v});
    if (read("Tls", &v))
        c.tls = v.trimmed() == QLatin1String("1");
    if (read("CaFile", &v))
        c.caFile = v;
    if (read("User", &v))
        c.user = v;
    // Taken untrimmed, unlike the host, because blanks can be part of a password.
    if (read("Password", &v))
        c.password = v;
    if (read("Topic", &v) && !v.trimmed().isEmpty())
        c.topic = v.trimmed();
    // Removes every trailing slash, so "plant/a//" becomes "plant/a".
    while (c.topic.endsWith(u'/'))
        c.topic.chop(1);
    if (read("Panel", &v) && !v.trimmed().isEmpty())
        c.panel = v.trimmed();
    return c;
}

void SaveMqttConfig(const MqttConfig &config)
{
    SqliteDb db(MqttStorePath());
    // One transaction covers all the rows, so a failure midway cannot leave a new host beside an
    // old port or password.
    SqliteTransaction tx(db);
    for (const Row &r : kRows) {
        int n = 0;
        {
            SqliteStatement q(db, QStringLiteral("SELECT COUNT(*) AS cnt FROM [mqtt] WHERE [nam] = ?;"));
            q.bind(1, QLatin1String(r.key));
            n = q.next() ? q.text("cnt").toInt() : 0;
        }
        // The key has no unique constraint for an upsert to rely on, so the count chooses between
        // updating and inserting.
        if (n > 0) {
            SqliteStatement s(db, QStringLiteral("UPDATE [mqtt] SET [val] = ? WHERE [nam] = ?;"));
            s.bind(1, TextOf(config, r.key)).bind(2, QLatin1String(r.key)).run();
        } else {
            SqliteStatement s(db, QStringLiteral("INSERT INTO [mqtt] ([nam], [val]) VALUES (?, ?);"));
            s.bind(1, QLatin1String(r.key)).bind(2, TextOf(config, r.key)).run();
        }
    }
    tx.commit();
    GroupOnly(MqttStorePath());
}
