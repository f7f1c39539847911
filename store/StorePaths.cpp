#include "StorePaths.h"

#include "AppError.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Set once at start-up, before any other thread reads them.
QString gProgramDir;

// The program's own files, each named after its table.
const char *const kFiles[] = {"config", "conn", "grain", "data", "weight", "manager", "mqtt"};

// The settings tables that lie in another table's file.
struct TableInFile {
    const char *table;
    const char *file;
};
const TableInFile kTablesInFiles[] = {{"calib", "config"}, {"analyse", "config"}};

// The file of table (named after a table of its own), or empty text.
QString FileOf(const QString &table)
{
    for (const char *t : kFiles)
        if (table == QLatin1String(t))
            return table;
    for (const TableInFile &t : kTablesInFiles)
        if (table == QLatin1String(t.table))
            return QLatin1String(t.file);
    return QString();
}

} // namespace

void InitStorePaths(const QString &programDir)
{
    gProgramDir = programDir;
    if (!gProgramDir.isEmpty() && !gProgramDir.endsWith(u'/'))
        gProgramDir += u'/';
}

QString StoreFolder(const QString &name) { return gProgramDir + name; }

QString StorePath(const QString &table)
{
    const QString file = FileOf(table);
    if (file.isEmpty())
        throw AppError(QStringLiteral("Unknown table \"%1\"").arg(table));
    const QString folder = file == QLatin1String("data") ? QStringLiteral("data/") : QStringLiteral("config/");
    return gProgramDir + folder + file + QStringLiteral(".db");
}

bool StoreExists(const QString &table) { return QFileInfo::exists(StorePath(table)); }

void EnsureFolders()
{
    QDir dir(gProgramDir.isEmpty() ? QStringLiteral(".") : gProgramDir);
    for (const char *folder : {"config", "data", "log"})
        dir.mkpath(QLatin1String(folder));
}
