#include "AutoMode.h"
#include "ActuatorLib.h"
#include "AppError.h"
#include "AutoResults.h"
#include "DeviceStatus.h"
#include "GrainCatalogue.h"
#include "GrainNotice.h"
#include "MoistureCalc.h"
#include "ResultSink.h"
#include "SampleStore.h"
#include "TextForms.h"
#include "WorkerSet.h"
#include "log4me.h"
#include "testThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <cstring>
#include <optional>

namespace {

// What the callback hands to the UI thread for one event.
struct AutoEvent {
    uint16_t code = 0;
    uint16_t grainCode = 0;
    uint16_t raw = 0;
    uint16_t fault = 0;
    int16_t temp10 = 0;       // event 3: temperature x10
    int16_t hum10 = 0;        // event 3: humidity x10
    uint16_t written = 0;     // event 3: the word written back over the reading
    uint16_t recordFault = 0; // event 3: the fault word as the callback left it
    TGrainRec grain;          // event 3: the category looked up, with its calibration in force
    MoistureResult result;    // event 3 with a reading above 0
    QString lookupError;      // event 3: the catalogue could not be read
};

// Why a measurement gave no good result, when it ends with the instrument's
// fault code read after it (0: none): that code wins; else no result when
// nothing was written back. The same rule decides the PLC's status.
uint16_t FinalReason(const AutoEvent &measured, uint16_t instrumentFault)
{
    if (instrumentFault != 0)
        return instrumentFault;
    if (measured.recordFault != 0)
        return measured.recordFault;
    return measured.raw == 0 ? uint16_t(kFaultNoResult) : 0;
}

// What the PLC reads of a measurement, as a result for the sink: the moisture
// word written back (none when the reading was 0) and the final reason.
MeasuredResult AutoResultOf(const AutoEvent &e, uint16_t reason)
{
    MeasuredResult r;
    r.time = QDateTime::currentDateTime();
    r.grainCode = e.grainCode;
    r.grainName = e.grain.nam;
    r.raw = e.raw;
    r.temperature = e.temp10 / 10.0;
    r.humidity = e.hum10 / 10.0;
    r.fault = reason;
    if (e.raw > 0)
        r.moisture = static_cast<int16_t>(e.written) / 100.0;
    if (e.grain.calibration > 0)
        r.calibration = e.grain.calibration;
    return r;
}

class AutoModeController final : public QObject {
public:
    AutoModeController(ActuatorLib *lib, AutoModeView *view, WorkerSet *workers)
        : lib_(lib),
          view_(view),
          workers_(workers ? *workers : ownWorkers_)
    {}

    void SetMode(bool on);
    // False when a worker is still running after the bounded wait.
    bool Shutdown();
    void Handle(const AutoEvent &e);
    AutoModeState Snapshot() const
    {
        AutoModeState s = state_;
        QMutexLocker lock(&workerLock_);
        s.workerRunning = autoWorker_ != nullptr;
        return s;
    }

private:
    void Report(int serverResult);
    // Stores the result of event 3 for the analysis page, tells the view and
    // hands it on, with the reason the measurement ended with.
    void KeepResult(const AutoEvent &e, uint16_t reason);
    // The measurement of the last event 3 has ended: keep it with reason.
    void Settle(uint16_t reason)
    {
        if (!measured_)
            return;
        const AutoEvent e = *measured_;
        measured_.reset();
        KeepResult(e, reason);
    }
    void LogOnce(const QString &line);
    void ResetState()
    {
        state_.autoGrainCode = 0;
        state_.autoMoisture = 0;
        state_.autoLastLogged.clear();
        conversionFault_.clear();
    }

    ActuatorLib *lib_;
    AutoModeView *view_;
    AutoModeState state_;
    QString conversionFault_; // shown again when the measurement finishes
    // Event 3's result, kept until the instrument's fault code after it (event
    // 4) or the failure (event 255) says whether it is a good one.
    std::optional<AutoEvent> measured_;
    mutable QMutex workerLock_;
    TTestThread *autoWorker_ = nullptr;
    WorkerSet ownWorkers_;
    WorkerSet &workers_;                   // still running, for a bounded wait at shutdown
    QList<QPointer<TTestThread>> started_; // to be told to stop at shutdown
    AutoResultsWriter results_;
};

// The callback has no user data: it reaches the controller through this
// pointer, which shutdown clears under the lock before the controller goes.
QMutex bridgeLock;
AutoModeController *bridge = nullptr;

// A worker's server start, its interruption check and the stop that may
// follow are one unit, so a worker that was told to stop can never stop the
// server of the worker that came after it.
QMutex serverStartLock;

constexpr int kIdleSeconds = 60;
constexpr int kMaxClients = 10;

} // namespace

