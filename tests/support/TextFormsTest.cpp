/*
 * Checks how numbers and messages become text and how text becomes numbers and bytes again. Tables
 * of input and expected text cover the general and fixed number forms, and the message formatter
 * is checked for using the same two forms for its arguments. Further tests cover truncation, the
 * Chinese code page in both directions, the line end and the strict parsing of stored numbers. The
 * functions are called directly with nothing set up, so the tests can run in any order.
 */
#include "TextForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct GeneralCase {
    double value;
    const char *text;
};

TEST(TextForms, GeneralNumberForm)
{
    // The value is rounded to 15 significant digits first and the notation is chosen from the
    // result: fixed from 0.00001 up to below 1E15, scientific outside that. Trailing zeros, a plus
    // sign in the exponent and the sign of zero are dropped.
    const GeneralCase cases[] = {
        {0.52, "0.52"},
        {1040, "1040"},
        {0.0000012, "1.2E-6"},
        {10500, "10500"},
        {10500.5, "10500.5"},
        {0, "0"},
        {-0.0, "0"},
        {0.000002, "2E-6"},
        {1e20, "1E20"},
        {0.00001, "0.00001"},
        {0.0000099, "9.9E-6"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {-2.5, "-2.5"},
        {-0.0000012, "-1.2E-6"},
        {1.5e-300, "1.5E-300"},
        {100, "100"},
        {0.01, "0.01"},
        {999999999999999.9, "1E15"}, // rounds to 16 digits: scientific
        {123456789012345678.0, "1.23456789012346E17"},
        {0.000009999, "9.999E-6"},
        {0.0000099999999999999999, "0.00001"}, // rounds up into fixed notation
        {-1e15, "-1E15"},
        // exact ties at the 15th digit go away from zero, as in the fixed formats
        {123456789012344.5, "123456789012345"},
        {-123456789012344.5, "-123456789012345"},
        {1234567890123445.0, "1.23456789012345E15"},
        {5e-324, "4.94065645841247E-324"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatGeneral(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(TextForms, FixedFormatRoundsHalfAwayFromZero)
{
    // Ties are judged on the stored binary value: 0.125 is exact and goes up to 0.13, while 1.005
    // is stored slightly lower and gives 1.00. A negative value that rounds to zero loses its
    // sign.
    const struct {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {12.8456, 2, "12.85"},
        {25.3, 2, "25.30"},
        {60.5, 2, "60.50"},
        {0.125, 2, "0.13"}, // an exact tie
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {1.005, 2, "1.00"}, // binary value lies below the tie
        {-0.001, 2, "0.00"},
        {9.999, 2, "10.00"},
        {-9.999, 2, "-10.00"},
        {12.3456, 4, "12.3456"},
        {0.5, 6, "0.500000"},
        {1234.5678, 1, "1234.6"},
        {1e20, 2, "100000000000000000000.00"},
        {0.0005, 3, "0.001"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value << " " << c.decimals;
}

TEST(TextForms, TruncationGoesTowardZero)
{
    // Cuts where FormatFixed would round: 12.8456 gives 12.84 here and 12.85 there. A bare cut of
    // the scaled value would turn 0.29 into 0.28, so the product's binary error has to be allowed
    // for.
    EXPECT_DOUBLE_EQ(TruncDecimals(12.8456, 2), 12.84);
    EXPECT_DOUBLE_EQ(TruncDecimals(-12.8456, 2), -12.84);
    EXPECT_DOUBLE_EQ(TruncDecimals(1.999, 2), 1.99);
    EXPECT_DOUBLE_EQ(TruncDecimals(12.84, 2), 12.84);
    // 0.29 * 100 is 28.999999999999996 in binary
    EXPECT_DOUBLE_EQ(TruncDecimals(0.29, 2), 0.29);
    EXPECT_DOUBLE_EQ(TruncDecimals(5, 2), 5);
    EXPECT_DOUBLE_EQ(TruncDecimals(0.123456789, 6), 0.123456);
}

TEST(TextForms, MessageFormats)
{
    EXPECT_EQ(
        FormatText(QStringLiteral("粮种代码: %d, 粮种名称: %s, 含水率: %.2f"), {4, QStringLiteral("小麦"), 12.8456}),
        QStringLiteral("粮种代码: 4, 粮种名称: 小麦, 含水率: 12.85"));
    // Without a precision %f gives two decimals.
    EXPECT_EQ(FormatText(QStringLiteral("%f"), {1.234}), QStringLiteral("1.23"));
    EXPECT_EQ(FormatText(QStringLiteral("%.1f|%.3f|%.4f|%.6f"), {1.25, 2.0, 0.00005, 1.0 / 3}),
              QStringLiteral("1.3|2.000|0.0001|0.333333"));
    EXPECT_EQ(FormatText(QStringLiteral("100%%"), {}), QStringLiteral("100%"));
    // A placeholder with no argument left stays in the text as written.
    EXPECT_EQ(FormatText(QStringLiteral("%d and %s"), {-5}), QStringLiteral("-5 and %s"));
    // A number given to %s takes the general form.
    EXPECT_EQ(FormatText(QStringLiteral("[%s]"), {0.52}), QStringLiteral("[0.52]"));
    // An unknown placeholder stays and uses up no argument, so the text goes to %s. Inserted text
    // is not scanned again, which keeps its own %d intact.
    EXPECT_EQ(FormatText(QStringLiteral("%x %s"), {QStringLiteral("a%db")}), QStringLiteral("%x a%db"));
    EXPECT_EQ(FormatText(QStringLiteral("end %"), {1}), QStringLiteral("end %"));
}

TEST(TextForms, GbkBytes)
{
    EXPECT_EQ(ToGbk(QStringLiteral("中文")), QByteArray("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(ToGbk(QStringLiteral("日志,ABC")), QByteArray("\xC8\xD5\xD6\xBE,ABC"));
    EXPECT_EQ(ToGbk(QStringLiteral("€")), QByteArray("\x80")); // code page 936, not plain GBK
    // The emoji takes two UTF-16 units but must give a single question mark.
    EXPECT_EQ(ToGbk(QStringLiteral("a😀b")), QByteArray("a?b"));
    EXPECT_EQ(ToGbk(QString()), QByteArray());
    EXPECT_EQ(FromGbk(QByteArray("\xD6\xD0\xCE\xC4-x")), QStringLiteral("中文-x"));
    // A byte that starts no valid character becomes the Unicode replacement character.
    EXPECT_EQ(FromGbk(QByteArray("a\xFF")), QStringLiteral("a\uFFFD"));
    const QString mixed = QStringLiteral("序号,样本信息,含水率,温度,湿度,日期");
    EXPECT_EQ(FromGbk(ToGbk(mixed)), mixed);
}

TEST(TextForms, LineEnd) { EXPECT_EQ(QByteArray(kCrLf), QByteArray("\r\n")); }

TEST(TextForms, ParsingStoredNumbers)
{
    const struct {
        const char *text;
        bool ok;
        double value;
    } reals[] = {
        {"0.52", true, 0.52}, {" 1040 ", true, 1040}, {"abc", false, 0},    {"", false, 0},    {"1e3", true, 1000},
        {"2E-6", true, 2e-6}, {"1,5", false, 0},      {"-2.5", true, -2.5}, {"+3", true, 3},   {".", false, 0},
        {"5.", true, 5},      {".5", true, 0.5},      {"nan", false, 0},    {"inf", false, 0}, {"1e999", false, 0},
        {"0x10", false, 0},   {"1 2", false, 0},      {"1e", false, 0},
    };
    for (const auto &c : reals) {
        // No row expects -77, so a parser that reports success without storing a value is caught.
        double v = -77;
        EXPECT_EQ(ParseDouble(QString::fromLatin1(c.text), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    const struct {
        const char *text;
        bool ok;
        int value;
    } ints[] = {
        {"50", true, 50},
        {" 8 ", true, 8},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, std::numeric_limits<int>::min()},
        {"1.5", false, 0},
        {"", false, 0},
        {"12a", false, 0},
        {"+7", true, 7},
        {"1e3", false, 0},
    };
    for (const auto &c : ints) {
        int v = -77;
        EXPECT_EQ(ParseInt32(QString::fromLatin1(c.text), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace
