#pragma once
// The program's one binding to the instrument library core/libActuator.so,
// loaded with dlopen. When the file or a symbol is missing every call fails
// as an unconnected instrument would (-1), so the program still runs.
#include <QString>
#include <cstdint>

extern "C" {
typedef void (*SlaveEventProc)(void *record, int32_t extra);
typedef void (*RefusedHostProc)(const char *address);
}

class ActuatorLib final {
public:
    ActuatorLib() = default;
    ~ActuatorLib();
    ActuatorLib(const ActuatorLib &) = delete;
    ActuatorLib &operator=(const ActuatorLib &) = delete;

    // Loads the library at path; false (and errorText()) when the file or any
    // of the 17 symbols is missing. A second Load replaces the first.
    bool Load(const QString &path);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    QString errorText() const { return error_; }

    int32_t CreateWrDevice(const char *port, int32_t baud, char parity, int32_t dataBits, int32_t stopBits);
    int32_t ConnectDevice(int32_t h);
    int32_t Disconnect(int32_t h);
    int32_t DestroyDevice(int32_t h);
    int32_t StartTcpSlaveEx(int32_t h, int32_t port, int32_t idleSeconds, int32_t maxClients, SlaveEventProc cb);
    int32_t StopTcpSlave();
    int32_t SendCommands(int32_t h, int32_t command, int32_t a, int32_t b, int32_t c);
    int32_t ResetCommand(int32_t h);
    int32_t ResponseState(int32_t id, int32_t state);
    int32_t ReadDatas(int32_t h, uint16_t *words, int32_t count);
    int32_t ReadVcc(int32_t h, uint16_t *millivolts);
    int32_t ReadWeight(int32_t h, int16_t *raw);
    int32_t ReadFaultCode(int32_t h, uint16_t *code);
    int32_t ReadVersion(int32_t h, uint16_t *words, int32_t count);
    int32_t WriteParams(int32_t h, int32_t startFreq, int32_t stopFreq, int32_t step, int32_t decay, int32_t ask);
    double CalcValue(uint16_t raw, double c1, double c2, double c3, double c4, double c5);
    int32_t PolyNomialFit(const double *x, const double *y, double *c, int32_t degree, int32_t count);
    // Optional in the library (a library without it still loads): -1 then.
    int32_t SetCommandHosts(const char *hosts, RefusedHostProc refused);

private:
    struct Fns;
    void *handle_ = nullptr;
    Fns *fns_ = nullptr;
    QString error_;
};

// The instrument handle: CreateWrDevice's result, 0 before the connect step;
// written once on the UI thread at start-up, read by every instrument call.
extern int32_t instrumentHandle;
