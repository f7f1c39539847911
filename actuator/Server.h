#pragma once
// The sampling-system server: Modbus TCP on its own framing (so every request
// is checked against the register map before it touches anything), plus an
// executor thread that runs the commands on the instrument and calls the
// program back once per event.
#include "Actuator.h"

#include <cstdint>

namespace actuator {

// Registers of the sampling-system map.
namespace preg {
constexpr int Event = 0, Grain = 1, Result = 3, Raw = 4, Temperature = 5, Humidity = 6, Weight = 7, Fault = 9;
constexpr int Command = 10, Argument = 11, Sequence = 12, DoneSeq = 13, Status = 14, Alive = 15, Time = 16;
constexpr int Count = 17;
} // namespace preg

// Values of the status register.
enum Status : uint16_t { Idle = 0, Running = 1, Succeeded = 2, Failed = 3, Rejected = 4 };

int32_t startServer(int32_t h, int32_t port, int32_t idleSeconds, int32_t maxClients, SlaveEventProc cb);
int32_t stopServer();
int32_t setCommandHosts(const char *hosts, RefusedHostProc refused);

} // namespace actuator
