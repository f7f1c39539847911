/*
 * Checks how samples are stored: as rows in the data database, and as lines appended to one CSV
 * file per day, in GBK with CR LF. Each append works out the day's path from SampleRec, reads the
 * last sequence number from the file and writes the next line, so the file itself is the only
 * memory of the numbering. Most tests therefore write a file first, append one sample and compare
 * bytes. The fast search for the last number is also compared with a slow, plain reading of the
 * same rule.
 */
#include "SampleStore.h"
#include "AppError.h"
#include "StoreFixture.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <random>

namespace {

class Samples : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
        // Ends with a slash because CsvPath joins the file name directly onto it. The folder is
        // made here as appending a line does not create it.
        SampleRec.SampleDir = program_ + QStringLiteral("csv/");
        SampleRec.SamplePrefix = QStringLiteral("A");
        QDir(program_).mkpath(QStringLiteral("csv"));
    }
    QString CsvPath() const { return SampleRec.SampleDir + QStringLiteral("A20240305.csv"); }
    void WriteCsv(const QByteArray &bytes) const
    {
        QFile f(CsvPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray ReadCsv() const
    {
        QFile f(CsvPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The default values show the rounding to two decimals in the file: 12.8456 becomes 12.85 and
    // 25.3 becomes 25.30.
    void Append(const QString &info, double m = 12.8456, double t = 25.3, double h = 60.5) const
    {
        AppendSampleCsvAt(at_, info, m, t, h);
    }
    // One fixed moment for all lines, so the file name and the date column are known beforehand.
    QDateTime at_{QDate(2024, 3, 5), QTime(10, 0, 0), Qt::LocalTime};
};

// The line rule read line by line from the start, as the reference: skip the
// first line, every later non-empty line replaces the candidate trimmed; a
// line end between quotes does not end a line.
int ReferenceSequence(const QString &path)
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray all = f.readAll();
    // Lines end at CR LF, LF or CR.
    QList<QByteArray> lines;
    QByteArray current;
    bool any = false;
    // Flips at each quote character. A doubled quote inside a cell flips it twice and so leaves it
    // unchanged, which is why doubled quotes need no case of their own.
    bool quoted = false;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const char c = all[i];
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == '\r' || c == '\n')) {
            lines.append(current);
            current.clear();
            // CR LF is one line end; without this step it would add an empty line after each line.
            if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n')
                ++i;
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // A last line without a line end counts too; after a final line end nothing is pending, and no
    // empty line is added.
    if (any)
        lines.append(current);
    QByteArray candidate;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only a line with no bytes at all is skipped. One of blanks passes, is trimmed to nothing
        // and replaces the candidate, so "5,x" followed by a line of blanks gives 0.
        if (lines[i].isEmpty())
            continue;
        QByteArray t = lines[i];
        // The cast is needed where char is signed: bytes of Chinese text are above 0x7F, would
        // count as negative and be trimmed away as blanks.
        while (!t.isEmpty() && static_cast<unsigned char>(t.front()) <= ' ')
            t.remove(0, 1);
        while (!t.isEmpty() && static_cast<unsigned char>(t.back()) <= ' ')
            t.chop(1);
        candidate = t;
    }
    if (candidate.isEmpty())
        return 0;
    const qsizetype comma = candidate.indexOf(',');
    int n = 0;
    // The number is the text before the first comma, or the whole line if it has none. What does
    // not parse as a 32-bit number counts as 0, so the next sample gets 1.
    return ParseInt32(QString::fromLatin1(comma < 0 ? candidate : candidate.left(comma)), &n) ? n : 0;
}

// The name holds quotes, brackets and the start of an SQL comment. It must come back unchanged,
// which it would not if it were pasted into the statement.
TEST_F(Samples, RowIsStoredWithBoundValues)
{
    const QString info = QStringLiteral("样\"1\"[a];'--");
    InsertSample(1, 1, 100, 4, QStringLiteral("小麦"), info, 12.84, 25.1234567, 60.5);
    EXPECT_EQ(
        Query(Db("data"), "SELECT id, mod, is_auto, tim, cod, nam, info, mois, temp, water, typeof(mois) FROM data"),
        QStringList{QStringLiteral("1|1|1|100|4|小麦|") + info + QStringLiteral("|12.84|25.123457|60.5|real")});
}

// The local clock reading is counted as if it were UTC, so 00:01:40 on the first day gives 100 in
// any time zone. Milliseconds are rounded: 500 goes up to 101, 499 stays at 100.
TEST_F(Samples, LocalClockCountedAsUtc)
{
    EXPECT_EQ(LocalEpochSeconds(QDateTime(QDate(1970, 1, 1), QTime(0, 1, 40), Qt::LocalTime)), 100);
    EXPECT_EQ(LocalEpochSeconds(QDateTime(QDate(1970, 1, 1), QTime(0, 1, 40, 500), Qt::LocalTime)), 101);
    EXPECT_EQ(LocalEpochSeconds(QDateTime(QDate(1970, 1, 1), QTime(0, 1, 40, 499), Qt::LocalTime)), 100);
    EXPECT_EQ(LocalEpochSeconds(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0), Qt::LocalTime)), 1709632800);
}

