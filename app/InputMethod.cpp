/*
 * Reads the environment and the plugin folders, lets InputMethodToSet decide on a value, and
 * writes QT_IM_MODULE only when that value is not empty.
 */
#include "InputMethod.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

QByteArray InputMethodToSet(const std::optional<QByteArray> &userChoice, const QStringList &pluginDirs)
{
    if (userChoice)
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
    std::optional<QByteArray> userChoice;
    // An unset variable and one set to empty both read as empty through qgetenv, so only this test
    // keeps a deliberate empty choice.
    if (qEnvironmentVariableIsSet("QT_IM_MODULE"))
        userChoice = qgetenv("QT_IM_MODULE");
    const QByteArray module = InputMethodToSet(userChoice, QtPluginDirs());
    if (!module.isEmpty())
        qputenv("QT_IM_MODULE", module);
}
