#include "CommandHosts.h"

#include "ActuatorLib.h"
#include "TextForms.h"
#include "log4me.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

bool IsDottedIpv4(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        if (p.isEmpty() || p.size() > 3 || (p.size() > 1 && p.front() == u'0'))
            return false;
        for (const QChar ch : p)
            if (ch < u'0' || ch > u'9')
                return false;
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

// Runs on the library's network thread; the log is written from any thread.
void LogRefusedHost(const char *address)
{
    try {
        LogError(FormatText(QStringLiteral("连接：拒绝主机[%s]的写命令, 该地址不在命令来源列表中."),
                            {QString::fromLatin1(address ? address : "")}));
    } catch (...) {
        // Nothing may unwind into the library.
    }
}

} // namespace

CommandHostsText ParseCommandHosts(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    CommandHostsText out;
    QStringList hosts;
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        if (!IsDottedIpv4(part)) {
            out.bad = part;
            return out;
        }
        if (!hosts.contains(part))
            hosts.append(part);
    }
    out.ok = true;
    out.normalized = hosts.join(QStringLiteral(", "));
    return out;
}

bool ApplyCommandHosts(ActuatorLib &lib, const QString &hosts)
{
    const CommandHostsText parsed = ParseCommandHosts(hosts);
    if (!parsed.ok) {
        LogError(FormatText(QStringLiteral("连接：命令来源列表[%s]无效, 任何主机均可下发命令."), {hosts}));
        lib.SetCommandHosts(nullptr, nullptr);
        return false;
    }
    const int32_t r = lib.SetCommandHosts(parsed.normalized.toLatin1().constData(), LogRefusedHost);
    if (r != 0 && !parsed.normalized.isEmpty()) {
        LogError(FormatText(QStringLiteral("连接：仪器库不支持命令来源列表, 返回值=[%d]."), {r}));
        return false;
    }
    return true;
}
