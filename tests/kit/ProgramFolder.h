#pragma once
// A private copy of the program folder (program, core/libActuator.so) whose
// settings point only at this machine: the simulator's pty, a free loopback
// port for the sampling-system server, the heartbeat to a loopback port, the
// line's baud rate the simulator runs at, no start-up delay, and a log at
// level info.
#include "KeyValueStore.h"
#include "SimBaud.h"
#include "StoreFiles.h"
#include "TestLog.h"

#include <QDir>
#include <QFile>

inline bool PrepareProgramFolder(const QString &root, const QString &program, const QString &coreLib,
                                 const QString &pty, int serverPort, int heartPort)
{
    QDir(root).mkpath(QStringLiteral("core"));
    QDir(root).mkpath(QStringLiteral("config"));
    QDir(root).mkpath(QStringLiteral("logs"));
    if (!program.isEmpty() && !QFile::copy(program, root + QStringLiteral("humitro")))
        return false;
    if (!QFile::copy(coreLib, root + QStringLiteral("core/libActuator.so")))
        return false;
    QFile ini(root + QStringLiteral("config/log4me.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[log4me]\r\npath=logs\r\nlevel=info\r\n");
    ini.close();
    InitStorePaths(root);
    EnsureFolders();
    CreateMissingStores();
    UpdateSetting(QStringLiteral("config"), QStringLiteral("Delay"), QStringLiteral("0"));
    UpdateSetting(QStringLiteral("conn"), QStringLiteral("SerialPort"), pty);
    UpdateSetting(QStringLiteral("conn"), QStringLiteral("Baud"), QString::number(SimBaud()));
    UpdateSetting(QStringLiteral("conn"), QStringLiteral("Port"), QString::number(serverPort));
    InsertSetting(QStringLiteral("conn"), 15, QStringLiteral("HeartIp"), QStringLiteral("127.0.0.1"));
    InsertSetting(QStringLiteral("conn"), 16, QStringLiteral("HeartPort"), QString::number(heartPort));
    return true;
}

// Today's event log lines of a program folder whose log goes to logs/, each
// without its date and time ("[info ]text").
inline QStringList DayLogLines(const QString &root)
{
    QStringList out;
    for (const QString &l : ReadLogLines(root + QStringLiteral("logs")))
        out << WithoutStamp(l);
    return out;
}
