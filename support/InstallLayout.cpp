/*
 * Works out which folder holds the program and which holds what it writes, and narrows the access
 * rights in the latter. ReadInstallLayout starts with the executable's folder for both and
 * switches to the folder named in humitro.install only once the lines it read have been accepted.
 * ShareStoresWithGroup takes a data folder and passes its known subfolders and their files to
 * RestrictToGroup. Both rely on WithSlash, so that names can be appended to a path directly. The
 * usage text is a fixed string beside them.
 */
#include "InstallLayout.h"

#include "SafeOpen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {
// A path that already ends in a slash keeps just that one; an empty path becomes "/", the root
// folder.
QString WithSlash(QString dir)
{
    dir = QDir::fromNativeSeparators(dir);
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}
} // namespace

InstallLayout ReadInstallLayout(const QString &exeDir, QString *error)
{
    InstallLayout layout;
    // Both folders are filled in before the file is looked at, so each early return below hands
    // back a complete layout with installed still false.
    layout.programDir = WithSlash(exeDir);
    layout.dataDir = layout.programDir;
    if (error)
        error->clear();
    QFile file(layout.programDir + QStringLiteral("humitro.install"));
    if (!file.exists())
        return layout;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(file.fileName(), file.errorString());
        return layout;
    }
    // The values collect here and not in layout, so a bad line after a good one leaves the
    // fallback untouched.
    QString folder, launcher;
    // The read stops at 65536 bytes, which bounds the memory used whatever the size of the file.
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Only the first '=' splits: "folder=/a=b" gives the value "/a=b". Without any '=', eq is
        // -1 and value stays empty, so the test below rejects the line; "=x" has eq 0 and is
        // rejected too.
        const qsizetype eq = line.indexOf(u'=');
        const QString key = line.left(eq).trimmed(), value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        if (eq <= 0 || value.isEmpty() || (key != QLatin1String("folder") && key != QLatin1String("launcher"))) {
            if (error)
                *error =
                    QStringLiteral("\"%1\": line \"%2\" is not folder=... or launcher=...").arg(file.fileName(), line);
            return layout;
        }
        (key == QLatin1String("folder") ? folder : launcher) = value;
    }
    // The launcher may be left out, the folder may not. A key given twice keeps its last value.
    if (folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("\"%1\" names no folder").arg(file.fileName());
        return layout;
    }
    // An absolute folder is taken as it is, a relative one from programDir: with "/opt/humitro/"
    // and "../store" the joined path is cleaned to "/opt/store". Cleaning strips a trailing slash,
    // so WithSlash has to come last.
    layout.dataDir = WithSlash(QDir::cleanPath(QDir(layout.programDir).absoluteFilePath(folder)));
    layout.launcher = launcher;
    layout.installed = true;
    return layout;
}

void ShareStoresWithGroup(const QString &dataDir)
{
    // Only what the program itself makes: its folders and the files in them
    // (databases with their journals, logs, samples). Entries are listed
    // without following links, and each change goes through RestrictToGroup,
    // which leaves a link, a special file or another account's file alone.
    const QString top = WithSlash(dataDir);
    for (const char *sub : {"config", "data", "log", "logs"}) {
        const QString folder = top + QLatin1String(sub);
        // isDir follows links, so a link to a folder would pass it; the link test must therefore
        // stand beside it. A subfolder that does not exist is skipped here as well.
        if (IsLink(folder) || !QFileInfo(folder).isDir())
            continue;
        RestrictToGroup(folder);
        const QDir dir(folder);
        // Subfolders are not listed, so the change reaches the files directly in each folder and
        // goes no deeper. Hidden is needed for names that start with a dot.
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks))
            RestrictToGroup(dir.filePath(name));
    }
}

QString CommandLineHelp()
{
    // The adjacent literals join into one string, so each printed line needs its own \n.
    return QStringLiteral("Usage: humitro [--help] [--version] [--set-password]\n"
                          "       humitro --backup FILE [--with-results]\n"
                          "       humitro --restore FILE [--yes]\n"
                          "\n"
                          "The operator program of the Humitro in-line grain moisture meter: a full-screen\n"
                          "window for a 1024 x 768 or 1024 x 600 touch panel. It starts in automatic mode\n"
                          "and serves the sampling system over Modbus TCP; every setting is made on its\n"
                          "pages and kept in its folder's databases.\n"
                          "\n"
                          "  --help     this text\n"
                          "  --version  the program's version and that of the MQTT library it loads\n"
                          "  --set-password\n"
                          "             set the manual-mode password: typed twice on the terminal,\n"
                          "             not shown; only keypad characters (0-9, '-', '.'). For root\n"
                          "             or a member of the folder's group; the only way back into\n"
                          "             manual mode when config/manager.db is missing or damaged\n"
                          "  --backup FILE\n"
                          "             write a backup of the settings, the grain catalogue and its\n"
                          "             calibration history, the weight line, the broker settings\n"
                          "             (without the password) and the reference pairs to FILE, a\n"
                          "             tar archive; never the password file or the unsent results.\n"
                          "             Runs beside the program; FILE must not exist yet\n"
                          "  --with-results\n"
                          "             with --backup: the stored results too (can be large)\n"
                          "  --restore FILE\n"
                          "             show what the backup FILE holds and what it changes, ask on\n"
                          "             the terminal, then put its stores in place (the current ones\n"
                          "             kept aside as *.restored-<date>-<time>). Refused while the\n"
                          "             program runs on the same folder\n"
                          "  --yes      with --restore: do not ask (without it and without a\n"
                          "             terminal the restore is refused)\n"
                          "\n"
                          "--backup and --restore exit with 0 only when done, 1 when refused or\n"
                          "failed, 2 for a wrong command line; their messages go to stderr.\n"
                          "\n"
                          "Folders: the instrument library is core/libActuator.so beside the program.\n"
                          "Settings (config/), samples (data/) and logs lie beside the program too, or,\n"
                          "for an installed program, in the folder that humitro.install beside it names\n"
                          "(the package: /var/lib/humitro, writable by the group humitro).\n");
}
