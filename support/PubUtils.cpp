#include "PubUtils.h"

#include "AppError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSerialPortInfo>

#include <algorithm>

void SplitText(const QString &text, QChar sep, QStringList &list)
{
    list.clear();
    QStringView rest(text);
    while (!rest.isEmpty()) {
        const qsizetype p = rest.indexOf(sep);
        if (p < 0) {
            list.append(rest.toString());
            break;
        }
        list.append(rest.left(p).toString());
        rest = rest.mid(p + 1);
    }
}

QString TextPiece(const QString &text, QChar sep, int index)
{
    QStringList pieces;
    SplitText(text, sep, pieces);
    if (index < 0 || index >= pieces.size())
        throw AppError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return pieces.at(index);
}

QString AutoRunEntryPath(const QString &name)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative value.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString AutoRunExecValue(const QString &programPath)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; then the
    // string-value rule doubles every backslash, and % is the field-code escape.
    QString quoted;
    for (const QChar c : programPath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

namespace {

QString &AutoRunProgram()
{
    static QString path;
    return path;
}

QString ProgramFilePath()
{
    if (!AutoRunProgram().isEmpty())
        return AutoRunProgram();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace

void SetAutoRunProgram(const QString &path) { AutoRunProgram() = path; }

void SetAutoRun(bool enabled, const QString &name)
{
    const QString path = AutoRunEntryPath(name);
    if (!enabled) {
        // A missing entry is no error, and a failed removal is silent.
        QFile::remove(path);
        return;
    }
    const QString program = ProgramFilePath();
    if (program.contains(u'\n') || program.contains(u'\r'))
        throw AppError(QStringLiteral("Cannot write \"%1\": the program path holds a line break").arg(path));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw AppError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=%1\n"
                                         "Exec=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(name, AutoRunExecValue(program));
    file.write(entry.toUtf8());
    if (!file.commit())
        throw AppError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
}

namespace {

const char *const kVersionKeys[] = {"ProductName",     "ProductVersion", "FileDescription",
                                    "LegalCopyright",  "FileVersion",    "CompanyName",
                                    "LegalTradeMarks", "InternalName",   "OriginalFileName"};

// Written at start-up only, read afterwards.
QHash<QString, QString> &VersionStrings()
{
    static QHash<QString, QString> strings;
    return strings;
}

} // namespace

void LoadVersionInfo(const QString &programPath)
{
    // The strings are part of the program built from this source; a path that
    // names no file has no version resource and leaves them as they were.
    if (!QFileInfo(programPath).isFile())
        return;
    const QString version = QStringLiteral(HUMITRO_VERSION);
    const QHash<QString, QString> built = {
        {QStringLiteral("ProductName"), QStringLiteral("Humitro")},
        {QStringLiteral("ProductVersion"), version},
        {QStringLiteral("FileDescription"), QStringLiteral("Humitro")},
        {QStringLiteral("FileVersion"), version},
        {QStringLiteral("InternalName"), QStringLiteral("Humitro")},
        {QStringLiteral("OriginalFileName"), QStringLiteral("humitro")},
    };
    for (const char *key : kVersionKeys) {
        const QString k = QLatin1String(key);
        const auto it = built.find(k);
        if (it != built.end())
            VersionStrings()[k] = *it;
    }
}

QString VersionString(const QString &key) { return VersionStrings().value(key); }

QStringList SortedPortNames(QStringList names)
{
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

namespace {
QStringList SerialPortNames()
{
    // QSerialPortInfo leaves out the ttyS entries the kernel creates for
    // UARTs that are not there. portName() is the name under /dev, which the
    // instrument library resolves to /dev/<name>.
    QStringList found;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        found.append(info.portName());
    return found;
}

} // namespace

void ListSerialPorts(QStringList &target)
{
    const QStringList found = SerialPortNames();
    if (found.isEmpty())
        return;
    target = SortedPortNames(found);
}

QString BoolToText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

int64_t EpochMsAt(const QDateTime &local)
{
    // The local clock reading counted as if it were UTC.
    const QDateTime asUtc(local.date(), local.time(), Qt::UTC);
    return asUtc.toMSecsSinceEpoch() - 28800000LL;
}

int64_t NowEpochMs() { return EpochMsAt(QDateTime::currentDateTime()); }
