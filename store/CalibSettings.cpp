/*
 * Defines the one shared CalibRec, which starts with its default tolerances.
 */
#include "CalibSettings.h"

TCalibRec CalibRec;
