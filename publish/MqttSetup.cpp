#include "MqttSetup.h"

std::variant<MqttConfig, QString> ConfigFromForm(const MqttFormInput &in, const MqttConfig &current)
{
    MqttConfig c;
    c.host = in.host.trimmed();
    if (c.host.contains(u' ') || c.host.contains(u'/'))
        return QStringLiteral("服务器地址无效！");
    if (!ParseMqttPort(in.port, &c.port))
        return QStringLiteral("端口必须是 1 到 65535 之间的整数！");
    c.tls = in.tls;
    c.caFile = in.caFile.trimmed();
    if (c.tls && c.caFile.isEmpty())
        return QStringLiteral("启用TLS时必须填写CA证书文件！");
    c.user = in.user;
    c.password = in.clearPassword ? QString() : (in.newPassword.isEmpty() ? current.password : in.newPassword);
    c.topic = in.topic.trimmed();
    while (c.topic.endsWith(u'/'))
        c.topic.chop(1);
    // A subscriber's wildcards inside a topic we publish to would be refused by the broker.
    if (c.topic.isEmpty() || c.topic.contains(u'#') || c.topic.contains(u'+'))
        return QStringLiteral("主题前缀不能为空，也不能含有 # 或 +！");
    c.panel = in.panel.trimmed();
    if (c.panel.isEmpty())
        return QStringLiteral("面板编号不能为空！");
    // The stored password was given for one broker: it never goes to another
    // one, which could be anybody's (and reads it in clear without TLS).
    const bool otherBroker =
        c.host != current.host || c.port != current.port || c.tls != current.tls || c.caFile != current.caFile;
    if (otherBroker && in.newPassword.isEmpty() && !in.clearPassword && !c.password.isEmpty()) {
        if (!c.enabled())
            c.password.clear(); // publishing off: nothing to send it to, and the next broker asks again
        else
            return QStringLiteral("服务器地址已改变，请重新输入密码！");
    }
    return c;
}

QString ProbeText(LinkState state, const MqttConfig &config)
{
    const QString text = state == LinkState::Connected ? QStringLiteral("连接成功") : LinkStateText(state, config);
    return QStringLiteral("测试结果：") + text;
}
