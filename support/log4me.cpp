#include "log4me.h"

#include "TextForms.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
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
        // An ini written for Windows names sub-folders with backslashes.
        path.replace(u'\\', u'/');
        while (path.startsWith(u'/'))
            path.remove(0, 1);
        s.folder = s.programDir + path;
        if (!s.folder.endsWith(u'/'))
            s.folder += u'/';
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

bool WriteAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

int OpenAppend(const QString &path)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                    0666); // the umask decides
    } while (fd < 0 && errno == EINTR);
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

        const QByteArray line =
            ToGbk(Stamp(now) + (isError ? QStringLiteral(" [error]") : QStringLiteral(" [info ]")) + text) + kCrLf;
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
            s.fd = OpenAppend(name);
            if (s.fd < 0) {
                WriteFallback(s, now, QStringLiteral("Cannot open \"%1\": %2").arg(name, ErrnoText(errno)));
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
