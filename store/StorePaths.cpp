#include "StorePaths.h"

#include "AppError.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Set once at start-up, before any other thread reads them.
QString gProgramDir;

// The program's own files, each named after its table.
const char *const kFiles[] = {"config", "conn", "grain", "data", "weight", "manager", "mqtt"};

bool IsKnownTable(const QString &table)
{
    for (const char *t : kFiles)
        if (table == QLatin1String(t))
            return true;
    return false;
}

} // namespace

void InitStorePaths(const QString &programDir)
{
    gProgramDir = programDir;
    if (!gProgramDir.isEmpty() && !gProgramDir.endsWith(u'/'))
        gProgramDir += u'/';
}

QString ProgramDir() { return gProgramDir; }

QString StorePath(const QString &table)
{
    if (!IsKnownTable(table))
        throw AppError(QStringLiteral("Unknown table \"%1\"").arg(table));
    const QString folder = table == QLatin1String("data") ? QStringLiteral("data/") : QStringLiteral("config/");
    return gProgramDir + folder + table + QStringLiteral(".db");
}

bool StoreExists(const QString &table) { return QFileInfo::exists(StorePath(table)); }

void EnsureFolders()
{
    QDir dir(gProgramDir.isEmpty() ? QStringLiteral(".") : gProgramDir);
    for (const char *folder : {"config", "data", "log"})
        dir.mkpath(QLatin1String(folder));
}
