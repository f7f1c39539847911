/*
 * Turns numbers into text and back, fills message templates and converts between Unicode and GBK
 * bytes. The two number formatters take the exact decimal digits of the absolute value and round
 * them as a string, so a carry is plain digit work and the sign is added last. FormatText hands
 * reals to these formatters. The GBK functions return pure ASCII directly and otherwise use an
 * iconv converter that each thread keeps between calls. The parsers check the shape of the text
 * first and leave the value to std::from_chars.
 */
#include "TextForms.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

QString NonFinite(double v)
{
    // NaN has to be tested first: v < 0 is false for it, so it would otherwise come out as INF.
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

} // namespace

QString FormatGeneral(double v)
{
    if (!std::isfinite(v))
        return NonFinite(v);
    // Also true for negative zero, which would otherwise reach the sign step below and print as
    // "-0".
    if (v == 0)
        return QStringLiteral("0");

    // The exact decimal value (the C library prints every digit of the binary
    // value), rounded by hand to 15 significant digits half away from zero, the
    // same rule as the fixed formats; printf's own rounding breaks exact ties
    // to even (123456789012344.5 -> ...344).
    char buf[1100];
    // A double has at most 767 significant decimal digits, so 800 decimals lose nothing; the
    // output is a little over 800 characters and fits the buffer. The sign is left out here and
    // taken from v later.
    std::snprintf(buf, sizeof buf, "%.800e", std::fabs(v));
    const char *p = buf;
    std::string all(1, *p++);
    if (*p == '.')
        ++p;
    while (*p >= '0' && *p <= '9')
        all += *p++;
    if (*p == 'e' || *p == 'E')
        ++p;
    int exponent = std::atoi(p);
    const bool negative = std::signbit(v);
    // all holds the digits without the point, so all[15] is the first one dropped and alone
    // decides the rounding: for 123456789012344.5 it is '5', and the kept digits end in 345.
    std::string digits = all.substr(0, 15);
    if (all.size() > 15 && all[15] >= '5') {
        int i = static_cast<int>(digits.size()) - 1;
        // The carry turns trailing nines into zeros and raises the first other digit.
        for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i)
            digits[static_cast<size_t>(i)] = '0';
        if (i >= 0) {
            ++digits[static_cast<size_t>(i)];
        } else {
            // All 15 digits were nines and are now zeros. A leading 1 with one zero dropped keeps
            // the length at 15, and the exponent grows by one.
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    // At least one digit stays, because both output forms below need a leading digit.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out;
    if (negative)
        out += '-';
    // The decision is taken on the rounded value: 9.999999999999999e14 rounds to 1E15.
    if (exponent >= -5 && exponent <= 14) {
        if (exponent >= 0) {
            // Number of digits before the point. 1500 has digits "15" and exponent 3, so intLen is
            // 4 and two zeros are appended; 1.5 has intLen 1 and gets its point after the 1.
            const size_t intLen = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= intLen) {
                out += digits;
                out.append(intLen - digits.size(), '0');
            } else {
                out += digits.substr(0, intLen);
                out += '.';
                out += digits.substr(intLen);
            }
        } else {
            out += "0.";
            // The zeros between the point and the first significant digit: 0.00012 has digits "12"
            // and exponent -4, so three are written.
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString FormatFixed(double v, int decimals)
{
    if (!std::isfinite(v))
        return NonFinite(v);
    // The buffer size and the index into frac below rely on this range. A negative count acts as
    // 0, one above 30 as 30.
    decimals = std::clamp(decimals, 0, 30);
    // Round half away from zero on the exact value: print far more digits than
    // needed (the C library prints the exact binary value) and round by hand,
    // since printf itself breaks exact ties to even (0.125 -> "0.12").
    std::vector<char> buf(400 + static_cast<size_t>(decimals) + 40);
    // The largest double has 309 integer digits; with the point, decimals + 25 digits and the
    // closing null it stays within the buffer.
    std::snprintf(buf.data(), buf.size(), "%.*f", decimals + 25, std::fabs(v));
    std::string s(buf.data());
    const size_t point = s.find('.');
    std::string whole = s.substr(0, point);
    std::string frac = s.substr(point + 1);
    // The first dropped digit; it exists even for decimals = 0 because 25 extra ones were printed.
    // For 0.125 with two decimals it is '5', so kept goes from "012" to "013" and the result is
    // 0.13.
    const bool roundUp = frac[static_cast<size_t>(decimals)] >= '5';
    std::string kept = whole + frac.substr(0, static_cast<size_t>(decimals));
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[static_cast<size_t>(i)] == '9') {
                kept[static_cast<size_t>(i)] = '0';
            } else {
                ++kept[static_cast<size_t>(i)];
                break;
            }
        }
        // Every digit was a nine, so the number gains an integer digit: 9.996 with two decimals
        // goes from "999" to "000" to "1000", giving 10.00.
        if (i < 0)
            kept.insert(kept.begin(), '1');
    }
    // Counted from the end of kept, not taken from whole, since the carry may have added a digit
    // in front.
    const size_t intLen = kept.size() - static_cast<size_t>(decimals);
    std::string out;
    // A negative value that rounds to zero loses its sign: -0.004 with two decimals gives "0.00".
    const bool allZero = kept.find_first_not_of('0') == std::string::npos;
    if (v < 0 && !allZero)
        out += '-';
    out += kept.substr(0, intLen);
    if (decimals > 0) {
        out += '.';
        out += kept.substr(intLen);
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

double TruncScaled(double v, int decimals)
{
    if (!std::isfinite(v))
        return v;
    const double scaled = v * std::pow(10.0, decimals);
    const double nearest = std::nearbyint(scaled);
    // 0.29 * 100 is 28.999999999999996 in binary: a product within a few units
    // of the last place of a whole number is that number, not one below it.
    if (std::fabs(scaled - nearest) <= std::fabs(scaled) * 1e-15)
        return nearest;
    // Toward zero for both signs: -1.239 with two decimals scales to about -123.9 and gives -123.
    return std::trunc(scaled);
}

double TruncDecimals(double v, int decimals)
{
    if (!std::isfinite(v))
        return v;
    // Going through TruncScaled keeps its correction: 0.29 with two decimals becomes 29 / 100, not
    // 28 / 100.
    return TruncScaled(v, decimals) / std::pow(10.0, decimals);
}

QString FormatText(const QString &format, std::initializer_list<QVariant> args)
{
    QString out;
    out.reserve(format.size() + 16);
    auto next = args.begin();
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar d = format[i + 1];
        if (d == u'%') {
            // Writes one percent sign and takes no argument.
            out += u'%';
            ++i;
            continue;
        }
        // Recognise %d, %s, %f and %.Nf; anything else is copied as it is.
        qsizetype end = -1; // index of the conversion letter
        int decimals = 2;
        if (d == u'd' || d == u's' || d == u'f') {
            end = i + 1;
        } else if (d == u'.') {
            qsizetype j = i + 2;
            int value = 0;
            // The bound on j - i admits at most three digits, so value stays below 1000; with a
            // fourth digit the letter test below fails and the text is copied. FormatFixed limits
            // the count further.
            while (j < n && format[j].isDigit() && j - i < 5) {
                value = value * 10 + format[j].digitValue();
                ++j;
            }
            if (j > i + 2 && j < n && format[j] == u'f') {
                end = j;
                decimals = value;
            }
        }
        // Only the '%' is copied here. The characters after it pass through the loop as ordinary
        // text, so the directive appears unchanged and no argument is used up.
        if (end < 0 || next == args.end()) {
            out += c;
            continue;
        }
        const QVariant &arg = *next++;
        const QChar kind = format[end];
        if (kind == u'd') {
            out += QString::number(arg.toLongLong());
        } else if (kind == u's') {
            // Reals take the general form, so 2.0 given to %s reads "2".
            const int type = arg.typeId();
            if (type == QMetaType::Double || type == QMetaType::Float)
                out += FormatGeneral(arg.toDouble());
            else
                out += arg.toString();
        } else {
            out += FormatFixed(arg.toDouble(), decimals);
        }
        // The loop's own increment then steps past the conversion letter. Inserted text is never
        // scanned, so a '%' inside an argument stays plain text.
        i = end;
    }
    return out;
}

namespace {

// iconv descriptors are not shareable between threads: one pair per thread.
class Converter {
public:
    Converter(const char *to, const char *from)
        : cd_(iconv_open(to, from))
    {}
    ~Converter()
    {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    // The destructor closes the descriptor, so a copy would close it a second time.
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts in; a sequence that cannot be converted is replaced by
    // `replacement` and `skip(p, left)` input bytes are passed over.
    template <typename Skip>
    QByteArray run(const QByteArray &in, const char *replacement, Skip skip)
    {
        QByteArray out;
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return out;
        // The descriptor is reused from call to call; this puts it back into its initial state
        // before new input.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 2 + 16);
        char *src = const_cast<char *>(in.constData());
        size_t srcLeft = static_cast<size_t>(in.size());
        char *dst = out.data();
        size_t dstLeft = static_cast<size_t>(out.size());
        const size_t replLen = std::strlen(replacement);
        while (srcLeft > 0) {
            const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            if (r != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG || dstLeft < replLen + 8) {
                // Resizing may move the buffer, so dst is rebuilt from its offset. src and srcLeft
                // already stand behind the converted input, and after E2BIG the loop simply goes
                // on from there.
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2 + 16);
                dst = out.data() + used;
                dstLeft = static_cast<size_t>(out.size() - used);
                if (errno == E2BIG)
                    continue;
            }
            // EILSEQ or EINVAL (a sequence cut at the end)
            std::memcpy(dst, replacement, replLen);
            dst += replLen;
            dstLeft -= replLen;
            // Both skip functions in use return at least 1, which guarantees progress; the cap
            // keeps srcLeft from wrapping below zero.
            const size_t n = std::min(srcLeft, skip(src, srcLeft));
            src += n;
            srcLeft -= n;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(dst - out.data());
        return out;
    }

private:
    iconv_t cd_;
};

// Bytes to pass over for one character, so that it yields one replacement: the four bytes F0 9F 98
// 80 give a single '?'. With E6 41 the result is 1, because 41 is no continuation byte and must
// still be converted.
size_t Utf8SequenceLength(const char *p, size_t left)
{
    const auto b = static_cast<unsigned char>(*p);
    size_t n = 1;
    if (b >= 0xF0)
        n = 4;
    else if (b >= 0xE0)
        n = 3;
    else if (b >= 0xC0)
        n = 2;
    // a broken sequence: stop at the next byte that begins one
    size_t i = 1;
    while (i < n && i < left && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

bool IsAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

QByteArray ToGbk(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // ASCII bytes are the same in both encodings, so such text needs no converter.
    if (IsAscii(utf8))
        return utf8;
    thread_local Converter toGbk("CP936", "UTF-8");
    return toGbk.run(utf8, "?", Utf8SequenceLength);
}

QString FromGbk(const QByteArray &bytes)
{
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    thread_local Converter fromGbk("UTF-8", "CP936");
    // Only one byte is passed over, because the byte after a bad one may itself be ASCII or start
    // a valid pair. The replacement is U+FFFD in UTF-8.
    return QString::fromUtf8(fromGbk.run(bytes, "\xEF\xBF\xBD", [](const char *, size_t) { return size_t{1}; }));
}

namespace {

// Optional sign, digits with at most one point (at least one digit), optional
// exponent; no blanks inside. Returns the text without a leading '+'.
bool IsPlainNumber(const QByteArray &t, bool allowFraction)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && allowFraction && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Refuses an empty text, a lone sign and a lone point; "5." and ".5" both pass.
    if (digits == 0)
        return false;
    // Without allowFraction an exponent is left unread, so "1e3" fails the final length test and
    // is no integer.
    if (i < n && allowFraction && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

} // namespace

bool ParseDouble(const QString &text, double *out)
{
    QByteArray t = text.trimmed().toLatin1();
    // Checked before from_chars, which would also accept words such as "inf" and "nan".
    if (!IsPlainNumber(t, true))
        return false;
    // from_chars takes a leading '-' but not a '+'.
    if (t.startsWith('+'))
        t.remove(0, 1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(t.constData(), t.constData() + t.size(), v);
    // A value out of range, such as 1e999, is a failure too, and *out keeps its old value.
    if (ec != std::errc() || ptr != t.constData() + t.size() || !std::isfinite(v))
        return false;
    // A null out is allowed for callers that only want the check.
    if (out)
        *out = v;
    return true;
}

bool ParseInt32(const QString &text, int *out)
{
    QByteArray t = text.trimmed().toLatin1();
    if (!IsPlainNumber(t, false))
        return false;
    if (t.startsWith('+'))
        t.remove(0, 1);
    int v = 0;
    const auto [ptr, ec] = std::from_chars(t.constData(), t.constData() + t.size(), v);
    // Digits beyond the range of int fail here: 2147483647 is accepted, 2147483648 is not.
    if (ec != std::errc() || ptr != t.constData() + t.size())
        return false;
    if (out)
        *out = v;
    return true;
}