TTestThread::TTestThread(ActuatorLib *lib, int32_t handle, int port, std::function<void(int)> report,
                         std::function<void(TTestThread *)> done)
    : lib_(lib),
      handle_(handle),
      port_(port),
      report_(std::move(report)),
      done_(std::move(done))
{}

void TTestThread::run()
{
    int result;
    bool interrupted;
    {
        QMutexLocker lock(&serverStartLock);
        result = lib_->StartTcpSlaveEx(handle_, port_, kIdleSeconds, kMaxClients, SlaveEventCallback);
        interrupted = isInterruptionRequested();
        if (interrupted && result >= 0)
            lib_->StopTcpSlave(); // manual mode was entered while the server came up
    }
    if (!interrupted)
        QMetaObject::invokeMethod(
            this, [this, result] { report_(result); }, Qt::BlockingQueuedConnection);
    const QDeadlineTimer linger(1000);
    while (!linger.hasExpired() && !isInterruptionRequested())
        msleep(10);
    done_(this);
}

void AutoModeController::SetMode(bool on)
{
    if (on) {
        view_->SetAutoInfo(QStringLiteral("设备已就绪，请等待......"));
        QMutexLocker lock(&workerLock_);
        if (autoWorker_)
            return;
        ResetState();
        auto *w = new TTestThread(
            lib_, instrumentHandle, PlcRec.Port, [this](int r) { Report(r); },
            [this](TTestThread *self) {
                QMutexLocker l(&workerLock_);
                if (autoWorker_ == self)
                    autoWorker_ = nullptr;
            });
        QObject::connect(w, &QThread::finished, w, &QObject::deleteLater);
        autoWorker_ = w;
        started_.removeIf([](const QPointer<TTestThread> &p) { return p.isNull(); });
        started_.append(w);
        workers_.Track(w);
        lock.unlock();
        LogInfo(QStringLiteral("模式：自动检测模式，启动 TestThread()线程！"));
        w->start();
        return;
    }
    {
        QMutexLocker lock(&workerLock_);
        if (autoWorker_) {
            autoWorker_->requestInterruption();
            autoWorker_ = nullptr;
        }
    }
    LogInfo(QStringLiteral("模式：手动检测模式，停止 TestThread()线程，准备手动操作！"));
    // Always, also after the worker has ended: the sampling system must not
    // drive the instrument while an operator works by hand.
    lib_->StopTcpSlave();
    // The server has handed over its last events; a measurement still without
    // its end after them was ended by the stop.
    QMetaObject::invokeMethod(
        this, [this] { Settle(kFaultServerStopped); }, Qt::QueuedConnection);
}

bool AutoModeController::Shutdown()
{
    {
        QMutexLocker lock(&workerLock_);
        if (autoWorker_)
            autoWorker_->requestInterruption();
        autoWorker_ = nullptr;
    }
    for (auto &w : started_)
        if (w)
            w->requestInterruption();
    lib_->StopTcpSlave();
    // The events the server handed over before it stopped are kept, not dropped.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    Settle(kFaultServerStopped);
    // The server is stopped, so a worker only has its report and its linger
    // left: at most a second.
    const bool allEnded = workers_.WaitAll(5000);
    started_.clear();
    view_ = nullptr;
    return allEnded;
}

void AutoModeController::Report(int serverResult)
{
    state_.serverResult = serverResult;
    if (!view_)
        return;
    if (serverResult < 0) {
        view_->SetAutoLinkError(QStringLiteral("扦捡系统连接失败！"));
        LogError(FormatText(QStringLiteral("自动：扦捡系统连接失败, 返回值=[%d]."), {serverResult}));
    } else {
        view_->SetAutoLinkError(QString());
        view_->SetAutoRet(QStringLiteral("扦捡系统连接成功！"));
        LogInfo(FormatText(QStringLiteral("自动：扦捡系统连接成功，返回值=[%d]."), {serverResult}));
    }
}

