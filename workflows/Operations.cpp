#include "Operations.h"

#include "ActuatorLib.h"
#include "DeviceStatus.h"
#include "PubUtils.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int kElapsedIntervalMs = 100;

// One row per kind, in OpKind's order: SpecOf indexes it by the kind.
constexpr OpKindSpec kSpecs[] = {
    {OpKind::ManTest, "TManTestThread", 2, OpKindSpec::Read::DataBlock, 1000, true},
    {OpKind::Verify, "TVerifyThread", 3, OpKindSpec::Read::Vcc, 1, true},
    {OpKind::Intercept, "TInterceptThread", 2, OpKindSpec::Read::DataBlock, 1000, true},
    {OpKind::Grain, "TGrainThread", 5, OpKindSpec::Read::None, 1, false},
    // The reset shows its elapsed time too (in the maintenance status line).
    {OpKind::Reset, "TResetThread", kResetCommand, OpKindSpec::Read::None, 0, true},
    // The eight actuator keys share one kind: each key gives its command.
    {OpKind::Actuator, "TActuatorThread", kCommandAtStart, OpKindSpec::Read::None, 0, false},
    {OpKind::SystemReset, "TSystemResetThread", 4, OpKindSpec::Read::None, 0, false},
};

constexpr bool RowsFollowTheKinds()
{
    for (size_t i = 0; i < std::size(kSpecs); ++i)
        if (static_cast<size_t>(kSpecs[i].kind) != i)
            return false;
    return true;
}
static_assert(static_cast<int>(std::size(kSpecs)) == kOpKinds, "one row per OpKind");
static_assert(RowsFollowTheKinds(), "rows in OpKind's order");

} // namespace

const OpKindSpec &SpecOf(OpKind kind) { return kSpecs[static_cast<int>(kind)]; }

TOperationThread::TOperationThread(OperationsHost *host, const OpKindSpec &spec, int32_t handle, int32_t command,
                                   int32_t argument, int32_t seconds, OpSteps steps)
    : host_(host),
      spec_(spec),
      handle_(handle),
      command_(command),
      argument_(argument),
      seconds_(seconds),
      steps_(std::move(steps))
{
    setObjectName(QLatin1String(spec.workerName));
}

void TOperationThread::OnUi(const std::function<void()> &step)
{
    QMetaObject::invokeMethod(host_, step, Qt::BlockingQueuedConnection);
}

void TOperationThread::run()
{
    ActuatorLib &lib = host_->lib();
    const OpKind kind = spec_.kind;
    try {
        if (spec_.timed)
            OnUi([this, kind] { host_->BeginElapsed(kind); });
        result_ = command_ == kResetCommand ? lib.ResetCommand(handle_)
                                            : lib.SendCommands(handle_, command_, argument_, seconds_, 0);
        OnUi([this, kind] {
            if (spec_.timed)
                host_->EndElapsed(kind);
            if (steps_.ended)
                steps_.ended();
        });
        if (result_ == 0) {
            if (spec_.read == OpKindSpec::Read::DataBlock)
                lib.ReadDatas(handle_, data_.block.data(), 4);
            else if (spec_.read == OpKindSpec::Read::Vcc)
                lib.ReadVcc(handle_, &data_.vcc);
        }
        bool reported = true;
        OnUi([this, &reported] {
            try {
                if (steps_.report)
                    steps_.report(result_, data_);
            } catch (...) {
                reported = false; // the run ends here; nothing more is shown
            }
        });
        if (reported && steps_.faultStatus) {
            // An unread fault code is a communication fault, never "正常".
            if (lib.ReadFaultCode(handle_, &fault_) != 0)
                fault_ = kFaultComm;
            OnUi([this] { steps_.faultStatus(fault_); });
        }
        if (reported && spec_.pauseMs > 0)
            msleep(static_cast<unsigned long>(spec_.pauseMs));
    } catch (...) {
    }
    // Always the very last step, handed over like the others: the keys that
    // wait for the mark come back in the same step that clears it.
    OnUi([this, kind] { host_->ClearMark(kind, this); });
}

OperationsHost::OperationsHost(ActuatorLib &lib, QObject *parent)
    : QObject(parent),
      lib_(lib)
{
    timer_.setInterval(kElapsedIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

// A worker still running refers to the host: never leave it behind. The
// owners of what a done would show on may be gone already.
OperationsHost::~OperationsHost()
{
    Close();
    WaitForAll(30000);
}

BusySet OperationsHost::BusyKinds() const
{
    BusySet busy{};
    for (int i = 0; i < kOpKinds; ++i)
        busy[i] = marks_[i].load() != nullptr;
    return busy;
}

void OperationsHost::Start(OpKind kind, int32_t handle, int32_t argument, int32_t seconds, OpSteps steps,
                           int32_t command)
{
    const OpKindSpec &spec = SpecOf(kind);
    Q_ASSERT(spec.command != kCommandAtStart || command != kCommandAtStart);
    auto *w = new TOperationThread(this, spec, handle, spec.command == kCommandAtStart ? command : spec.command,
                                   argument, seconds, std::move(steps));
    connect(w, &QThread::finished, w, &QObject::deleteLater);
    marks_[static_cast<int>(kind)] = w;
    workers_.Track(w);
    w->start();
    BusyChanged();
}

void OperationsHost::StartCall(const char *name, std::function<void()> work, std::function<void()> deliver)
{
    QThread *w = QThread::create(std::move(work));
    w->setObjectName(QLatin1String(name));
    ++calls_;
    // Queued on the host (UI thread): finished is emitted on the worker.
    connect(w, &QThread::finished, this, [this, deliver = std::move(deliver)] {
        --calls_;
        if (!closing_)
            deliver();
    });
    connect(w, &QThread::finished, w, &QObject::deleteLater);
    workers_.Track(w);
    w->start();
}

void OperationsHost::SetElapsedDisplay(OpKind kind, std::function<void(double)> show)
{
    displays_[static_cast<int>(kind)] = std::move(show);
}

void OperationsHost::BeginElapsed(OpKind kind)
{
    opStartMs_ = NowEpochMs();
    elapsedOn_[static_cast<int>(kind)] = true;
    if (!timer_.isActive())
        timer_.start();
}

void OperationsHost::EndElapsed(OpKind kind)
{
    const int i = static_cast<int>(kind);
    elapsedOn_[i] = false;
    if (displays_[i])
        displays_[i](0);
    if (std::none_of(elapsedOn_.begin(), elapsedOn_.end(), [](bool on) { return on; }))
        timer_.stop();
}

void OperationsHost::Tick()
{
    const double seconds = static_cast<double>(NowEpochMs() - opStartMs_) / 1000.0;
    for (int i = 0; i < kOpKinds; ++i)
        if (elapsedOn_[i] && displays_[i])
            displays_[i](seconds);
}

void OperationsHost::ClearMark(OpKind kind, QThread *worker)
{
    QThread *expected = worker;
    if (marks_[static_cast<int>(kind)].compare_exchange_strong(expected, nullptr))
        BusyChanged();
}

void OperationsHost::OnBusyChanged(QObject *context, std::function<void()> changed)
{
    busyWatchers_.emplace_back(context, std::move(changed));
}

void OperationsHost::BusyChanged()
{
    std::erase_if(busyWatchers_, [](const auto &w) { return w.first.isNull(); });
    // A copy: a watcher may add another one.
    const auto watchers = busyWatchers_;
    for (const auto &[context, changed] : watchers)
        if (context)
            changed();
}
