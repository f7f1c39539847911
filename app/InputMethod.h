#pragma once
// The input method the program types through: fcitx5 (pinyin for Chinese
// grain names), when its Qt 6 plugin is installed and the user has not chosen
// another. Decided before the application object exists, as Qt reads the
// choice when it starts.
#include <QByteArray>
#include <QStringList>
#include <optional>

// The QT_IM_MODULE value to set: "fcitx" when the user has set none (an
// empty value set on purpose counts as a choice) and one of pluginDirs holds
// the fcitx5 platform-input-context plugin; empty (leave it) otherwise.
QByteArray InputMethodToSet(const std::optional<QByteArray> &userChoice, const QStringList &pluginDirs);

// The Qt plugin folders: those of QT_PLUGIN_PATH, then Qt's own.
QStringList QtPluginDirs();

// Sets QT_IM_MODULE as InputMethodToSet says, for this process.
void ChooseInputMethod();
