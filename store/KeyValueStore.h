#pragma once
// The key/value tables (config, conn, weight, manager, calib, analyse, mqtt). Every operation
// opens the table's file, works, and closes it; errors raise AppError.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// One row of a key/value table: id, nam, val.
struct KeyValueRow {
    int id;
    QString key;
    QString value;
};

// The statements that make a key/value table and its index on id: every
// settings table has this layout.
QStringList KeyValueSchema(const QString &table);

void InsertSetting(const QString &table, int id, const QString &key, const QString &value);
void UpdateSetting(const QString &table, const QString &key, const QString &value);
QString ReadSetting(const QString &table, const QString &key);
// Every key of the table with the value ReadSetting gives it (the row of the
// lowest id), read with one opening of the file.
QHash<QString, QString> ReadSettings(const QString &table);
int SettingExists(const QString &table, const QString &key);
