#pragma once
// What the commands without a window share: messages on stderr, the program
// folder of the executable, and a line read from the terminal.
#include "InstallLayout.h"

#include <QString>
#include <optional>
#include <string>

// One line on stderr.
void Say(const QString &text);
// The folders of the executable that runs (QCoreApplication must exist).
InstallLayout CommandLayout();
// One line typed on the terminal on stdin after prompt (on stderr); none at
// end of input. hidden: without echo, the terminal's settings put back
// whatever happens, also when the command is interrupted. Lines longer than
// maxLength are cut to maxLength + 1 characters, so the caller sees that.
std::optional<std::string> ReadTerminalLine(const QString &prompt, bool hidden, size_t maxLength = 256);