void AutoModeController::LogOnce(const QString &line)
{
    if (line == state_.autoLastLogged)
        return;
    LogInfo(line);
    state_.autoLastLogged = line;
}

void AutoModeController::KeepResult(const AutoEvent &e, uint16_t reason)
{
    AutoResultRow row;
    row.tim = LocalEpochSeconds(QDateTime::currentDateTime());
    row.cod = e.grainCode;
    row.nam = e.grain.nam;
    row.raw = e.raw;
    row.hasResult = e.raw > 0;
    row.mois = static_cast<int16_t>(e.written) / 100.0;
    row.temp = e.temp10 / 10.0;
    row.water = e.hum10 / 10.0;
    row.fault = reason;
    row.cal = e.grain.calibration;
    // One short transaction here, on the UI thread; a failure is logged by
    // the writer and never stops automatic mode.
    if (results_.Store(row) && view_)
        view_->AutoResultStored(row);
    NotifyResult(AutoResultOf(e, reason));
}

void AutoModeController::Handle(const AutoEvent &e)
{
    if (!view_)
        return;
    switch (e.code) {
    case 1:
    case 2:
        view_->SetAutoInfo(e.code == 1 ? QStringLiteral("收到修改粮种指令.") : QStringLiteral("修改粮种完成."));
        view_->SetAutoRet(QString());
        view_->SetAutoRetError(QString());
        break;
    case 3: {
        view_->SetAutoInfo(QStringLiteral("水分仪正在检测，请稍候......"));
        view_->SetAutoRet(QString());
        view_->SetAutoRetError(QString());
        state_.autoGrainCode = e.grainCode;
        currentGrain = e.grain;
        CurrentGrainChanged(); // the manual pages show the grain in use
        if (e.raw > 0) {
            state_.autoMoisture = e.result.valid ? e.result.moisture : 0;
            conversionFault_.clear();
            if (!e.lookupError.isEmpty()) {
                conversionFault_ =
                    FormatText(QStringLiteral("粮种代码[%d]读取失败, 含水率按0写回！"), {int(e.grainCode)});
                LogError(
                    FormatText(QStringLiteral("自动：读取粮种代码[%d]失败--[%s]."), {int(e.grainCode), e.lookupError}));
            } else if (!e.grain.flag) {
                conversionFault_ =
                    FormatText(QStringLiteral("粮种代码[%d]没有对应的粮种, 含水率按0写回！"), {int(e.grainCode)});
                LogError(
                    FormatText(QStringLiteral("自动：粮种代码[%d]没有对应的粮种, 含水率按0写回."), {int(e.grainCode)}));
            } else if (!e.result.valid) {
                conversionFault_ = FormatText(QStringLiteral("粮种[%s]校准系数无效, 含水率按0写回！"), {e.grain.nam});
                LogError(FormatText(QStringLiteral("自动：粮种代码[%d]的校准系数或截距不是数值, 含水率按0写回."),
                                    {int(e.grainCode)}));
            }
            if (!conversionFault_.isEmpty())
                view_->SetAutoRetError(conversionFault_);
        }
        if (e.raw != 0)
            LogInfo(FormatText(QStringLiteral("自动：从水分仪Data结构中读取数据-[%d]."), {int(e.raw)}));
        if (measured_) // a measurement whose end never came
            Settle(FinalReason(*measured_, 0));
        measured_ = e;
        break;
    }
    case 4: {
        if (measured_)
            Settle(FinalReason(*measured_, e.fault));
        view_->SetAutoInfo(QStringLiteral("检测完成."));
        view_->FaultStatusText(e.fault);
        const double v = HundredthsTowardZero(state_.autoMoisture) / 100.0;
        const QString result = FormatText(QStringLiteral("粮种代码: %d, 粮种名称: %s, 含水率: %.2f"),
                                          {state_.autoGrainCode, currentGrain.nam, v}) +
                               QStringLiteral("%");
        view_->SetAutoRet(result);
        view_->SetAutoLast(FormatText(QStringLiteral("最近结果 %s  %s"),
                                      {QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), result}));
        view_->SetAutoRetError(conversionFault_);
        LogOnce(FormatText(QStringLiteral("自动：检测结果-含水率[%f], 截距[%s], 粮种代码[%d], 粮种名称[%s]."),
                           {v, currentGrain.intercept, state_.autoGrainCode, currentGrain.nam}));
        break;
    }
    case 254:
        view_->SetAutoInfo(QStringLiteral("收到复位指令."));
        view_->SetAutoRet(QString());
        view_->SetAutoRetError(QString());
        LogInfo(QStringLiteral("自动：收到复位指令."));
        break;
    case 5:
        // The instrument measures: the page says so for the whole measuring
        // time; the status labels keep what they show.
        view_->SetAutoInfo(QStringLiteral("水分仪正在检测，请稍候......"));
        view_->SetAutoRet(QString());
        view_->SetAutoRetError(QString());
        break;
    case 255: {
        // Read after event 3, a failure leaves that result without its fault
        // code: the link could not be read.
        if (measured_)
            Settle(e.fault != 0 ? e.fault : uint16_t(kFaultComm));
        view_->SetAutoInfo(QStringLiteral("水分仪故障！"));
        const QString r = view_->FaultReasonText(e.fault);
        view_->SetAutoRet(QString());
        view_->SetAutoRetError(FormatText(QStringLiteral("水分仪出现 [%d]-故障码, 原因: %s！"), {int(e.fault), r}));
        LogOnce(FormatText(QStringLiteral("自动：水分仪出现 [%d]-故障码, 原因: %s！"), {int(e.fault), r}));
        break;
    }
    default:
        view_->FaultStatusText(e.fault);
        break;
    }
}

