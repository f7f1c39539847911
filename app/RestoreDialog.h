#pragma once
// The preview of a restore: what the backup holds and which grains' curves it
// changes, before anything is written. Opened through the modal seam.
#include <QStringList>

class QWidget;

// True when the operator confirms the restore ("恢  复").
bool ConfirmRestoreDialog(QWidget *parent, const QStringList &lines);
