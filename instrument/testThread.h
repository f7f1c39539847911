#pragma once
// The automatic-mode worker: starts the library's sampling-system server,
// reports the result on the UI thread, lingers a second and ends. The server
// outlives it inside the library.
#include <QThread>
#include <functional>

class ActuatorLib;

class TTestThread final : public QThread {
public:
    // report runs on the UI thread (blocking for the worker) with the start result.
    TTestThread(ActuatorLib *lib, int32_t handle, int port, std::function<void(int)> report,
                std::function<void(TTestThread *)> done);

protected:
    void run() override;

private:
    ActuatorLib *lib_;
    int32_t handle_;
    int port_;
    std::function<void(int)> report_;
    std::function<void(TTestThread *)> done_;
};
