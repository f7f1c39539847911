#pragma once
// The one object that wires the program: the instrument library binding,
// automatic mode, the background operations host and the manual workflows,
// and the order in which the instrument side comes up and goes down. The
// window owns it and forwards its handlers to it.
#include "ActuatorLib.h"
#include "Calibration.h"
#include "CalibrationReview.h"
#include "ControlChart.h"
#include "GrainSelection.h"
#include "InterceptAdjust.h"
#include "LabComparison.h"
#include "Maintenance.h"
#include "ManualTest.h"
#include "MeasureParams.h"
#include "Operations.h"
#include "ResultPublisher.h"
#include "ResultsUpkeep.h"
#include "RunContext.h"
#include "StoreBackup.h"
#include "SystemSettings.h"
#include "WeightCalibration.h"

class AnalysePage;
class AutoModeView;
class DeviceStatusView;
class InterceptPage;
class MaintainPage;
class ManualShell;
class SettingPage;
class StandardPage;
class SystemPage;
class TestPage;
class WeightPage;

// The pages whose logic the program wires.
struct ProgramPages {
    TestPage &test;
    StandardPage &standard;
    InterceptPage &intercept;
    WeightPage &weight;
    SettingPage &setting;
    MaintainPage &maintain;
    SystemPage &system;
    AnalysePage &analyse;
};

class Program final {
public:
    // owner: the window, which a restore has stop, reload and start again.
    Program(ManualShell &shell, AutoModeView &autoView, const ProgramPages &pages, RunContext run, StoreOwner &owner);
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program();

    // Loads core/libActuator.so of the run's library folder (its program
    // folder when none); without it every instrument call fails as an
    // unconnected instrument would.
    void LoadLibrary();
    // The end of start-up: connect the instrument, enter automatic mode.
    void ConnectAndStart(DeviceStatusView &status);
    // Server stopped, workers waited for (bounded), instrument released.
    void Shutdown();

    RunContext &run() { return run_; }
    ActuatorLib &lib() { return lib_; }
    OperationsHost &operations() { return host_; }
    ManualTest &manualTest() { return manualTest_; }
    Calibration &calibration() { return calibration_; }
    InterceptAdjust &intercept() { return intercept_; }
    CalibrationReview &review() { return review_; }
    GrainSelection &grains() { return grains_; }
    WeightCalibration &weight() { return weight_; }
    MeasureParams &params() { return params_; }
    Maintenance &maintenance() { return maintenance_; }
    SystemSettings &system() { return system_; }
    ControlChart &chart() { return chart_; }
    LabComparison &lab() { return lab_; }
    ResultPublisher &publisher() { return publisher_; }
    StoreBackup &backup() { return backup_; }
    // Around a restore: the results' upkeep and the publisher (its outbox)
    // stop; they start again, the publisher with the settings read anew,
    // when the start-up had started them.
    void StopStoreWriters();
    void StartStoreWriters();
    // The start-up's end ran (and the shutdown did not): automatic mode and
    // the writers run as the mode keys say.
    bool started() const { return started_ && !down_; }

private:
    RunContext run_;
    ActuatorLib lib_;
    OperationsHost host_;
    ManualTest manualTest_;
    Calibration calibration_;
    InterceptAdjust intercept_;
    CalibrationReview review_;
    GrainSelection grains_;
    WeightCalibration weight_;
    MeasureParams params_;
    Maintenance maintenance_;
    SystemSettings system_;
    ControlChart chart_;
    LabComparison lab_;
    ResultsUpkeep upkeep_;
    ResultPublisher publisher_;
    StoreBackup backup_;
    bool started_ = false; // ConnectAndStart ran
    bool down_ = false;
};
