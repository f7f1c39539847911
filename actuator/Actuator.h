#pragma once
// C interface of core/libActuator.so. The program loads it with dlopen; the
// tests and tools link it directly. All integers are signed 32-bit unless the
// type says otherwise. Failure codes, the same for every call:
//   -1 port not open / not connected, -2 no answer within the time-out,
//   -3 the instrument refused (Modbus exception or failed command),
//   -4 bad handle or argument.
#include <stdint.h>

#if defined(ACTUATOR_BUILDING)
#define ACTUATOR_API __attribute__((visibility("default")))
#else
#define ACTUATOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// record: 10 x uint16 (event, grain, 0, raw in / result out, raw, temperature,
// humidity, weight, 0, fault); extra is always 0.
typedef void (*SlaveEventProc)(void *record, int32_t extra);

ACTUATOR_API int32_t CreateWrDevice(const char *port, int32_t baud, char parity, int32_t dataBits, int32_t stopBits);
ACTUATOR_API int32_t ConnectDevice(int32_t h);
ACTUATOR_API int32_t Disconnect(int32_t h);
ACTUATOR_API int32_t DestroyDevice(int32_t h);
ACTUATOR_API int32_t StartTcpSlaveEx(int32_t h, int32_t port, int32_t idleSeconds, int32_t maxClients,
                                     SlaveEventProc cb);
ACTUATOR_API int32_t StopTcpSlave(void);
ACTUATOR_API int32_t SendCommands(int32_t h, int32_t command, int32_t a, int32_t b, int32_t c);
ACTUATOR_API int32_t ResetCommand(int32_t h);
ACTUATOR_API int32_t ResponseState(int32_t id, int32_t state);
ACTUATOR_API int32_t ReadDatas(int32_t h, uint16_t *words, int32_t count);
ACTUATOR_API int32_t ReadVcc(int32_t h, uint16_t *millivolts);
ACTUATOR_API int32_t ReadWeight(int32_t h, int16_t *raw);
ACTUATOR_API int32_t ReadFaultCode(int32_t h, uint16_t *code);
ACTUATOR_API int32_t ReadVersion(int32_t h, uint16_t *words, int32_t count);
ACTUATOR_API int32_t WriteParams(int32_t h, int32_t startFreq, int32_t stopFreq, int32_t step, int32_t decay,
                                 int32_t ask);
ACTUATOR_API double CalcValue(uint16_t raw, double c1, double c2, double c3, double c4, double c5);
ACTUATOR_API int32_t PolyNomialFit(const double *x, const double *y, double *c, int32_t degree, int32_t count);

// Called once for each address whose write was refused (after each
// SetCommandHosts), on the server's network thread, with the dotted address.
typedef void (*RefusedHostProc)(const char *address);
// The sampling-system addresses allowed to write through the server: IPv4
// addresses in dotted form separated by commas or white space; NULL or empty
// allows any host. A write (any writing function code) from another host
// answers exception 01 and changes nothing; reads stay open to every host.
// At most 64 addresses. 0 ok; -4 for text that is no such list, and then
// every write is refused until a list is applied. Holds for the server
// running now and for later starts. While a list is in force, a host off it
// never takes a listed host's connection slot, and one address holds at most
// half the slots.
ACTUATOR_API int32_t SetCommandHosts(const char *hosts, RefusedHostProc refused);

#ifdef __cplusplus
}
#endif
