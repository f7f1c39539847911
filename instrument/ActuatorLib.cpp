/*
 * Loads the instrument library at run time and forwards calls to it through a table of function
 * pointers. Load resolves the whole table before storing it, so a non-null fns_ means that the
 * required entries can be called, and the forwarding methods test nothing else. Unload clears the
 * table and the library handle together. No lock guards either, so Load and Unload must not
 * overlap a call on another thread.
 */
#include "ActuatorLib.h"

#include <dlfcn.h>

int32_t instrumentHandle = 0;

extern "C" {
// dlsym returns an untyped address, so nothing checks these signatures against the library. A
// wrong parameter or return type here still compiles and loads, then misbehaves when called.
typedef int32_t (*FnCreateWrDevice)(const char *, int32_t, char, int32_t, int32_t);
typedef int32_t (*FnHandle)(int32_t);
typedef int32_t (*FnStartTcpSlaveEx)(int32_t, int32_t, int32_t, int32_t, SlaveEventProc);
typedef int32_t (*FnVoid)();
typedef int32_t (*FnSendCommands)(int32_t, int32_t, int32_t, int32_t, int32_t);
typedef int32_t (*FnResponseState)(int32_t, int32_t);
typedef int32_t (*FnWords)(int32_t, uint16_t *, int32_t);
typedef int32_t (*FnU16)(int32_t, uint16_t *);
typedef int32_t (*FnI16)(int32_t, int16_t *);
typedef int32_t (*FnWriteParams)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
typedef double (*FnCalcValue)(uint16_t, double, double, double, double, double);
typedef int32_t (*FnPolyNomialFit)(const double *, const double *, double *, int32_t, int32_t);
typedef int32_t (*FnSetCommandHosts)(const char *, RefusedHostProc);
}

struct ActuatorLib::Fns {
    FnCreateWrDevice CreateWrDevice = nullptr;
    FnHandle ConnectDevice = nullptr;
    FnHandle Disconnect = nullptr;
    FnHandle DestroyDevice = nullptr;
    FnStartTcpSlaveEx StartTcpSlaveEx = nullptr;
    FnVoid StopTcpSlave = nullptr;
    FnSendCommands SendCommands = nullptr;
    FnHandle ResetCommand = nullptr;
    FnResponseState ResponseState = nullptr;
    FnWords ReadDatas = nullptr;
    FnU16 ReadVcc = nullptr;
    FnI16 ReadWeight = nullptr;
    FnU16 ReadFaultCode = nullptr;
    FnWords ReadVersion = nullptr;
    FnWriteParams WriteParams = nullptr;
    FnCalcValue CalcValue = nullptr;
    FnPolyNomialFit PolyNomialFit = nullptr;
    FnSetCommandHosts SetCommandHosts = nullptr; // optional
};

namespace {
// What an instrument that was never connected answers.
constexpr int32_t kNotConnected = -1;

// F is deduced from the slot, so the address takes that slot's type. Failures add up in missing:
// with two symbols absent it reads "ReadVcc, ReadWeight". Load tests that list rather than the
// return values, so one error names them all.
template <typename F>
bool Bind(void *handle, const char *name, F &slot, QString &missing)
{
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot) {
        if (!missing.isEmpty())
            missing += QLatin1String(", ");
        missing += QLatin1String(name);
    }
    return slot != nullptr;
}
} // namespace

ActuatorLib::~ActuatorLib() { Unload(); }

bool ActuatorLib::Load(const QString &path)
{
    // The old library goes first, so a failed Load leaves nothing loaded, even if one worked
    // before.
    Unload();
    // RTLD_NOW resolves the library's own undefined functions here, so a missing dependency fails
    // the load instead of a later call. RTLD_LOCAL keeps its symbols from resolving references in
    // libraries loaded afterwards.
    void *h = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *why = dlerror();
        error_ = why ? QString::fromLocal8Bit(why) : QStringLiteral("cannot load %1").arg(path);
        return false;
    }
    auto *f = new Fns;
    QString missing;
    Bind(h, "CreateWrDevice", f->CreateWrDevice, missing);
    Bind(h, "ConnectDevice", f->ConnectDevice, missing);
    Bind(h, "Disconnect", f->Disconnect, missing);
    Bind(h, "DestroyDevice", f->DestroyDevice, missing);
    Bind(h, "StartTcpSlaveEx", f->StartTcpSlaveEx, missing);
    Bind(h, "StopTcpSlave", f->StopTcpSlave, missing);
    Bind(h, "SendCommands", f->SendCommands, missing);
    Bind(h, "ResetCommand", f->ResetCommand, missing);
    Bind(h, "ResponseState", f->ResponseState, missing);
    Bind(h, "ReadDatas", f->ReadDatas, missing);
    Bind(h, "ReadVcc", f->ReadVcc, missing);
    Bind(h, "ReadWeight", f->ReadWeight, missing);
    Bind(h, "ReadFaultCode", f->ReadFaultCode, missing);
    Bind(h, "ReadVersion", f->ReadVersion, missing);
    Bind(h, "WriteParams", f->WriteParams, missing);
    Bind(h, "CalcValue", f->CalcValue, missing);
    Bind(h, "PolyNomialFit", f->PolyNomialFit, missing);
    // A library of an earlier version has no allow-list and is still usable.
    QString optional;
    // The name goes into a separate list that is not tested, so its absence leaves the slot null
    // without failing the load.
    Bind(h, "SetCommandHosts", f->SetCommandHosts, optional);
    if (!missing.isEmpty()) {
        // A half-bound library would fail in odd places; treat it as absent.
        delete f;
        dlclose(h);
        error_ = QStringLiteral("%1: missing symbol(s) %2").arg(path, missing);
        return false;
    }
    // Members are set only after every required symbol is found; the failure paths above leave
    // both null.
    handle_ = h;
    fns_ = f;
    error_.clear();
    return true;
}

