#include "InputMethod.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

QByteArray InputMethodToSet(const QByteArray &current, const QStringList &pluginDirs)
{
    if (!current.isEmpty())
        return {};
    for (const QString &dir : pluginDirs) {
        if (!dir.isEmpty() &&
            QFileInfo(dir + QStringLiteral("/platforminputcontexts/libfcitx5platforminputcontextplugin.so")).isFile())
            return QByteArrayLiteral("fcitx");
    }
    return {};
}

QStringList QtPluginDirs()
{
    QStringList dirs = qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    return dirs;
}

void ChooseInputMethod()
{
    const QByteArray module = InputMethodToSet(qgetenv("QT_IM_MODULE"), QtPluginDirs());
    if (!module.isEmpty())
        qputenv("QT_IM_MODULE", module);
}
