#pragma once
// Small utilities several parts share.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

// Splits at sep: "A-" gives A; "-A" gives "", A; "" gives nothing.
void SplitText(const QString &text, QChar sep, QStringList &list);
// The piece at index; throws AppError when there is no such piece.
QString TextPiece(const QString &text, QChar sep, int index);

// Start-with-the-system entry: an XDG autostart file
// ~/.config/autostart/<name>.desktop whose Exec is the quoted program path.
// Throws AppError when it cannot be written.
void SetAutoRun(bool enabled, const QString &name);
// What the entry starts: the running executable unless set here (an installed
// program starts through the launcher that restarts it after a crash).
void SetAutoRunProgram(const QString &path);
// Where SetAutoRun puts the entry: $XDG_CONFIG_HOME (else ~/.config)/autostart/<name>.desktop.
QString AutoRunEntryPath(const QString &name);
// The Exec value of the entry: the program path in double quotes, escaped as
// desktop entries require.
QString AutoRunExecValue(const QString &programPath);

// The program's version strings come from the build; FileVersion is the
// project version. key: "ProductName", "FileVersion", ...
void LoadVersionInfo(const QString &programPath);
QString VersionString(const QString &key);

// The machine's serial devices as names the instrument library accepts
// (/dev/ttyS0 -> "ttyS0"), sorted case-insensitively. Leaves target unchanged
// when none can be listed.
void ListSerialPorts(QStringList &target);
// The sort ListSerialPorts applies: case-insensitive text order.
QStringList SortedPortNames(QStringList names);

QString BoolToText(bool b);
inline bool IsNonZero(int32_t v) { return v != 0; }
// Milliseconds since 1970 of the local clock reading minus 8 hours.
int64_t NowEpochMs();
// The same for a given local date and time (tests).
int64_t EpochMsAt(const QDateTime &local);
