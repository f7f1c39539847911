#include "log4me.h"

#include "SafeOpen.h"
#include "TextForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct LogState {
    std::mutex lock; // held around settings re-read, file choice and write
    std::atomic<bool> infoOn{false};
    std::atomic<bool> errorOn{false};
    bool started = false;
    QString programDir;
    QString folder; // with its closing '/'
    QDateTime lastRead;
    QString currentName;
    int fd = -1;
    QString refusedPath; // the ini's path= last refused, reported once
    QString pendingLine; // a refusal to write after the line in hand
    std::function<QDateTime()> clock;
};

// Never destroyed: a thread may still log while the process exits.
LogState &State()
{
    static LogState *state = new LogState;
    return *state;
}

QDateTime Now(const LogState &s) { return s.clock ? s.clock() : QDateTime::currentDateTime(); }

QString Stamp(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The ini text is GBK or UTF-8 (with or without BOM).
QString DecodeIni(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = FromGbk(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Section [log4me], keys compared regardless of case as Windows does; the
// first occurrence of a key counts; blanks around values and one pair of
// surrounding quotes are removed; lines starting with ';' or '#' are comments.
bool IniValue(const QString &text, const QString &key, QString *value)
{
    bool inSection = false;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(QLatin1String("log4me"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString v = line.mid(eq + 1).trimmed();
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        *value = v;
        return true;
    }
    return false;
}

// A line break or another control character in logged text (a grain name, a
// stored setting) would start a line of its own that looks like the log's;
// such characters are written escaped, so every entry stays one line.
QString EscapeControls(const QString &text)
{
    const auto isControl = [](char16_t c) { return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029; };
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!isControl(c))
            out += ch;
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c < 0x100)
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// Whether folder lies inside the program folder, links resolved as far as
// the folders exist.
bool InsideProgramFolder(const QString &programDir, const QString &folder)
{
    const QString base = QDir::cleanPath(programDir);
    const QString clean = QDir::cleanPath(folder);
    if (clean != base && !clean.startsWith(base + u'/'))
        return false;
    const QString realBase = QFileInfo(base).canonicalFilePath();
    // The deepest part of the folder that exists decides where a link leads.
    QString probe = clean;
    while (!QFileInfo::exists(probe) && probe.size() > base.size())
        probe = QFileInfo(probe).path();
    const QString real = QFileInfo(probe).canonicalFilePath();
    if (realBase.isEmpty() || real.isEmpty())
        return true; // the program folder itself is missing: nothing to lead astray
    return real == realBase || real.startsWith(realBase + u'/');
}

// The log folder the ini's path= names, with its closing '/'. A path outside
// the program folder (absolute, climbing out with "..", or through a link)
// would let whoever edits the ini have the log written over any file the
// program's user may write: it is refused for "logs", and the refusal is
// reported once per value.
QString LogFolder(LogState &s, QString path)
{
    const bool absolute = path.startsWith(u'/') || (path.size() >= 2 && path[1] == u':');
    // An ini written for Windows names sub-folders with backslashes, a
    // leading one meaning the program folder itself.
    path.replace(u'\\', u'/');
    if (!absolute)
        while (path.startsWith(u'/'))
            path.remove(0, 1);
    QString folder = s.programDir + path;
    if (absolute || !InsideProgramFolder(s.programDir, folder)) {
        if (path != s.refusedPath) {
            s.refusedPath = path;
            s.pendingLine = QStringLiteral("log4me: 日志目录 path=%1 不在程序目录内, 已拒绝, 使用 logs.").arg(path);
            std::fprintf(stderr, "%s\n", EscapeControls(s.pendingLine).toLocal8Bit().constData());
        }
        folder = s.programDir + QStringLiteral("logs");
    } else {
        s.refusedPath.clear();
    }
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// Reading the settings; the caller holds the lock.
void ReadSettings(LogState &s, const QDateTime &now)
{
    bool info = false;
    bool error = false;
    const QString iniPath = s.programDir + QStringLiteral("config/log4me.ini");
    if (QFileInfo::exists(iniPath)) {
        QFile file(iniPath);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        const QString text = DecodeIni(bytes);
        QString path = QStringLiteral("logs");
        IniValue(text, QStringLiteral("path"), &path);
        s.folder = LogFolder(s, path);
        QString level = QStringLiteral("info");
        IniValue(text, QStringLiteral("level"), &level);
        level = level.toLower();
        if (level == QLatin1String("debug") || level == QLatin1String("info")) {
            info = true;
            error = true;
        } else if (level == QLatin1String("error")) {
            error = true;
        }
    }
    // Switches change in one step, so another thread never sees both off
    // in the middle of a reading.
    s.infoOn.store(info);
    s.errorOn.store(error);
    s.lastRead = now;
}

void CloseDaily(LogState &s)
{
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
}

bool WriteAll(int fd, const QByteArray &bytes) { return WriteAllBytes(fd, bytes.constData(), bytes.size()); }

// Log files are opened without following a link: a link planted in the log
// folder would otherwise have the next line appended to the file it names.
int OpenAppend(const QString &path, QString *error = nullptr)
{
    int fd = OpenRegular(path, OpenFor::Append, error);
    if (fd < 0 && errno == ENOENT)
        fd = OpenRegular(path, OpenFor::CreateNew, error);
    // Lost a race with another program creating the same day's file.
    if (fd < 0 && errno == EEXIST && !IsLink(path))
        fd = OpenRegular(path, OpenFor::Append, error);
    return fd;
}

bool Unlinked(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

void WriteFallback(const LogState &s, const QDateTime &now, const QString &failure)
{
    const int fd = OpenAppend(s.programDir + QStringLiteral("log/log4me_err.log"));
    if (fd < 0)
        return;
    WriteAll(fd, ToGbk(Stamp(now) + u' ' + failure) + kCrLf);
    ::close(fd);
}

void WriteLine(bool isError, const QString &text)
{
    LogState &s = State();
    if (!(isError ? s.errorOn : s.infoOn).load(std::memory_order_relaxed))
        return;
    try {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.started)
            return;
        const QDateTime now = Now(s);
        if (s.lastRead.msecsTo(now) > 1000)
            ReadSettings(s, now); // the line in hand is written whatever it decides

        QString lineText = Stamp(now) + (isError ? QStringLiteral(" [error]") : QStringLiteral(" [info ]")) +
                           EscapeControls(text) + QLatin1String(kCrLf);
        if (!s.pendingLine.isEmpty()) {
            lineText += Stamp(now) + QStringLiteral(" [error]") + EscapeControls(s.pendingLine) + QLatin1String(kCrLf);
            s.pendingLine.clear();
        }
        const QByteArray line = ToGbk(lineText);
        const QString name = s.folder + now.date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
        if (name != s.currentName) {
            s.currentName = name;
            CloseDaily(s);
        }
        // A daily file whose folder was removed while it was open would take
        // every later line into a file nobody can find: open it again, which
        // fails into the fallback file until the folder is back.
        if (s.fd >= 0 && Unlinked(s.fd))
            CloseDaily(s);
        if (s.fd < 0) {
            QString error;
            s.fd = OpenAppend(name, &error);
            if (s.fd < 0) {
                const int e = errno;
                if (e == ELOOP || e == EINVAL || e == EEXIST) {
                    // A link or a special file where the day's log belongs: the
                    // line goes to stderr and the fallback file, nothing else.
                    std::fprintf(stderr, "%s\n%s", error.toLocal8Bit().constData(), lineText.toLocal8Bit().constData());
                    WriteFallback(s, now, error);
                } else {
                    WriteFallback(s, now, QStringLiteral("Cannot open \"%1\": %2").arg(name, ErrnoText(e)));
                }
                return;
            }
        }
        if (!WriteAll(s.fd, line)) {
            const int error = errno;
            // Reopened by the next write, which may find the disk usable again.
            CloseDaily(s);
            WriteFallback(s, now, QStringLiteral("Cannot write \"%1\": %2").arg(name, ErrnoText(error)));
        }
    } catch (...) {
        // the log never passes an error to its caller
    }
}

} // namespace

void LogStart(const QString &programDir)
{
    LogState &s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        CloseDaily(s);
        s.started = true;
        s.programDir = programDir;
        if (!s.programDir.isEmpty() && !s.programDir.endsWith(u'/'))
            s.programDir += u'/';
        s.folder.clear();
        s.currentName.clear();
        s.refusedPath.clear();
        s.pendingLine.clear();
        ReadSettings(s, Now(s));
    }
    LogInfo(QStringLiteral("log4me: 日志系统启动."));
}

void LogStop()
{
    LogInfo(QStringLiteral("log4me: 日志系统停止."));
    LogState &s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.infoOn.store(false);
    s.errorOn.store(false);
    s.started = false;
    CloseDaily(s);
    s.currentName.clear();
}

void LogInfo(const QString &text) { WriteLine(false, text); }

void LogError(const QString &text) { WriteLine(true, text); }

void LogSetClock(std::function<QDateTime()> now)
{
    LogState &s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.clock = std::move(now);
}
