#pragma once
// The one object that wires the program: the instrument library binding,
// automatic mode, the background operations host and the manual workflows,
// and the order in which the instrument side comes up and goes down. The
// window owns it and forwards its handlers to it.
#include "ActuatorLib.h"
#include "Calibration.h"
#include "GrainSelection.h"
#include "InterceptAdjust.h"
#include "ManualTest.h"
#include "Operations.h"

class AutoModeView;
class DeviceStatusView;
class InterceptPage;
class ManualShell;
class StandardPage;
class TestPage;

class Program final {
public:
    Program(ManualShell &shell, AutoModeView &autoView, TestPage &test, StandardPage &standard,
            InterceptPage &intercept);
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program();

    // Loads core/libActuator.so of the program folder; without it every
    // instrument call fails as an unconnected instrument would.
    void LoadLibrary(const QString &programDir);
    // The end of start-up: connect the instrument, enter automatic mode.
    void ConnectAndStart(DeviceStatusView &status);
    // Server stopped, workers waited for (bounded), instrument released.
    void Shutdown();

    ActuatorLib &lib() { return lib_; }
    OperationsHost &operations() { return host_; }
    ManualTest &manualTest() { return manualTest_; }
    Calibration &calibration() { return calibration_; }
    InterceptAdjust &intercept() { return intercept_; }
    GrainSelection &grains() { return grains_; }

private:
    ActuatorLib lib_;
    OperationsHost host_;
    ManualTest manualTest_;
    Calibration calibration_;
    InterceptAdjust intercept_;
    GrainSelection grains_;
    bool down_ = false;
};
