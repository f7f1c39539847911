#pragma once
// bench/auto and bench/workflows find the simulator wrapper through this
// folder; it lives in tests/kit. Goes once they include the kit's folder.
#include "../kit/SimProcess.h"
