#pragma once
// What every manual workflow may show beyond its own page: the four status
// lines (a refusal can name another page's line), the modal boxes and the
// device status of the six pages. The window implements it once.
#include "BusyTable.h"

#include <QString>

enum class BoxIcon { Information, Error };

class ManualShell {
public:
    virtual ~ManualShell() = default;
    virtual void SetStatusLine(StatusLine line, const QString &text) = 0;
    virtual void WarningBox(const QString &text) = 0; // "警告对话框"
    virtual void ErrorBox(const QString &text) = 0;   // "错误对话框"
    // A modal box with a caption of its own ("保存对话框", "对话框").
    virtual void TitledBox(BoxIcon icon, const QString &title, const QString &text) = 0;
    virtual void FaultStatus(int code) = 0; // the six device-status labels
    // The automatic page's sampling-system line: why the command-host list is
    // not in force and what the server does instead (empty: it is in force).
    virtual void CommandHostsFault(const QString &text) = 0;
};

// Shows a refusal of the busy table where it belongs.
void ReportRefusal(ManualShell &shell, const Refusal &refusal);
