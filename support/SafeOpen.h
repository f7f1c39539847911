#pragma once
// Opening files in a folder that other accounts of the group may write: a
// link planted where one of the program's files belongs must not carry a
// write (or a permission change) onto the file it points at. Every path here
// is opened without following a link in its last component, and only a
// regular file is accepted.
#include <QByteArray>
#include <QString>

enum class OpenFor {
    Append,    // an existing file, written at its end
    Read,      // an existing file, read only
    CreateNew, // a new file; fails when the name is taken (a link included)
};

// The descriptor (close-on-exec; new files 0660 less the umask), or -1 with
// errno set and, when error is given, a text naming the path. A link (errno
// ELOOP, or EEXIST for CreateNew) or a file that is not regular (EINVAL) is
// refused with NotRegularText.
int OpenRegular(const QString &path, OpenFor mode, QString *error = nullptr);

// Whether path is a symbolic link itself (not followed).
bool IsLink(const QString &path);

// Writes all bytes, retrying short writes and EINTR; false with errno set.
bool WriteAllBytes(int fd, const char *data, qsizetype size);

// Writes bytes to a new file at path ("name.ext"), or "name-2.ext",
// "name-3.ext", ... when the name is taken: never over an earlier file and
// never through a link planted under the name. True with written set to the
// path used; false with error naming the path and the cause.
bool WriteNumberedNewFile(const QString &path, const QByteArray &bytes, QString *written, QString *error);

// A panel's name as the first part of a file name it writes: control
// characters dropped, '/' and '\' as '_', no leading '.', at most 64
// characters; "未命名" when nothing is left.
QString PanelFileNamePart(const QString &panel);

// The text the refusal of a link or a special file reads, with the path.
QString NotRegularText(const QString &path);

// Brings a file or folder the current user owns to the modes of the group's
// shared folder (files 0660, folders 2770 where the set-group-id bit was set,
// 0770 otherwise), without following a link: a link, anything not a regular
// file or folder, and anything owned by another account are left alone.
// Returns false only when a change was due and failed.
bool RestrictToGroup(const QString &path);
