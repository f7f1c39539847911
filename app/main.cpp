// Humitro: the operator program of the in-line grain moisture meter.
#include "PubUtils.h"
#include "SignalClose.h"
#include "log4me.h"
#include "uMain.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    // The system page's port list is ready by the time the window fills it.
    PrefetchSerialPorts();
    QApplication app(argc, argv);
    // The program folder is where the executable lies; no options, no environment.
    QString dir = QDir::fromNativeSeparators(QCoreApplication::applicationDirPath());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');

    LogStart(dir);
    int rc = 0;
    {
        TfrmMain window(dir);
        window.CreateDataModule();
        CloseWindowOnTermination(&window);
        window.move(0, 0);
        window.show(); // phase 2 runs before the window becomes visible
        rc = app.exec();
    }
    LogStop();
    return rc;
}
