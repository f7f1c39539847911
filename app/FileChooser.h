#pragma once
// The file and folder dialogs of the pages: one look for a finger on both
// panel sizes, through the modal seam.
#include <QString>

#include <optional>

class QWidget;

struct FileChoice {
    QString title;
    QString objectName; // the dialog's, for tests
    bool folder = false;
    QString filter; // e.g. "备份文件 (*.tar)"; files only
    QString start;  // empty: the dialog's own
};

// Removable media are mounted under /media: the dialogs that carry files to
// another panel start there when it exists; empty text otherwise.
QString RemovableMediaFolder();

// Qt's own (not the desktop's) dialog with large type and rows, inside the
// parent window. A path is typed in letters: the pinyin input method stays
// off its fields, so the on-screen keyboard's letters arrive as typed. The
// chosen path, or none when cancelled (or the parent went away meanwhile).
std::optional<QString> ChooseFileOrFolder(QWidget *parent, const FileChoice &choice);
