#include "Program.h"

#include "AutoMode.h"
#include "DeviceStatus.h"
#include "Global.h"
#include "log4me.h"
#include "pages/InterceptPage.h"
#include "pages/StandardPage.h"
#include "pages/TestPage.h"

#include <QtGlobal>

namespace {
// The bounded wait at shutdown for a worker still inside an instrument call:
// a command takes at most its time (Time1, Time2, or the actuators' 15 s) plus
// the library's 5 s.
int WorkerWaitMs() { return (qBound(15, qMax(Time1, Time2), 120) + 10) * 1000; }
} // namespace

Program::Program(ManualShell &shell, AutoModeView &autoView, TestPage &test, StandardPage &standard,
                 InterceptPage &intercept)
    : host_(lib_),
      manualTest_(host_, shell, test),
      calibration_(host_, shell, standard),
      intercept_(host_, shell, intercept),
      grains_(host_, shell, test, standard, intercept)
{
    InitAutoMode(&lib_, &autoView, &host_.workers());
}

Program::~Program() { Shutdown(); }

void Program::LoadLibrary(const QString &programDir)
{
    const QString path = programDir + QStringLiteral("core/libActuator.so");
    if (!lib_.Load(path))
        LogError(QStringLiteral("错误：仪器库载入失败[%1].").arg(lib_.errorText()));
}

void Program::ConnectAndStart(DeviceStatusView &status)
{
    ConnectInstrument(lib_, status);
    SetAutoMode(true);
}

void Program::Shutdown()
{
    if (down_)
        return;
    down_ = true;
    ShutdownAutoMode();
    host_.WaitForAll(WorkerWaitMs());
    CloseDevices(lib_);
}
