#pragma once
// The program's number and text conventions: the general number form, fixed
// formats, truncation, the small printf subset of message texts, GBK bytes and
// CR LF line ends of the files it writes.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <initializer_list>

// A real as text without an explicit format: at most 15 significant digits,
// no trailing zeros or point; fixed when |v| >= 0.00001 and the integer part has
// at most 15 digits, else scientific with a capital E ("1.2E-6", "1E20").
QString FormatGeneral(double v);

// v with exactly `decimals` decimals, rounded ("%.2f").
QString FormatFixed(double v, int decimals);

// trunc(v * 10^n) / 10^n, toward zero.
double TruncDecimals(double v, int decimals);
// trunc(v * 10^n) toward zero as a whole number (hundredths for n = 2), with
// the same care for products a few ulps below a whole number.
double TruncScaled(double v, int decimals);

// The printf subset used by message texts: %d (integer), %s (text unchanged),
// %.Nf (N decimals, rounded), bare %f (two decimals), %% (a percent sign).
// Arguments are taken in order; a missing argument leaves the directive as is.
QString FormatText(const QString &format, std::initializer_list<QVariant> args);

// UTF-8/Unicode text as GBK (code page 936) bytes, through iconv. Characters
// GBK cannot hold become '?'.
QByteArray ToGbk(const QString &text);
QString FromGbk(const QByteArray &bytes);

// The line end of every file the program writes.
inline constexpr char kCrLf[] = "\r\n";

// Parsing of stored texts (plain decimal with a point; blanks around allowed).
// Return false when the text is not a number; the caller applies its fallback.
bool ParseDouble(const QString &text, double *out);
bool ParseInt32(const QString &text, int *out);
