#include "SampleStore.h"

#include "AppError.h"
#include "Global.h"
#include "SqliteDb.h"
#include "StoreFiles.h"
#include "TextForms.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

double RoundTo6(double v)
{
    double r = v;
    return ParseDouble(FormatFixed(v, 6), &r) ? r : v;
}

// Blanks in the sense of the line rule: every byte up to and including ' '
// (GBK trail bytes are never below 0x40, so bytes are safe to test alone).
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

int SequenceOf(const QByteArray &line)
{
    qsizetype b = 0, e = line.size();
    while (b < e && IsBlank(line[b]))
        ++b;
    while (e > b && IsBlank(line[e - 1]))
        --e;
    if (b == e)
        return 0;
    const QByteArray candidate = line.mid(b, e - b);
    const qsizetype comma = candidate.indexOf(',');
    int n = 0;
    return ParseInt32(QString::fromLatin1(comma < 0 ? candidate : candidate.left(comma)), &n) ? n : 0;
}

// A file whose last line has no line end (edited by hand or by a
// spreadsheet) would have the new line glued onto that one.
bool EndsInsideALine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || !file.seek(file.size() - 1))
        return false;
    char last = 0;
    return file.getChar(&last) && !IsLineEnd(last);
}

} // namespace

void InsertSample(int mod, int isAuto, int64_t tim, int cod, const QString &nam, const QString &info, double mois,
                  double temp, double water)
{
    SqliteDb db(StorePath(QStringLiteral("data")));
    SqliteTransaction tx(db);
    {
        SqliteStatement s(db, QStringLiteral("INSERT INTO [data] ([mod], [is_auto], [tim], [cod], [nam], [info], "
                                             "[mois], [temp], [water]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);"));
        s.bind(1, int64_t{mod}).bind(2, int64_t{isAuto}).bind(3, int64_t{tim}).bind(4, int64_t{cod});
        s.bind(5, nam).bind(6, info);
        s.bind(7, RoundTo6(mois)).bind(8, RoundTo6(temp)).bind(9, RoundTo6(water)).run();
    }
    tx.commit();
}

int64_t LocalEpochSeconds(const QDateTime &local)
{
    // The clock reading counted as if it were UTC: no time-zone shift.
    const QDateTime asUtc(local.date(), local.time(), Qt::UTC);
    const long long ms = asUtc.toMSecsSinceEpoch();
    return static_cast<int64_t>(std::llround(static_cast<double>(ms) / 1000.0));
}

QString SampleCsvPath(const QDateTime &now)
{
    return SampleRec.SampleDir + SampleRec.SamplePrefix + now.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".csv");
}

// The number of the last line after the header: the last non-empty line,
// trimmed, its text before the first comma. Read from the end so that a long
// day's file costs no more than a short one; lines end at CR, LF or CR LF, so
// empty lines between them never count.
int LastCsvSequence(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return 0;
    // A file that is there but cannot be read must not restart the day's
    // numbering at 1: its error ends the append.
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(file.fileName() + QStringLiteral(": ") + file.errorString());
    const qint64 size = file.size();
    constexpr qint64 kBlock = 4096;
    QByteArray tail; // the bytes from `start` to the end of the file
    qint64 start = size;
    qsizetype lastEnd = -1; // in tail: one past the last byte of the last non-empty line
    while (start > 0) {
        const qint64 from = std::max<qint64>(0, start - kBlock);
        const QByteArray block = file.seek(from) ? file.read(start - from) : QByteArray();
        if (block.size() != start - from)
            throw AppError(file.fileName() + QStringLiteral(": ") + file.errorString());
        tail.prepend(block);
        if (lastEnd >= 0)
            lastEnd += block.size();
        start = from;
        // Find the end of the last non-empty line, then its beginning.
        qsizetype i = lastEnd >= 0 ? lastEnd : tail.size();
        if (lastEnd < 0) {
            while (i > 0 && IsLineEnd(tail[i - 1]))
                --i;
            if (i == 0)
                continue; // only line ends so far: read further back
            lastEnd = i;
        }
        qsizetype b = lastEnd;
        while (b > 0 && !IsLineEnd(tail[b - 1]))
            --b;
        if (b > 0) {
            // A line end before it: the line is not the header.
            return SequenceOf(tail.mid(b, lastEnd - b));
        }
        // The line reaches back to the start of what was read.
    }
    // Reached the start of the file: the last non-empty line is the first line
    // (the header), or there is none.
    return 0;
}

void AppendSampleCsvAt(const QDateTime &now, const QString &info, double moisture, double temperature, double humidity)
{
    const QString path = SampleCsvPath(now);
    const int n = LastCsvSequence(path) + 1;
    const QString line =
        FormatText(QStringLiteral("%d,%s,%.2f,%.2f,%.2f,%s"),
                   {n, info, moisture, temperature, humidity, now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
    QFile file(path);
    const bool existed = file.exists();
    const bool needsBreak = existed && EndsInsideALine(path);
    if (!file.open(existed ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly))
        throw AppError(file.fileName() + QStringLiteral(": ") + file.errorString());
    QByteArray bytes;
    if (!existed)
        bytes = ToGbk(QStringLiteral("序号,样本信息,含水率,温度,湿度,日期")) + kCrLf;
    else if (needsBreak)
        bytes = kCrLf;
    bytes += ToGbk(line) + kCrLf;
    const bool written = file.write(bytes) == bytes.size();
    const QString error = file.errorString();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        throw AppError(file.fileName() + QStringLiteral(": ") + (written ? file.errorString() : error));
}

void AppendSampleCsv(const QString &info, double moisture, double temperature, double humidity)
{
    AppendSampleCsvAt(QDateTime::currentDateTime(), info, moisture, temperature, humidity);
}

QList<SampleRow> ReadSamplesBetween(int64_t from, int64_t to, int limit)
{
    SqliteDb db(StorePath(QStringLiteral("data")), SqliteDb::Mode::ReadOnly);
    SqliteStatement q(db,
                      QStringLiteral("SELECT [id], [tim], [cod], [nam], [info], [mois], [temp], [water] FROM [data] "
                                     "WHERE [tim] >= ? AND [tim] <= ? ORDER BY [id] LIMIT ?;"));
    q.bind(1, int64_t{from}).bind(2, int64_t{to}).bind(3, int64_t{std::max(0, limit)});
    QList<SampleRow> rows;
    const auto number = [](const QString &t) {
        double v = 0;
        return ParseDouble(t, &v) ? v : 0.0;
    };
    while (q.next()) {
        SampleRow r;
        r.id = q.text("id").toLongLong();
        r.tim = q.text("tim").toLongLong();
        r.cod = q.text("cod").toInt();
        r.nam = q.text("nam");
        r.info = q.text("info");
        r.mois = number(q.text("mois"));
        r.temp = number(q.text("temp"));
        r.water = number(q.text("water"));
        rows.append(r);
    }
    return rows;
}
