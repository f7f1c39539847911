// A stand-in for core/libActuator.so: the 17 functions with scripted results
// and a call log, so the program's use of the library can be checked without
// an instrument. Scripted through FakeSet, read through FakeCalls.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {
// Guards the script and the call log against calls from several threads. Result and Log take no
// lock themselves, so a function that already holds it can use both without locking itself out.
std::mutex g_lock;
// Scripted values by key. A key is a function's name or one derived from it, such as
// SendCommands5, Data0 or ConnectDeviceDelayMs. A missing key gives the fallback of the call,
// which is not the same as a key set to 0.
std::map<std::string, int> g_results;
// The calls in the order they came, each ended by ';'. A test can match a beginning, an end or one
// whole call, for example "ConnectDevice(7);Disconnect(7);".
std::string g_calls;

// Looks up with find instead of operator[], because operator[] would add the missing key with 0.
// PolyNomialFit asks whether a key is present, and such an entry would then look scripted.
int Result(const char *name, int fallback)
{
    auto it = g_results.find(name);
    return it == g_results.end() ? fallback : it->second;
}

// Ends the entry itself; the callers pass the bare call text without the ';'.
void Log(const std::string &call)
{
    g_calls += call;
    g_calls += ';';
}
} // namespace

// C linkage keeps the plain function names, so a lookup by name in the loaded library finds them.
// Default visibility exports them even when the build hides symbols.
#define FAKE_API extern "C" __attribute__((visibility("default")))

// Gives StartTcpSlaveEx its parameter list; the fake leaves the callback unnamed and never calls
// it.
typedef void (*SlaveEventProc)(void *record, int32_t extra);

FAKE_API void FakeSet(const char *name, int value)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_results[name] = value;
}

// Empties script and log together: from here on each lookup gives its fallback again and the log
// starts with the next call.
FAKE_API void FakeReset()
{
    std::lock_guard<std::mutex> g(g_lock);
    g_results.clear();
    g_calls.clear();
}

// Copies the call log into buf; returns its full length.
FAKE_API int FakeCalls(char *buf, int size)
{
    // The text is cut to size - 1 characters and terminated, so a returned length of size or more
    // tells the caller that its buffer was too small.
    std::lock_guard<std::mutex> g(g_lock);
    std::snprintf(buf, size, "%s", g_calls.c_str());
    return static_cast<int>(g_calls.size());
}

FAKE_API int32_t CreateWrDevice(const char *port, int32_t baud, char parity, int32_t dataBits, int32_t stopBits)
{
    std::lock_guard<std::mutex> g(g_lock);
    char b[256];
    // A parity of 0 would put a terminator into the middle of the text and cut the logged call
    // there, so it is logged as the character '0'.
    std::snprintf(b, sizeof b, "CreateWrDevice(%s,%d,%c,%d,%d)", port, baud, parity ? parity : '0', dataBits, stopBits);
    Log(b);
    // The default 7 is the handle that later entries show, as in ConnectDevice(7).
    return Result("CreateWrDevice", 7);
}

