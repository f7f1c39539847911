#pragma once
// The event log as the tests read it: daily files named yyyyMMdd.log, GBK
// text, lines ending in CR LF, each starting with "yyyy-MM-dd hh:mm:ss ".
#include "TextForms.h"

#include <QDir>
#include <QFile>
#include <QStringList>

// The lines of one daily file, decoded; none when it cannot be read.
inline QStringList ReadLogFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return FromGbk(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Every line of the daily files in a folder, oldest file first.
inline QStringList ReadLogLines(const QString &folder)
{
    QStringList lines;
    for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("2*.log")}, QDir::Files, QDir::Name))
        lines += ReadLogFile(f.filePath());
    return lines;
}

// A line without its date and time: "[info ]text".
inline QString WithoutStamp(const QString &line) { return line.mid(20); }

// Position of the first line containing text, -1 when none.
inline int LogIndex(const QStringList &lines, const QString &text)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(text))
            return i;
    return -1;
}
