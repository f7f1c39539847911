#include "ManualShell.h"

void ReportRefusal(ManualShell &shell, const Refusal &refusal)
{
    switch (refusal.target) {
    case RefusalTarget::WarningBox:
        shell.WarningBox(refusal.text);
        break;
    case RefusalTarget::VerifyLine:
        shell.SetStatusLine(StatusLine::Verify, refusal.text);
        break;
    case RefusalTarget::InterLine:
        shell.SetStatusLine(StatusLine::Inter, refusal.text);
        break;
    case RefusalTarget::MaintainLine:
        shell.SetStatusLine(StatusLine::Maintain, refusal.text);
        break;
    }
}