// <name>DelayMs makes the call take its time (outside the lock, like SendCommands).
#define FAKE_HANDLE_FN(name, fallback)                                                                                 \
    FAKE_API int32_t name(int32_t h)                                                                                   \
    {                                                                                                                  \
        int delayMs;                                                                                                   \
        int32_t result;                                                                                                \
        {                                                                                                              \
            std::lock_guard<std::mutex> g(g_lock);                                                                     \
            Log(std::string(#name "(") + std::to_string(h) + ")");                                                     \
            delayMs = Result(#name "DelayMs", 0);                                                                      \
            result = Result(#name, fallback);                                                                          \
        }                                                                                                              \
        if (delayMs > 0)                                                                                               \
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));                                           \
        return result;                                                                                                 \
    }

// Four functions that take just the handle and give 0 unless scripted; ConnectDevice set to 5
// makes the first return 5, and ConnectDeviceDelayMs set to 200 makes it sleep for 200 ms first.
FAKE_HANDLE_FN(ConnectDevice, 0)
FAKE_HANDLE_FN(Disconnect, 0)
FAKE_HANDLE_FN(DestroyDevice, 0)
FAKE_HANDLE_FN(ResetCommand, 0)

FAKE_API int32_t StartTcpSlaveEx(int32_t h, int32_t port, int32_t idle, int32_t clients, SlaveEventProc)
{
    std::lock_guard<std::mutex> g(g_lock);
    Log("StartTcpSlaveEx(" + std::to_string(h) + "," + std::to_string(port) + "," + std::to_string(idle) + "," +
        std::to_string(clients) + ")");
    return Result("StartTcpSlaveEx", 0);
}

FAKE_API int32_t StopTcpSlave()
{
    std::lock_guard<std::mutex> g(g_lock);
    Log("StopTcpSlave()");
    return 0;
}

FAKE_API int32_t SendCommands(int32_t h, int32_t command, int32_t a, int32_t b, int32_t c)
{
    // Both values are read under the lock and used after it is released. Sleeping with the lock
    // held would stop the other locked calls, and the test could not read the log during the
    // delay.
    int delayMs;
    int32_t result;
    {
        std::lock_guard<std::mutex> g(g_lock);
        Log("SendCommands(" + std::to_string(h) + "," + std::to_string(command) + "," + std::to_string(a) + "," +
            std::to_string(b) + "," + std::to_string(c) + ")");
        delayMs = Result("SendCommandsDelayMs", 0);
        // The key with the command number goes before the general one, and that before 0. With
        // SendCommands at 1 and SendCommands5 at 3, command 5 returns 3 and command 6 returns 1.
        result = Result(("SendCommands" + std::to_string(command)).c_str(), Result("SendCommands", 0));
    }
    // An instrument that takes its time: workers can be caught while running.
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    return result;
}

FAKE_API int32_t ResponseState(int32_t h, int32_t state)
{
    std::lock_guard<std::mutex> g(g_lock);
    Log("ResponseState(" + std::to_string(h) + "," + std::to_string(state) + ")");
    return 0;
}

FAKE_API int32_t ReadDatas(int32_t, uint16_t *words, int32_t count)
{
    std::lock_guard<std::mutex> g(g_lock);
    Log("ReadDatas()");
    // Data0..Data3 script the words one by one; ReadDatas all of them.
    for (int i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>(Result(("Data" + std::to_string(i)).c_str(), Result("ReadDatas", 0)));
    // Reports as many words as were asked for; the keys script the words' values, not this count.
    return count;
}

#ifndef FAKE_OMIT_READVCC
// A build with FAKE_OMIT_READVCC exports no such function, which gives the tests a library that
// lacks it.
FAKE_API int32_t ReadVcc(int32_t, uint16_t *mv)
{
    std::lock_guard<std::mutex> g(g_lock);
    Log("ReadVcc()");
    *mv = static_cast<uint16_t>(Result("Vcc", 0));
    return 0;
}
#endif

FAKE_API int32_t ReadWeight(int32_t, int16_t *raw)
{
    *raw = static_cast<int16_t>(Result("Weight", 0));
    return 0;
}

FAKE_API int32_t ReadFaultCode(int32_t, uint16_t *code)
{
    std::lock_guard<std::mutex> g(g_lock);
    Log("ReadFaultCode()");
    *code = static_cast<uint16_t>(Result("Fault", 0));
    return 0;
}

// Version0, Version1 script the words (else 1, 2); ReadVersion the result.
FAKE_API int32_t ReadVersion(int32_t, uint16_t *words, int32_t count)
{
    std::lock_guard<std::mutex> g(g_lock);
    Log("ReadVersion()");
    for (int i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>(Result(("Version" + std::to_string(i)).c_str(), i + 1));
    // The words above are filled in even when a failing result is scripted here.
    return Result("ReadVersion", count);
}

FAKE_API int32_t WriteParams(int32_t h, int32_t start, int32_t stop, int32_t step, int32_t decay, int32_t ask)
{
    std::lock_guard<std::mutex> g(g_lock);
    Log("WriteParams(" + std::to_string(h) + "," + std::to_string(start) + "," + std::to_string(stop) + "," +
        std::to_string(step) + "," + std::to_string(decay) + "," + std::to_string(ask) + ")");
    return Result("WriteParams", 0);
}

// A real calculation, neither scripted nor logged: c1 is the constant term and c5 belongs to the
// fourth power. With raw 2 and five coefficients of 1 it gives 1 + 2 + 4 + 8 + 16 = 31.
FAKE_API double CalcValue(uint16_t raw, double c1, double c2, double c3, double c4, double c5)
{
    const double x = raw;
    return c1 + c2 * x + c3 * x * x + c4 * x * x * x + c5 * x * x * x * x;
}

// Fit0..Fit4 script the outputs as whole numbers of 10^-FitScale (FitScale
// set); otherwise only the first output is 1. FitResult is what the call
// returns (0 unless set). The points go to the call log.
FAKE_API int32_t PolyNomialFit(const double *x, const double *y, double *c, int32_t degree, int32_t count)
{
    std::lock_guard<std::mutex> g(g_lock);
    std::string call = "PolyNomialFit(";
    char b[64];
    // One loop over both arrays: indexes below count take x, the others y, with '|' at the change.
    // Points (1,3) and (2,4) give "1,2|3,4", and the degree and count follow after another '|'.
    for (int i = 0; i < 2 * count; ++i) {
        std::snprintf(b, sizeof b, "%s%g", i == 0 ? "" : i == count ? "|" : ",", i < count ? x[i] : y[i - count]);
        call += b;
    }
    Log(call + "|" + std::to_string(degree) + "," + std::to_string(count) + ")");
    // The presence of the key decides, so a FitScale of 0 still counts as scripted. Without it the
    // other outputs keep what the caller had in them.
    if (g_results.count("FitScale") == 0) {
        c[0] = 1;
        return Result("FitResult", 0);
    }
    // With FitScale 3 and Fit1 250, c[1] becomes 250 / 1000 = 0.25. An output without its own Fit
    // key is left as the caller passed it.
    const double scale = std::pow(10.0, Result("FitScale", 0));
    for (int i = 0; i < 5; ++i) {
        const std::string name = "Fit" + std::to_string(i);
        if (g_results.count(name))
            c[i] = Result(name.c_str(), 0) / scale;
    }
    return Result("FitResult", 0);
}
