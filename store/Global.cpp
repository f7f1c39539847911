/*
 * Defines the program-wide records and puts them back to their defaults. Assigning a fresh record
 * also resets fields added later; a new loose variable needs its own line.
 */
#include "Global.h"

TConfigRec ConfigRec;
TPlcRec PlcRec;
TWrRec WrRec;
TSampleRec SampleRec;
TWeightRec WeightRec;
bool AutoRun = false;
int32_t Time1 = 0;
int32_t Time2 = 0;
TGrainRec currentGrain;

void ResetSettingsRecords()
{
    ConfigRec = TConfigRec{};
    PlcRec = TPlcRec{};
    WrRec = TWrRec{};
    SampleRec = TSampleRec{};
    WeightRec = TWeightRec{};
    AutoRun = false;
    Time1 = 0;
    Time2 = 0;
    // The coefficients and intercept return to "0", not to empty text.
    currentGrain = TGrainRec{};
}
