#include "SampleStore.h"

#include "AppError.h"
#include "Global.h"
#include "SafeOpen.h"
#include "SqliteDb.h"
#include "StorePaths.h"
#include "TextForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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
bool EndsInsideALine(QFile &file)
{
    if (file.size() == 0 || !file.seek(file.size() - 1))
        return false;
    char last = 0;
    return file.getChar(&last) && !IsLineEnd(last);
}

[[noreturn]] void ThrowFileError(const QString &path, int error)
{
    throw AppError(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

// See LastCsvSequence; file is open for reading.
int LastSequenceIn(QFile &file)
{
    const qint64 size = file.size();
    constexpr qint64 kBlock = 4096;
    QByteArray tail; // the bytes from `start` to the end of the file
    qint64 start = size;
    qsizetype pos = 0; // tail[pos, end) has been scanned, backwards
    const auto readMore = [&] {
        if (start == 0)
            return false;
        const qint64 from = std::max<qint64>(0, start - kBlock);
        const QByteArray block = file.seek(from) ? file.read(start - from) : QByteArray();
        if (block.size() != start - from)
            throw AppError(file.fileName() + QStringLiteral(": ") + file.errorString());
        tail.prepend(block);
        pos += block.size();
        start = from;
        return true;
    };
    // The end of the last non-empty line.
    qsizetype lastEnd = -1;
    while (lastEnd < 0) {
        while (pos > 0 && IsLineEnd(tail[pos - 1]))
            --pos;
        if (pos > 0)
            lastEnd = pos;
        else if (!readMore())
            return 0; // nothing but line ends
    }
    // Its beginning: a line end outside a quoted cell. The file ends outside
    // quotes, so a line end is outside when an even number of quotes follows
    // it (GBK trail bytes are never '"').
    int quotes = 0;
    for (;;) {
        while (pos > 0) {
            const char c = tail[pos - 1];
            if (IsLineEnd(c) && quotes % 2 == 0)
                return SequenceOf(tail.mid(pos, lastEnd - pos));
            if (c == '"')
                ++quotes;
            --pos;
        }
        // Reached the start of what was read: read further back, or this is
        // the first line (the header).
        const qsizetype before = tail.size();
        if (!readMore())
            return 0;
        lastEnd += tail.size() - before;
    }
}

// Closes a descriptor on every way out.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString CsvCell(const QString &text)
{
    QString cell = text;
    // A spreadsheet takes a cell beginning with one of these as a formula.
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    if (!cell.isEmpty() && kFormulaStarts.contains(cell.front()))
        cell.prepend(u'\'');
    if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\r') || cell.contains(u'\n'))
        cell = u'"' + cell.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return cell;
}

QString SampleFolder()
{
    const QString dataFolder = StoreFolder(QStringLiteral("data"));
    return SampleRec.SampleDir.isEmpty() ? dataFolder : QDir(dataFolder).filePath(SampleRec.SampleDir);
}

void InsertSample(int mod, int isAuto, int64_t tim, int cod, const QString &nam, const QString &info, double mois,
                  double temp, double water, int64_t cal)
{
    SqliteDb db(StorePath(QStringLiteral("data")));
    // A file put back from an earlier version while the program runs.
    db.addMissingColumns(QStringLiteral("data"), kSampleNewColumns);
    SqliteTransaction tx(db);
    {
        SqliteStatement s(db, QStringLiteral("INSERT INTO [data] ([mod], [is_auto], [tim], [cod], [nam], [info], "
                                             "[mois], [temp], [water], [cal]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
        s.bind(1, int64_t{mod}).bind(2, int64_t{isAuto}).bind(3, int64_t{tim}).bind(4, int64_t{cod});
        s.bind(5, nam).bind(6, info);
        s.bind(7, RoundTo6(mois)).bind(8, RoundTo6(temp)).bind(9, RoundTo6(water));
        if (cal > 0)
            s.bind(10, cal);
        else
            s.bindNull(10);
        s.run();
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
    return QDir(SampleFolder())
        .filePath(SampleRec.SamplePrefix + now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv"));
}

// The number of the last line after the header: the last non-empty line,
// trimmed, its text before the first comma. Read from the end so that a long
// day's file costs no more than a short one; lines end at CR, LF or CR LF
// outside a quoted cell, so empty lines between them never count.
int LastCsvSequence(const QString &path)
{
    QString error;
    const int fd = OpenRegular(path, OpenFor::Read, &error);
    if (fd < 0) {
        // A file that is there but cannot be read must not restart the day's
        // numbering at 1: its error ends the append.
        if (errno == ENOENT)
            return 0;
        throw AppError(error);
    }
    FdCloser closer{fd};
    QFile file(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw AppError(file.fileName() + QStringLiteral(": ") + file.errorString());
    return LastSequenceIn(file);
}

void AppendSampleCsvAt(const QDateTime &now, const QString &info, double moisture, double temperature, double humidity)
{
    const QString path = SampleCsvPath(now);
    // Opened once, without following a link: the day's file lies in a folder
    // the group may write, and a link there must not take the line elsewhere.
    QString error;
    bool created = false;
    int fd = OpenRegular(path, OpenFor::Append, &error);
    if (fd < 0 && errno == ENOENT) {
        fd = OpenRegular(path, OpenFor::CreateNew, &error);
        created = fd >= 0;
    }
    if (fd < 0 && errno == EEXIST && !IsLink(path))
        fd = OpenRegular(path, OpenFor::Append, &error); // made by someone else meanwhile
    if (fd < 0)
        throw AppError(error);
    FdCloser closer{fd};
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    // An empty file gets the header too: a stop between making the day's
    // file and writing its first line must not leave a day without one.
    const bool empty = created || (sized && before.st_size == 0);
    int n = 1;
    bool needsBreak = false;
    if (!empty) {
        QFile file(path);
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            throw AppError(file.fileName() + QStringLiteral(": ") + file.errorString());
        n = LastSequenceIn(file) + 1;
        needsBreak = EndsInsideALine(file);
    }
    const QString line =
        FormatText(QStringLiteral("%d,%s,%.2f,%.2f,%.2f,%s"), {n, CsvCell(info), moisture, temperature, humidity,
                                                               now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
    QByteArray bytes;
    if (empty)
        bytes = ToGbk(QStringLiteral("序号,样本信息,含水率,温度,湿度,日期")) + kCrLf;
    else if (needsBreak)
        bytes = kCrLf;
    bytes += ToGbk(line) + kCrLf;
    if (!WriteAllBytes(fd, bytes.constData(), bytes.size())) {
        const int error = errno;
        // A full disk may take part of the line: take it back, so that the
        // file holds whole lines only.
        [[maybe_unused]] const bool undone = sized && ::ftruncate(fd, before.st_size) == 0;
        ThrowFileError(path, error);
    }
    closer.fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        ThrowFileError(path, errno);
}

void AppendSampleCsv(const QString &info, double moisture, double temperature, double humidity)
{
    AppendSampleCsvAt(QDateTime::currentDateTime(), info, moisture, temperature, humidity);
}

QList<SampleRow> ReadSamplesBetween(int64_t from, int64_t to, int limit)
{
    SqliteDb db(StorePath(QStringLiteral("data")), SqliteDb::Mode::ReadOnly);
    // Every column: a table of an earlier version is read without the calibration.
    SqliteStatement q(db,
                      QStringLiteral("SELECT * FROM [data] WHERE [tim] >= ? AND [tim] <= ? ORDER BY [id] LIMIT ?;"));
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
        if (q.hasColumn("cal"))
            r.cal = q.text("cal").toLongLong();
        rows.append(r);
    }
    return rows;
}
