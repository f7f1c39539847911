#pragma once
// `humitro --backup FILE [--with-results]` and `humitro --restore FILE
// [--yes]`: the stores of the executable's program folder to a backup file
// and back, without a window, for a nightly job or a fleet tool. A backup
// runs beside the program; a restore only while no program holds the
// folder's lock, and asks on the terminal unless --yes is given.

// Runs the whole command before any window exists; returns the exit code:
// 0 done, 1 refused or failed, 2 the command line is wrong.
int BackupCommand(int argc, char *argv[]);
