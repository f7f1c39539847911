#pragma once
// What one run of the program learns at start-up about where and on what it
// runs. Program owns the one instance; whoever needs a member is handed the
// context by reference (or, below the program, the member as a parameter).
#include <QString>

struct RunContext {
    // The folder of the run's files (config/, data/, log/), ending with '/'.
    QString programDir;
    // Where core/libActuator.so lies when it is not programDir (an installed
    // program keeps its writable folder apart); empty: programDir.
    QString libraryDir;
    int screenType = 0; // 0..3, DetectScreenType
    // The program file's version; empty when it has none.
    QString fileVersion;
};