TEST_F(Samples, FirstSampleOfTheDayCreatesTheFileWithItsHeader)
{
    EXPECT_EQ(SampleCsvPath(at_), CsvPath());
    Append(QStringLiteral("麦样"));
    QByteArray expected = ToGbk(QStringLiteral("序号,样本信息,含水率,温度,湿度,日期")) + "\r\n";
    expected += ToGbk(QStringLiteral("1,麦样,12.85,25.30,60.50,2024-03-05 10:00:00")) + "\r\n";
    EXPECT_EQ(ReadCsv(), expected);
    EXPECT_EQ(ReadCsv().left(4), QByteArray("\xD0\xF2\xBA\xC5")); // 序号 in GBK
    // The second sample of the day finds the 1 and is numbered 2, with no second header.
    Append(QStringLiteral("麦样"), 1, 2, 3);
    EXPECT_TRUE(ReadCsv().endsWith("\r\n2,\xC2\xF3\xD1\xF9,1.00,2.00,3.00,2024-03-05 10:00:00\r\n"));
}

// A stop between making the day's file and writing into it leaves it empty:
// the next sample still starts the day with the header (without it, the
// first line would be taken for the header and its number given again).
TEST_F(Samples, AnEmptyDaysFileGetsTheHeaderFirst)
{
    WriteCsv({});
    Append(QStringLiteral("麦样"));
    EXPECT_EQ(ReadCsv(),
              ToGbk(QStringLiteral("序号,样本信息,含水率,温度,湿度,日期\r\n1,麦样,12.85,25.30,60.50,2024-03-05 "
                                   "10:00:00\r\n")));
}

// The last non-empty line decides, even when it is no number: after a line of blanks or after
// "abc,1" the numbering starts at 1, while truly empty lines after 5 still lead to 6.
TEST_F(Samples, NumberingContinuesFromTheLastLine)
{
    const struct {
        const char *content;
        int next;
        const char *lineEnd; // put before the new line
    } cases[] = {
        {"H\r\n3,\xC2\xF3\xD1\xF9,12.84,25.30,60.50,2024-03-05 10:00:00\r\n", 4, ""},
        {"H\r\n", 1, ""},
        {"H", 1, "\r\n"},
        {"H\r\n5,x\r\n   \r\n", 1, ""},
        {"H\r\n5,x\r\n\r\n\r\n", 6, ""},
        {"H\r\n5,x", 6, "\r\n"}, // not glued onto the last line
        {"H\r\n5,x\n", 6, ""},
        {"H\r\n7,a,b,12.84,25.30,60.50,2024-03-05 10:00:00\r\n", 8, ""},
        {"H\r\nabc,1\r\n", 1, ""},
    };
    for (const auto &c : cases) {
        WriteCsv(QByteArray(c.content));
        Append(QStringLiteral("x"));
        const QByteArray all = ReadCsv();
        // What was in the file stays byte for byte; the line is only added at the end.
        EXPECT_TRUE(all.startsWith(QByteArray(c.content))) << c.content;
        const QByteArray added = all.mid(qsizetype(strlen(c.content)));
        EXPECT_EQ(added, c.lineEnd + QByteArray::number(c.next) + ",x,12.85,25.30,60.50,2024-03-05 10:00:00\r\n")
            << c.content;
    }
    // A name with a comma or a line break is one quoted cell, and the numbering
    // goes on after it.
    ASSERT_TRUE(QFile::remove(CsvPath()));
    Append(QStringLiteral("a,b"));
    // This name has a line break followed by "9,d". Taken for a line of its own it would make the
    // next number 10; as part of the quoted cell it leaves 3.
    Append(QStringLiteral("c\r\n9,d"));
    Append(QStringLiteral("y"));
    EXPECT_TRUE(ReadCsv().contains("\r\n1,\"a,b\",12.85,25.30,60.50,2024-03-05 10:00:00\r\n"
                                   "2,\"c\r\n9,d\",12.85,25.30,60.50,2024-03-05 10:00:00\r\n3,y,"));
}

