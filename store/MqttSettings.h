#pragma once
// The plant broker settings: config/mqtt.db, table mqtt, the key/value layout
// of the other settings databases. UI thread only.
#include "KeyValueStore.h"

#include <QList>
#include <QString>

struct MqttConfig {
    QString host; // empty: publishing off
    int port = 1883;
    bool tls = false;
    QString caFile; // PEM file of the CA the broker's certificate must chain to
    QString user;
    QString password; // never logged, never shown back
    QString topic;    // topic prefix, without a trailing '/'
    QString panel;    // panel id in every message
    bool enabled() const { return !host.isEmpty(); }
    bool operator==(const MqttConfig &) const = default;
};

// The rows config/mqtt.db starts with: each key with its value of
// DefaultMqttConfig.
QList<KeyValueRow> MqttFirstRows();
// The settings; a row that is missing or a port that is no number in
// 1..65535 takes its first-run value, and *problem (when given) says which.
// Throws AppError when the file cannot be read.
MqttConfig LoadMqttConfig(QString *problem = nullptr);
// Writes every row of config (rows missing in the file are added); the file
// stays readable by the program's group only. Throws AppError.
void SaveMqttConfig(const MqttConfig &config);
// The first-run values: empty host, 1883, no TLS, topic "humitro/<host name>",
// panel "<host name>".
MqttConfig DefaultMqttConfig();
// A port text of the settings or the dialog: 1..65535, or none.
bool ParseMqttPort(const QString &text, int *port);
