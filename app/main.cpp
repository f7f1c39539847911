// Humitro: the operator program of the in-line grain moisture meter.
#include "BackupCommand.h"
#include "InputMethod.h"
#include "InstallLayout.h"
#include "MqttLink.h"
#include "PubUtils.h"
#include "SetPasswordCommand.h"
#include "SignalClose.h"
#include "log4me.h"
#include "uMain.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {
// --help, --version, --set-password, --backup and --restore answer without a
// display and without a window.
bool AnswerInfoOption(int argc, char *argv[], int &rc)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(CommandLineHelp().toLocal8Bit().constData(), stdout);
            rc = 0;
            return true;
        }
        if (std::strcmp(argv[i], "--set-password") == 0) {
            rc = SetPasswordCommand(argc, argv);
            return true;
        }
        if (std::strcmp(argv[i], "--backup") == 0 || std::strcmp(argv[i], "--restore") == 0) {
            rc = BackupCommand(argc, argv);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("humitro %s\n", HUMITRO_VERSION);
            // A start opens the broker library only when publishing starts:
            // here an installation shows it can, without a broker.
            QString error;
            const QString mqtt = MqttLibraryVersion(&error);
            if (mqtt.isEmpty()) {
                std::printf("libmosquitto: cannot be loaded (%s)\n", error.toLocal8Bit().constData());
                rc = 1;
            } else {
                std::printf("libmosquitto %s\n", mqtt.toLatin1().constData());
                rc = 0;
            }
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char *argv[])
{
    int rc = 0;
    if (AnswerInfoOption(argc, argv, rc))
        return rc;
    ChooseInputMethod(); // Chinese grain names are typed in pinyin
    QApplication app(argc, argv);
    // The program folder is where the executable lies, unless the package
    // named a writable folder beside it.
    QString layoutError;
    const InstallLayout layout =
        ReadInstallLayout(QDir::fromNativeSeparators(QCoreApplication::applicationDirPath()), &layoutError);
    // What the program writes is for its group only: the databases hold the
    // password hash and the broker password. In the installed layout the
    // folder is shared by the members of the group: what one operator's
    // session writes, the next one must be able to change.
    umask(007);
    if (layout.installed && !layout.launcher.isEmpty())
        SetAutoRunProgram(layout.launcher);

    LogStart(layout.dataDir);
    if (!layoutError.isEmpty())
        LogError(QStringLiteral("系统：安装文件无效, 使用程序目录--[%1].").arg(layoutError));
    {
        // The working pages are built once the automatic page is on screen.
        // An installed program keeps core/ beside the executable, apart from
        // its writable folder.
        TfrmMain window(layout.dataDir, nullptr, TfrmMain::PageBuild::AfterFirstPaint,
                        layout.installed ? layout.programDir : QString());
        ShareStoresWithGroup(layout.dataDir); // the first start has made them by now
        window.CreateDataModule();
        CloseWindowOnTermination(&window);
        window.move(0, 0);
        window.show(); // phase 2 runs before the window becomes visible
        rc = app.exec();
    }
    LogStop();
    return rc;
}
