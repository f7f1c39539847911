#pragma once
// Setting up the broker link, without widgets: the texts typed into the
// broker settings dialog checked and turned into settings, and the text of
// its "test connection" attempt (ProbeConnection, run off the UI thread by
// the operations host).
#include "MqttLink.h"
#include "MqttSettings.h"

#include <QString>
#include <variant>

struct MqttFormInput {
    QString host, port, caFile, user, topic, panel;
    bool tls = false;
    QString newPassword;        // empty: the stored password stays
    bool clearPassword = false; // the stored password goes
};

// The settings the form describes (current supplies the password that stays),
// or the text that says what is wrong. The stored password stays only with
// the broker it was given for: with another host, port, TLS choice or CA file
// it must be typed again (or cleared); turning publishing off drops it.
std::variant<MqttConfig, QString> ConfigFromForm(const MqttFormInput &input, const MqttConfig &current);

// "测试结果：连接成功" ... for the dialog's status line.
QString ProbeText(LinkState state, const MqttConfig &config);
