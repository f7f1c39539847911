#pragma once
// bench/actuator finds the simulator wrapper and the free-port helper through
// this folder, the latter under its older name; both live in tests/kit. Goes
// once the benchmark includes the kit's folder.
#include "../kit/FreePort.h"
#include "../kit/SimProcess.h"

inline int freeTcpPort() { return FreeTcpPort(); }
