#pragma once
// The event log as the tests read it: every line of the daily files in a
// folder, decoded from GBK, oldest file first.
#include "TextForms.h"

#include <QDir>
#include <QFile>
#include <QStringList>

inline QStringList ReadLogLines(const QString &folder)
{
    QStringList lines;
    for (const QFileInfo &f :
         QDir(folder).entryInfoList({QStringLiteral("2*.log")}, QDir::Files, QDir::Name)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly))
            lines += FromGbk(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return lines;
}
