#pragma once
// `humitro --set-password`: the administrator's way to set the manual-mode
// password, and the only way back in when manager.db is missing or damaged.
// The password is read twice from the terminal without echo, never taken
// from the command line or the environment, where other accounts or the
// shell's history could see it.

// Runs the whole command before any window exists; returns the exit code.
int SetPasswordCommand(int argc, char *argv[]);
