/*
 * Sends a refusal to the status line it names, or to a warning box when it names none.
 */
#include "ManualShell.h"

void ReportRefusal(ManualShell &shell, const Refusal &refusal)
{
    if (refusal.line)
        shell.SetStatusLine(*refusal.line, refusal.text);
    else
        shell.WarningBox(refusal.text);
}
