#pragma once
// A blocking instrument call made from a UI handler. The call runs on a
// thread of its own while the handler's thread keeps serving timers, paints
// and queued hand-overs; user input waits until the call is back, so no
// handler runs twice meanwhile. A pulled cable then costs the operator the
// call's time-out, never a frozen screen. Without an event loop (tests
// without an application) it simply waits.
#include <QEventLoop>
#include <QThread>

#include <memory>
#include <utility>

template <typename F>
auto CallOffUiThread(F &&call) -> decltype(call())
{
    decltype(call()) result{};
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&] { result = call(); }));
    worker->setObjectName(QStringLiteral("TInstrumentCall"));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Also when the loop was told to quit early (the program ends): the call
    // still uses the library and the result.
    worker->wait();
    return result;
}
