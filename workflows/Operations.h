#pragma once
// The background operations of the manual pages: one worker shape for the
// kinds (they differ in data only), and the host on the UI thread that
// owns their busy marks, the shared start stamp, the elapsed displays and the
// bounded wait at shutdown. The host is also the one way any other call
// leaves the UI thread (Run): a worker makes the call, and what follows it
// comes back as a queued step, so no handler ever waits for a worker.
#include "BusyTable.h"
#include "WorkerSet.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ActuatorLib;

// What a worker reads after a successful command.
struct OpData {
    std::array<uint16_t, 4> block{}; // raw, weight (signed), temperature x10, humidity x10
    uint16_t vcc = 0;                // test value, mV (calibration measurement)
};

// SpecOf(kind).command values that are no SendCommands code.
inline constexpr int kCommandAtStart = 0; // the starter gives it (the actuator keys)
inline constexpr int kResetCommand = 100; // ResetCommand instead of SendCommands

// The data of a kind: its instrument command, what it reads, its pause and
// whether an elapsed display runs while the command does.
struct OpKindSpec {
    OpKind kind;
    const char *workerName; // TManTestThread ...
    int command;            // SendCommands code, kCommandAtStart or kResetCommand
    enum class Read { None, DataBlock, Vcc } read;
    int pauseMs;
    bool timed;
};
const OpKindSpec &SpecOf(OpKind kind);

// The UI steps of one run, given by the workflow that starts it. Each runs on
// the UI thread while the worker waits. report may throw: the run then ends
// there (nothing more shown) and the busy mark is still cleared.
struct OpSteps {
    std::function<void()> ended;                         // after the command returned (optional)
    std::function<void(int32_t, const OpData &)> report; // result 0 = success
    std::function<void(uint16_t)> faultStatus;           // the fault code read after the command;
                                                         // without it no fault code is read
};

class OperationsHost;

// The worker: command on its own thread, every visible step handed to the UI
// thread synchronously, the busy mark cleared as its very last step.
class TOperationThread : public QThread {
public:
    TOperationThread(OperationsHost *host, const OpKindSpec &spec, int32_t handle, int32_t command, int32_t argument,
                     int32_t seconds, OpSteps steps);

protected:
    void run() override;

private:
    void OnUi(const std::function<void()> &step);

    OperationsHost *host_;
    const OpKindSpec &spec_;
    int32_t handle_, command_, argument_, seconds_;
    OpSteps steps_;
    // The worker's fields: command result, data, fault code.
    int32_t result_ = 0;
    OpData data_;
    uint16_t fault_ = 0;
};

class OperationsHost final : public QObject {
public:
    explicit OperationsHost(ActuatorLib &lib, QObject *parent = nullptr);
    ~OperationsHost() override;

    ActuatorLib &lib() const { return lib_; }
    bool Busy(OpKind kind) const { return marks_[int(kind)].load() != nullptr; }
    BusySet BusyKinds() const;
    std::optional<Refusal> Check(OpRequest request) const { return CheckBusy(request, BusyKinds()); }
    // changed runs on the UI thread each time a busy mark is set or cleared,
    // for as long as context lives: a page's keys then look as the busy table
    // would answer them.
    void OnBusyChanged(QObject *context, std::function<void()> changed);

    // Starts a worker of kind and sets its busy mark (UI thread; the caller
    // checked the busy table). handle, argument and seconds go to the command
    // as they are now: a grain change sends the code chosen with it. command
    // is taken only by a kind whose spec leaves it open (kCommandAtStart).
    void Start(OpKind kind, int32_t handle, int32_t argument, int32_t seconds, OpSteps steps,
               int32_t command = kCommandAtStart);

    // The elapsed display of a timed kind: shown every 100 ms while its command
    // runs, then 0. Seconds since the latest timed start, shared by all displays.
    void SetElapsedDisplay(OpKind kind, std::function<void(double)> show);

    // Runs call on a worker of its own (named name) and afterwards done(result)
    // on the UI thread as a queued step: the handler that started it has
    // returned by then, and whatever the handler did after a blocking call
    // belongs in done. The caller makes its page's keys wait until done.
    // call runs off the UI thread: only instrument calls and its own data,
    // nothing may throw there. done shows its own errors.
    template <class R>
    void Run(const char *name, std::function<R()> call, std::function<void(R)> done)
    {
        auto result = std::make_shared<R>();
        StartCall(
            name, [call = std::move(call), result] { *result = call(); },
            [done = std::move(done), result] { done(std::move(*result)); });
    }
    // Calls started by Run whose done has not been delivered yet.
    int CallsRunning() const { return calls_; }

    // The program is closing: no done runs from here on. The pages and
    // workflows a done would show on may be gone, and the instrument is
    // released right after the wait; the results are dropped. The manual
    // workers still hand over their steps while they are waited for.
    void Close() { closing_ = true; }

    // Every worker of the program, the automatic mode's, the calls of Run and
    // the broker link's too, for one bounded wait at shutdown that serves
    // their pending hand-overs.
    WorkerSet &workers() { return workers_; }
    bool WaitForAll(int ms) { return workers_.WaitAll(ms); }

    // Called by the worker (UI thread). The mark is cleared there too, so
    // that a key enabled again is never refused by a mark not yet cleared.
    void BeginElapsed(OpKind kind);
    void EndElapsed(OpKind kind);
    void ClearMark(OpKind kind, QThread *worker);

private:
    void Tick();
    void BusyChanged();
    void StartCall(const char *name, std::function<void()> work, std::function<void()> deliver);

    ActuatorLib &lib_;
    std::array<std::atomic<QThread *>, kOpKinds> marks_{};
    std::array<std::function<void(double)>, kOpKinds> displays_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> busyWatchers_;
    std::array<bool, kOpKinds> elapsedOn_{};
    qint64 opStartMs_ = 0; // epoch ms of the latest timed start (UI thread)
    QTimer timer_;
    int calls_ = 0;
    bool closing_ = false;
    WorkerSet workers_;
};
