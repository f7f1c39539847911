#include "Program.h"

#include "AutoMode.h"
#include "DeviceStatus.h"
#include "Global.h"
#include "log4me.h"
#include "pages/AnalysePage.h"
#include "pages/InterceptPage.h"
#include "pages/MaintainPage.h"
#include "pages/SettingPage.h"
#include "pages/StandardPage.h"
#include "pages/SystemPage.h"
#include "pages/TestPage.h"
#include "pages/WeightPage.h"

#include <QtGlobal>

#include <utility>

namespace {
// The bounded wait at shutdown for a worker still inside an instrument call:
// a command takes at most its time (Time1, Time2, or the actuators' 15 s) plus
// the library's 5 s.
int WorkerWaitMs() { return (qBound(15, qMax(Time1, Time2), 120) + 10) * 1000; }
} // namespace

Program::Program(ManualShell &shell, AutoModeView &autoView, const ProgramPages &pages, RunContext run,
                 StoreOwner &owner)
    : run_(std::move(run)),
      host_(lib_),
      manualTest_(host_, shell, pages.test),
      calibration_(host_, shell, pages.standard),
      intercept_(host_, shell, pages.intercept),
      review_(calibration_, intercept_),
      grains_(host_, shell, pages.test, pages.standard, pages.intercept),
      weight_(host_, shell, pages.weight),
      params_(host_, shell, pages.setting),
      maintenance_(host_, shell, pages.maintain),
      system_(host_, shell, pages.system),
      chart_(pages.analyse),
      lab_(lib_, pages.analyse),
      publisher_(&host_.workers()),
      backup_(pages.system, owner)
{
    InitAutoMode(&lib_, &autoView, &host_.workers());
    SetResultSink(&publisher_);
}

Program::~Program() { Shutdown(); }

void Program::LoadLibrary()
{
    const QString path =
        (run_.libraryDir.isEmpty() ? run_.programDir : run_.libraryDir) + QStringLiteral("core/libActuator.so");
    if (!lib_.Load(path))
        LogError(QStringLiteral("错误：仪器库载入失败[%1].").arg(lib_.errorText()));
}

void Program::ConnectAndStart(DeviceStatusView &status)
{
    ConnectInstrument(lib_, status);
    // Before the server comes up, so no write slips through before the list.
    system_.EnforceCommandHosts();
    publisher_.Start(); // before the first result can come
    SetAutoMode(true);
    upkeep_.Start();
    started_ = true;
}

void Program::StopStoreWriters()
{
    upkeep_.Stop();
    publisher_.Stop();
}

void Program::StartStoreWriters()
{
    if (!started_ || down_)
        return;
    publisher_.Start(); // with the settings the reload read
    upkeep_.Start();
}

void Program::Shutdown()
{
    if (down_)
        return;
    down_ = true;
    upkeep_.Stop();
    ShutdownAutoMode();
    // What a call off the UI thread returns now is dropped: its page may go
    // before the wait ends. The manual workers still report while waited for,
    // and the broker link is told to end only after them.
    host_.Close();
    host_.WaitForAll(WorkerWaitMs());
    SetResultSink(nullptr);
    publisher_.Stop();
    CloseDevices(lib_);
}