// Can be called repeatedly or with nothing loaded. It neither stops the TCP server nor destroys a
// device, and it leaves error_ as it was.
void ActuatorLib::Unload()
{
    delete fns_;
    fns_ = nullptr;
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
}

int32_t ActuatorLib::CreateWrDevice(const char *port, int32_t baud, char parity, int32_t dataBits, int32_t stopBits)
{
    return fns_ ? fns_->CreateWrDevice(port, baud, parity, dataBits, stopBits) : kNotConnected;
}
int32_t ActuatorLib::ConnectDevice(int32_t h) { return fns_ ? fns_->ConnectDevice(h) : kNotConnected; }
int32_t ActuatorLib::Disconnect(int32_t h) { return fns_ ? fns_->Disconnect(h) : kNotConnected; }
int32_t ActuatorLib::DestroyDevice(int32_t h) { return fns_ ? fns_->DestroyDevice(h) : kNotConnected; }
int32_t ActuatorLib::StartTcpSlaveEx(int32_t h, int32_t port, int32_t idleSeconds, int32_t maxClients,
                                     SlaveEventProc cb)
{
    // Without a library the -1 reaches AutoModeController::Report as a negative server result and
    // is shown as a failed link.
    return fns_ ? fns_->StartTcpSlaveEx(h, port, idleSeconds, maxClients, cb) : kNotConnected;
}
int32_t ActuatorLib::StopTcpSlave() { return fns_ ? fns_->StopTcpSlave() : kNotConnected; }
int32_t ActuatorLib::SendCommands(int32_t h, int32_t command, int32_t a, int32_t b, int32_t c)
{
    return fns_ ? fns_->SendCommands(h, command, a, b, c) : kNotConnected;
}
int32_t ActuatorLib::ResetCommand(int32_t h) { return fns_ ? fns_->ResetCommand(h) : kNotConnected; }
int32_t ActuatorLib::ResponseState(int32_t id, int32_t state)
{
    return fns_ ? fns_->ResponseState(id, state) : kNotConnected;
}
int32_t ActuatorLib::ReadDatas(int32_t h, uint16_t *words, int32_t count)
{
    // Without a library the buffer stays untouched, so check the result before using the words;
    // the other Read calls behave alike.
    return fns_ ? fns_->ReadDatas(h, words, count) : kNotConnected;
}
int32_t ActuatorLib::ReadVcc(int32_t h, uint16_t *millivolts)
{
    return fns_ ? fns_->ReadVcc(h, millivolts) : kNotConnected;
}
int32_t ActuatorLib::ReadWeight(int32_t h, int16_t *raw) { return fns_ ? fns_->ReadWeight(h, raw) : kNotConnected; }
int32_t ActuatorLib::ReadFaultCode(int32_t h, uint16_t *code)
{
    return fns_ ? fns_->ReadFaultCode(h, code) : kNotConnected;
}
int32_t ActuatorLib::ReadVersion(int32_t h, uint16_t *words, int32_t count)
{
    return fns_ ? fns_->ReadVersion(h, words, count) : kNotConnected;
}
int32_t ActuatorLib::WriteParams(int32_t h, int32_t startFreq, int32_t stopFreq, int32_t step, int32_t decay,
                                 int32_t ask)
{
    return fns_ ? fns_->WriteParams(h, startFreq, stopFreq, step, decay, ask) : kNotConnected;
}
double ActuatorLib::CalcValue(uint16_t raw, double c1, double c2, double c3, double c4, double c5)
{
    // A double result has no error code, so 0.0 from an absent library looks like a computed zero;
    // IsLoaded tells them apart.
    return fns_ ? fns_->CalcValue(raw, c1, c2, c3, c4, c5) : 0.0;
}
int32_t ActuatorLib::PolyNomialFit(const double *x, const double *y, double *c, int32_t degree, int32_t count)
{
    return fns_ ? fns_->PolyNomialFit(x, y, c, degree, count) : kNotConnected;
}

int32_t ActuatorLib::SetCommandHosts(const char *hosts, RefusedHostProc refused)
{
    // The slot needs its own test because it may be null in a loaded library.
    return fns_ && fns_->SetCommandHosts ? fns_->SetCommandHosts(hosts, refused) : kNotConnected;
}
