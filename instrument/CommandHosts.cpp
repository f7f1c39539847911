/*
 * Turns the text of the command sources into a checked list without duplicates and installs it in
 * the library's server. Parsing stops at the first bad part or at one address too many, and that
 * parse result decides both the operator's refusal text and what the library is given. When the
 * list cannot be used, a second call tries to install an address no peer has, so that a failure
 * closes writes instead of opening them.
 */
#include "CommandHosts.h"

#include "ActuatorLib.h"
#include "TextForms.h"
#include "log4me.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A list of one address that no peer can ever have: 0.0.0.0 (any address) is
// never the source of a connection, so the library takes writes from nobody.
constexpr char kNoHost[] = "0.0.0.0";

constexpr int32_t kLibraryRefused = -4; // the library's answer to text it cannot apply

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

bool IsDottedIpv4(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        // At most three characters keeps toInt below 1000, so it cannot overflow. "0" passes but
        // "010" does not, because some address parsers read a leading zero as octal.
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
        // Checked after the duplicate test, so repeats cost nothing: 64 different addresses pass
        // and the 65th ends the parse with normalized still empty.
        if (hosts.size() > kMaxCommandHosts) {
            out.tooMany = true;
            return out;
        }
    }
    // Text that is empty or holds only separators also ends here, as a valid empty list.
    out.ok = true;
    out.normalized = hosts.join(QStringLiteral(", "));
    return out;
}

QString CommandHostsRefusal(const CommandHostsText &parsed)
{
    if (parsed.ok)
        return QString();
    if (parsed.tooMany)
        return FormatText(QStringLiteral("命令来源未修改: 最多%d个地址."), {kMaxCommandHosts});
    return FormatText(QStringLiteral("命令来源未修改: [%s] 不是IPv4地址 (地址之间用逗号或空格分隔)."), {parsed.bad});
}

QString ApplyCommandHosts(ActuatorLib &lib, const QString &hosts)
{
    if (!lib.IsLoaded())
        return QString(); // no server to guard
    const QString unsupported = QStringLiteral("仪器库不支持命令来源设置，任何主机均可下发命令！");
    const CommandHostsText parsed = ParseCommandHosts(hosts);
    QString fault;
    if (parsed.ok) {
        const int32_t r = lib.SetCommandHosts(parsed.normalized.toLatin1().constData(), LogRefusedHost);
        if (r == 0 || parsed.normalized.isEmpty())
            return QString();
        // Any answer but 0 and -4 is taken to mean that the library has no such list, so the
        // fallback below is not tried.
        if (r != kLibraryRefused) {
            LogError(FormatText(QStringLiteral("连接：仪器库不支持命令来源列表, 返回值=[%d]."), {r}));
            return unsupported;
        }
        LogError(FormatText(QStringLiteral("连接：仪器库不接受命令来源列表[%s], 拒绝所有主机的写命令."),
                            {parsed.normalized}));
        fault = QStringLiteral("仪器库不接受命令来源设置，已拒绝所有主机的写命令！");
    } else if (parsed.tooMany) {
        LogError(
            FormatText(QStringLiteral("连接：命令来源列表超过%d个地址, 拒绝所有主机的写命令."), {kMaxCommandHosts}));
        fault = FormatText(QStringLiteral("命令来源超过%d个地址，已拒绝所有主机的写命令！"), {kMaxCommandHosts});
    } else {
        LogError(FormatText(QStringLiteral("连接：命令来源列表[%s]无效, 拒绝所有主机的写命令."), {hosts}));
        fault = QStringLiteral("命令来源设置无效，已拒绝所有主机的写命令！");
    }
    // Reached from all three failure branches. Their texts say that writes are refused, so fault
    // is returned only when this call succeeds; otherwise the warning that any host can command
    // replaces it.
    if (const int32_t r = lib.SetCommandHosts(kNoHost, LogRefusedHost); r != 0) {
        LogError(FormatText(QStringLiteral("连接：仪器库不支持命令来源列表, 返回值=[%d]."), {r}));
        return unsupported;
    }
    return fault;
}