// Commas, quotes and line breaks put the cell in quotes, with inner quotes doubled. A text
// starting with =, +, -, @, tab or CR gets an apostrophe, so that a spreadsheet shows it instead
// of computing it. The apostrophe comes first and the quoting after it: "=1,2" becomes "'=1,2"
// within quotes. Such characters later in the text change nothing.
TEST_F(Samples, TextCellsAreQuotedWhereNeededAndFormulaStartsDefused)
{
    const struct {
        QString name, cell;
    } cases[] = {
        {QStringLiteral("麦样"), QStringLiteral("麦样")}, // the common case: unchanged
        {QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {QStringLiteral("5\"样\""), QStringLiteral("\"5\"\"样\"\"\"")},
        {QStringLiteral("a\nb"), QStringLiteral("\"a\nb\"")},
        {QStringLiteral("=HYPERLINK(1)"), QStringLiteral("'=HYPERLINK(1)")},
        {QStringLiteral("+1"), QStringLiteral("'+1")},
        {QStringLiteral("-1.5"), QStringLiteral("'-1.5")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\tx"), QStringLiteral("'\tx")},
        {QStringLiteral("\rx"), QStringLiteral("\"'\rx\"")},
        {QStringLiteral("=1,2"), QStringLiteral("\"'=1,2\"")},
        {QStringLiteral("a=b-c"), QStringLiteral("a=b-c")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CsvCell(c.name), c.cell) << c.name.toStdString();
    // Numbers are no text cells: a negative value stays a number.
    Append(QStringLiteral("=1+2"), -1.5, -20, 0);
    EXPECT_TRUE(ReadCsv().endsWith("\r\n1,'=1+2,-1.50,-20.00,0.00,2024-03-05 10:00:00\r\n"));
}

// The fixed files cover each kind of line end, missing last ends, blanks, numbers out of range and
// quoted cells. The runs of thousands of bytes put the number far from the end of the file, or the
// line's start far from its end.
TEST_F(Samples, FastLastSequenceMatchesTheLineRule)
{
    const QByteArray files[] = {
        "",
        "H",
        "H\r\n",
        "\r\n",
        "\r\n5,x",
        "H\r\n1,a\r\n2,b\r\n",
        "H\r\n1,a\r\n2,b",
        "H\r\n1,a\r\n\r\n\r\n",
        "H\r\n1,a\r\n  \t \r\n",
        "H\r\n1,a\r\n  \t ",
        "H\n1,a\n2,b\n",
        "H\r1,a\r2,b\r",
        "H\r\n 12 ,a\r\n",
        "H\r\n12\r\n",
        "H\r\n-3,a\r\n",
        "H\r\n99999999999,a\r\n",
        "H\r\nx,1\r\n",
        "H\r\n,1\r\n",
        "H\r\n\xC2\xF3,1\r\n",
        "H\r\n4,\xC2\xF3\xD1\xF9\r\n",
        "H\r\n1,a,b,c\r\n",
        "\xD0\xF2\xBA\xC5,x\r\n",
        "H\r\n" + QByteArray(10000, ' ') + "7,a" + QByteArray(9000, 'z') + "\r\n",
        "H" + QByteArray(20000, 'h') + "\r\n8,a\r\n" + QByteArray(9000, '\n'),
        "8,a" + QByteArray(9000, 'z'),
        // Line ends inside a quoted cell belong to its line.
        "H\r\n1,a\r\n2,\"b\r\n7,c\"\r\n",
        "H\r\n1,a\r\n2,\"b\n\n\"\"7,\"\"\",x\r\n",
        "H\r\n3,\"" + QByteArray(9000, '\n') + "\"\r\n",
        "H\r\n\"a\r\n5\",b\r\n",
    };
    int i = 0;
    for (const QByteArray &content : files) {
        WriteCsv(content);
        EXPECT_EQ(LastCsvSequence(CsvPath()), ReferenceSequence(CsvPath())) << "file " << i;
        ++i;
    }
    // A file that does not exist is a day without samples and gives 0; one that exists but cannot
    // be read throws instead.
    EXPECT_EQ(LastCsvSequence(program_ + QStringLiteral("no-such.csv")), 0);

    // Random files of the bytes that matter.
    std::mt19937 random(20240305);
    // Few characters, so line ends, blanks and commas meet often. There is no quote among them:
    // quoted cells are covered by the fixed files only.
    const char alphabet[] = {'\r', '\n', ' ', '\t', ',', '1', '2', '9', '-', 'a', '\xC2'};
    for (int n = 0; n < 400; ++n) {
        // The first 300 files are shorter than 40 bytes and rich in edge cases; the last 100 go up
        // to 8999 bytes.
        const int length = static_cast<int>(random() % (n < 300 ? 40 : 9000));
        QByteArray content;
        for (int k = 0; k < length; ++k)
            content += alphabet[random() % sizeof alphabet];
        WriteCsv(content);
        ASSERT_EQ(LastCsvSequence(CsvPath()), ReferenceSequence(CsvPath())) << content.toPercentEncoding().constData();
    }
}

// The message has to carry the full path and the system's own reason, and the missing folder must
// not be created on the way.
TEST_F(Samples, AMissingFolderIsAnErrorOfTheFileSystem)
{
    SampleRec.SampleDir = program_ + QStringLiteral("nowhere/");
    try {
        Append(QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.message().contains(program_ + QStringLiteral("nowhere/A20240305.csv"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("No such file or directory"))) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(program_ + QStringLiteral("nowhere")));
}

TEST_F(Samples, AFileThatCannotBeReadIsAnErrorNotANewNumbering)
{
    // A folder in place of the day's file: it exists but cannot be read.
    QDir(program_).mkpath(QStringLiteral("csv/A20240305.csv"));
    // Taking an unreadable file for an empty one would give 0 and start the day's numbers again at
    // 1, so both the search and the append throw.
    EXPECT_THROW(LastCsvSequence(CsvPath()), AppError);
    EXPECT_THROW(Append(QStringLiteral("x")), AppError);
    ASSERT_TRUE(QDir(CsvPath()).removeRecursively());

    // A write-only file (not testable where permissions do not bind).
    WriteCsv("H\r\n5,x\r\n");
    ASSERT_TRUE(QFile::setPermissions(CsvPath(), QFileDevice::WriteOwner));
    QFile probe(CsvPath());
    // Asks whether the permission has any effect here: for root the file opens all the same, and
    // the check is then left out.
    const bool readable = probe.open(QIODevice::ReadOnly);
    probe.close();
    if (!readable) {
        EXPECT_THROW(Append(QStringLiteral("x")), AppError);
        // Reading has to be allowed again before the content can be compared; it shows that the
        // refused append wrote nothing.
        ASSERT_TRUE(QFile::setPermissions(CsvPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_EQ(ReadCsv(), QByteArray("H\r\n5,x\r\n"));
    }
    QFile::setPermissions(CsvPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// An empty setting means the data folder, a relative one is taken from there, and a missing slash
// at the end is added. An absolute folder is used as it stands.
TEST_F(Samples, SampleFolderIsAFolderTakenFromTheDataFolder)
{
    SampleRec.SamplePrefix = QStringLiteral("P");
    const struct {
        QString dir, path;
    } cases[] = {
        {QString(), program_ + QStringLiteral("data/P20240305.csv")}, // never the working folder
        {program_ + QStringLiteral("样本"), program_ + QStringLiteral("样本/P20240305.csv")},
        {program_ + QStringLiteral("样本/"), program_ + QStringLiteral("样本/P20240305.csv")},
        {QStringLiteral("csv"), program_ + QStringLiteral("data/csv/P20240305.csv")},
    };
    for (const auto &c : cases) {
        SampleRec.SampleDir = c.dir;
        EXPECT_EQ(SampleCsvPath(at_), c.path) << c.dir.toStdString();
    }
    SampleRec.SampleDir.clear();
    Append(QStringLiteral("x"));
    EXPECT_TRUE(QFile::exists(program_ + QStringLiteral("data/P20240305.csv")));
}

// The sample folder may be written by every member of the group: a link there
// must not carry the line onto the file it names.
TEST_F(Samples, ALinkInPlaceOfTheDaysFileIsRefusedAndItsTargetUntouched)
{
    const QString decoy = program_ + QStringLiteral("decoy");
    {
        QFile f(decoy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("H\r\n41,keep\r\n");
    }
    // The second target does not exist: opened for writing through the link, it would be created,
    // which the last check rules out. The first holds number 41 and must not gain a line.
    for (const QString &target : {decoy, program_ + QStringLiteral("missing")}) {
        // Removes the link of the round before, not its target; QFile::link fails when the name is
        // taken.
        QFile::remove(CsvPath());
        ASSERT_TRUE(QFile::link(target, CsvPath()));
        try {
            Append(QStringLiteral("x"));
            ADD_FAILURE() << "no error";
        } catch (const AppError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("拒绝打开"))) << e.what();
            EXPECT_TRUE(e.message().contains(CsvPath())) << e.what();
        }
        EXPECT_THROW(LastCsvSequence(CsvPath()), AppError);
    }
    QFile f(decoy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("H\r\n41,keep\r\n"));
    EXPECT_FALSE(QFileInfo::exists(program_ + QStringLiteral("missing")));
}

TEST_F(Samples, ANewDaysFileIsForTheGroupOnlyWhateverTheUmask)
{
    // With an umask of 0 nothing is taken off the mode asked for, so rights for others would show.
    // The old value is put back before the check, as the umask belongs to the whole process.
    const mode_t saved = umask(0);
    Append(QStringLiteral("x"));
    umask(saved);
    // Qt reports the rights of the current user beside those of the owner, so both appear for a
    // file the test made itself. Others get none.
    EXPECT_EQ(QFileInfo(CsvPath()).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                      QFile::WriteUser | QFile::ReadGroup | QFile::WriteGroup);
}

} // namespace
