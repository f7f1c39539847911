// bench/actuator lists this file among its sources. The simulator wrapper is
// header-only in tests/kit, so nothing is left to compile here; goes together
// with SimProcess.h of this folder.
#include "SimProcess.h"