extern "C" void SlaveEventCallback(void *record, int32_t /*extra*/)
{
    if (!record)
        return;
    try {
        uint16_t words[10];
        std::memcpy(words, record, sizeof words);
        AutoEvent e;
        e.code = words[0];
        e.grainCode = words[1];
        e.raw = words[3];
        e.fault = words[9];
        e.recordFault = words[9];
        e.temp10 = static_cast<int16_t>(words[5]);
        e.hum10 = static_cast<int16_t>(words[6]);
        if (e.code == 3) {
            // A failed lookup leaves the empty category.
            e.lookupError = ErrorOf([&e] { e.grain = CachedCategoryByCode(e.grainCode); });
            if (e.raw > 0) {
                e.result = ComputeMoisture(e.grain, e.raw);
                const uint16_t out = e.result.valid ? e.result.word : 0;
                std::memcpy(static_cast<char *>(record) + 6, &out, sizeof out);
                e.written = out;
                // The 0 written back is no measurement: the library ends the
                // command as failed and the PLC sees why in register 9.
                if (!e.result.valid || !e.grain.flag) {
                    const uint16_t noResult = kFaultNoResult;
                    std::memcpy(static_cast<char *>(record) + 18, &noResult, sizeof noResult);
                    e.recordFault = noResult;
                }
            }
        }
        QMutexLocker lock(&bridgeLock);
        if (AutoModeController *c = bridge)
            QMetaObject::invokeMethod(
                c, [c, e] { c->Handle(e); }, Qt::QueuedConnection);
    } catch (...) {
        // Nothing may unwind into the library.
    }
}

void InitAutoMode(ActuatorLib *lib, AutoModeView *view, WorkerSet *workers)
{
    QMutexLocker lock(&bridgeLock);
    delete bridge;
    bridge = new AutoModeController(lib, view, workers);
}

void SetAutoMode(bool on)
{
    AutoModeController *c;
    {
        QMutexLocker lock(&bridgeLock);
        c = bridge;
    }
    if (c)
        c->SetMode(on);
}

void ShutdownAutoMode()
{
    AutoModeController *c;
    {
        QMutexLocker lock(&bridgeLock);
        c = bridge;
    }
    if (!c)
        return;
    const bool workersEnded = c->Shutdown();
    {
        QMutexLocker lock(&bridgeLock);
        bridge = nullptr;
    }
    // A worker still stuck in the library would later report to it: then it is
    // left alive (without a view) rather than freed under the worker.
    if (workersEnded)
        delete c; // drops the events still queued for it
}

AutoModeState AutoModeSnapshot()
{
    QMutexLocker lock(&bridgeLock);
    return bridge ? bridge->Snapshot() : AutoModeState{};
}
