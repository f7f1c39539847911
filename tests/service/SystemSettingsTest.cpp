// The system page: fields to records and back, the integer defaults, the
// start-with-the-system entry, the password, the folder chooser and the
// system reset on its worker.
#include "WorkflowFixture.h"

#include "AppError.h"
#include "KeyValueStore.h"
#include "ManualTest.h"
#include "PubUtils.h"
#include "SystemSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

namespace {

// Lets the page logic run without a window: a test puts texts and ticks into two maps, calls a
// handler, then compares the maps, the messages the shell recorded, the global records and the
// stored settings. The handlers work on one SystemSettings object built over the fixture's host,
// shell and view. Fill copies the records into the view and a save goes the other way, so Fill
// comes before a save; a field that was never filled reads as empty, and an empty HeartIP alone
// makes the save refuse. The system reset runs on a worker, so its tests wait with WaitIdle before
// they count library calls.
struct FakeSystemView final : SystemView {
    std::map<SystemField, QString> fields;
    std::map<SystemBox, bool> boxes;
    // A marker instead of an empty list, so that a list never handed over differs from an empty
    // one handed over on a machine without serial ports.
    QStringList ports{QStringLiteral("not filled")};
    // Has no value until the page logic calls the setter, which keeps "told false" apart from "not
    // told".
    std::optional<bool> testAutoSave;
    QString testSampleName;
    std::optional<QString> folderAnswer; // none: the chooser is cancelled
    // Gains one entry per call of the chooser, a cancelled one too, so a test can check both the
    // number of calls and the start folder.
    QStringList folderStarts;
    QString hostsStatus;

    QString FieldText(SystemField f) const override
    {
        // A lookup with find leaves the map as it is. Reading through operator[] would not compile
        // in a const method and would add empty entries, which the whole-map comparison after a
        // Fill would report.
        const auto it = fields.find(f);
        return it == fields.end() ? QString() : it->second;
    }
    void SetFieldText(SystemField f, const QString &text) override { fields[f] = text; }
    bool BoxChecked(SystemBox b) const override
    {
        const auto it = boxes.find(b);
        return it != boxes.end() && it->second;
    }
    void SetBoxChecked(SystemBox b, bool on) override { boxes[b] = on; }
    void SetSerialPorts(const QStringList &list) override { ports = list; }
    void SetTestAutoSave(bool on) override { testAutoSave = on; }
    void SetTestSampleName(const QString &text) override { testSampleName = text; }
    std::optional<QString> ChooseFolder(const QString &start) override
    {
        folderStarts << start;
        return folderAnswer;
    }
    void SetCommandHostsStatus(const QString &text) override { hostsStatus = text; }
};

// The expected record of the success box, with kind, title and text in one string, so a single
// comparison covers the three.
const QString kSaved = QStringLiteral("box:information:保存对话框:提示：扦捡系统、水分仪、检测参数保存成功！");

class SystemSettingsTest : public WorkflowTest {
protected:
    // The members, the page logic among them, are constructed before this runs. The new folder
    // therefore counts only for code that looks the variable up later, and it is set ahead of the
    // base set-up so that this sees it as well.
    void SetUp() override
    {
        // The entry goes to a folder of the test, never the user's own.
        ASSERT_TRUE(xdg_.isValid());
        // An unset variable gives a null array, a variable set to nothing an empty one. TearDown
        // needs that difference to restore the right state.
        oldXdg_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", xdg_.path().toLocal8Bit());
        WorkflowTest::SetUp();
    }
    void TearDown() override
    {
        WorkflowTest::TearDown();
        // A save with the Debug box ticked switches this global on; left on, it would carry over
        // into the next test of the process.
        debugMode = false;
        if (oldXdg_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg_);
    }
    // Reads the stored text, not the record in memory, so it shows what a save really wrote.
    QString Conn(const char *key) const { return ReadSetting(QStringLiteral("conn"), QLatin1String(key)); }
    // The path is spelled out here instead of being asked from the code under test. The autostart
    // folder below XDG_CONFIG_HOME is where a desktop looks for a user's own start entries.
    QString EntryPath() const { return xdg_.path() + QStringLiteral("/autostart/Humitro.desktop"); }

    QTemporaryDir xdg_;
    QByteArray oldXdg_;
    FakeSystemView view;
    // Declared after the view because members are built in order of declaration and this one is
    // handed the view.
    SystemSettings system{host, shell, view};
};

TEST_F(SystemSettingsTest, FillShowsTheRecordsAndAnUnchangedSaveKeepsThem)
{
    // The values differ from the defaults a save falls back to, such as 1503 against 1502, 9600
    // against 115200 and 7 data bits against 8. A field that was skipped or replaced by its
    // default would therefore show.
    PlcRec = TPlcRec{QStringLiteral("127.0.0.3"), 1503, QStringLiteral("127.0.0.4"), 8869, QString()};
    WrRec = TWrRec{QStringLiteral("ttyS9"), 9600, 'E', 7, 2};
    SampleRec = TSampleRec{true, QStringLiteral("样本A"), QStringLiteral("P-"), QStringLiteral("/data/s/")};
    AutoRun = false;
    Time1 = 3;
    Time2 = 25;
    ConfigRec.Delay = 7;
    // Typed text left from before: the fill has to empty it, or the save further down would take
    // it as a new password.
    view.fields[SystemField::Password] = QStringLiteral("typed");
    system.Fill();

    // The whole map is compared, so a field filled without being listed here fails too. Password
    // and CommandHosts must be present although their text is empty.
    const std::map<SystemField, QString> shown = {
        {SystemField::IP, "127.0.0.3"},   {SystemField::Port, "1503"},        {SystemField::HeartIP, "127.0.0.4"},
        {SystemField::HeartPort, "8869"}, {SystemField::SerialPort, "ttyS9"}, {SystemField::Baud, "9600"},
        {SystemField::Parity, "E"},       {SystemField::Data_bit, "7"},       {SystemField::Stop_bit, "2"},
        {SystemField::Time1, "3"},        {SystemField::Time2, "25"},         {SystemField::Prefix, "P-"},
        {SystemField::Dir, "/data/s/"},   {SystemField::Delay, "7"},          {SystemField::Password, ""},
        {SystemField::CommandHosts, ""}};
    EXPECT_EQ(view.fields, shown);
    // The port list waits for the page to be shown.
    EXPECT_EQ(view.ports, QStringList{QStringLiteral("not filled")});
    system.ListPorts();
    // Only the replacement of the marker is checked, since the real ports depend on the machine
    // that runs the test.
    EXPECT_NE(view.ports, QStringList{QStringLiteral("not filled")});
    EXPECT_TRUE(view.BoxChecked(SystemBox::AutoSave));
    EXPECT_FALSE(view.BoxChecked(SystemBox::AutoRun));
    EXPECT_EQ(view.testAutoSave, true);
    EXPECT_EQ(view.testSampleName, QStringLiteral("样本A"));

    // What the page showed is saved back as it was, key by key.
    const QString stored = ConfigRec.Password;
    system.btnSaveInfoClick();
    const char *const keys[] = {"Ip",       "Port",         "HeartIp",   "HeartPort", "SerialPort", "Baud",
                                "Parity",   "Data_bit",     "Stop_bit",  "Time1",     "Time2",      "AutoRun",
                                "AutoSave", "SamplePrefix", "SampleDir", "SampleName"};
    QStringList rows;
    // The values are collected in the order of the keys, so one comparison shows every difference
    // at once and not just the first.
    for (const char *k : keys)
        rows << Conn(k);
    EXPECT_EQ(rows, QStringList({"127.0.0.3", "1503", "127.0.0.4", "8869", "ttyS9", "9600", "E", "7", "2", "3", "25",
                                 "False", "True", "P-", "/data/s/", "样本A"}));
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("Delay")), QStringLiteral("7"));
    EXPECT_EQ(ConfigRec.Password, stored); // the field was emptied by the fill
    EXPECT_EQ(shell.Last(), kSaved);
}

TEST_F(SystemSettingsTest, FieldsThatAreNoIntegerSaveTheirDefaults)
{
    // A text must be an integer as a whole: "12.5" is not cut to 12 but gives 1502, and "2s" gives
    // the default 2. An integer can still be limited, as 99999 becomes 3600 for the delay. Parity
    // keeps its first letter only, "Odd" giving "O", and an empty Parity or IP is stored empty.
    const struct {
        SystemField field;
        const char *text;
        const char *table, *key, *stored;
    } cases[] = {
        {SystemField::Port, "12.5", "conn", "Port", "1502"},
        {SystemField::Port, "1503", "conn", "Port", "1503"},
        {SystemField::HeartPort, "", "conn", "HeartPort", "8868"},
        {SystemField::Baud, "", "conn", "Baud", "115200"},
        {SystemField::Data_bit, "x", "conn", "Data_bit", "8"},
        {SystemField::Stop_bit, "", "conn", "Stop_bit", "1"},
        {SystemField::Time1, "2s", "conn", "Time1", "2"},
        {SystemField::Time2, "", "conn", "Time2", "20"},
        {SystemField::Delay, "", "config", "Delay", "0"},
        {SystemField::Delay, "99999", "config", "Delay", "3600"},
        {SystemField::Parity, "", "conn", "Parity", ""},
        {SystemField::Parity, "Odd", "conn", "Parity", "O"},
        {SystemField::IP, "", "conn", "Ip", ""},
    };
    for (const auto &c : cases) {
        // Refills the page from the records, so that the field set next is the only bad one and
        // nothing typed in the previous round is left.
        system.Fill();
        view.fields[c.field] = QString::fromUtf8(c.text);
        shell.shown.clear();
        system.btnSaveInfoClick();
        EXPECT_EQ(ReadSetting(QLatin1String(c.table), QLatin1String(c.key)), QString::fromUtf8(c.stored))
            << c.key << " " << c.text;
        // Exactly one box is expected: a default takes the place of bad text without a warning.
        EXPECT_EQ(shell.shown, QStringList{kSaved});
    }
}

TEST_F(SystemSettingsTest, AutoRunEntryWrittenAndRemoved)
{
    system.Fill();
    view.boxes[SystemBox::AutoRun] = true;
    system.btnSaveInfoClick();
    QFile entry(EntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    entry.close();
    const QString program = QCoreApplication::applicationFilePath();
    // The surrounding line breaks make this match a complete line. The quotes keep a program path
    // with spaces together as one argument.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"%1\"\n").arg(program))) << text.toStdString();
    EXPECT_EQ(Conn("AutoRun"), QStringLiteral("True"));

    // Saving with the box unticked has to delete the file written above, or the program would go
    // on starting with the system.
    view.boxes[SystemBox::AutoRun] = false;
    system.btnSaveInfoClick();
    EXPECT_FALSE(QFileInfo::exists(EntryPath()));
    EXPECT_EQ(Conn("AutoRun"), QStringLiteral("False"));
}

TEST_F(SystemSettingsTest, AnEntryThatCannotBeWrittenStopsTheSave)
{
    // With a plain file of that name in the way the folder cannot be created, whatever rights the
    // user running the test has.
    QFile blocker(xdg_.path() + QStringLiteral("/autostart")); // a file where the folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    system.Fill();
    view.fields[SystemField::Port] = QStringLiteral("1600");
    view.fields[SystemField::Delay] = QStringLiteral("5");
    view.boxes[SystemBox::AutoRun] = true;
    // The error leaves the handler in the middle of its work. The checks below pin down how far it
    // got: the port is already in its record, while the delay and the storing come after the
    // entry. The 10 and the 1502 are the values from before the save.
    EXPECT_THROW(system.btnSaveInfoClick(), AppError);
    EXPECT_EQ(PlcRec.Port, 1600);                    // taken before the entry
    EXPECT_EQ(ConfigRec.Delay, 10);                  // taken after it: not
    EXPECT_EQ(Conn("Port"), QStringLiteral("1502")); // nothing stored
    EXPECT_FALSE(shell.shown.contains(kSaved));
}

TEST_F(SystemSettingsTest, PasswordChangedOnlyFromATypedField)
{
    // A known old password, so that the test can show it no longer works after the change.
    SetPassword(QStringLiteral("1357"));
    system.Fill();
    view.fields[SystemField::Password] = QStringLiteral("2468");
    system.btnSaveInfoClick();
    // The save empties the field again. Without that, the second save below would not be one with
    // an empty field.
    EXPECT_TRUE(view.FieldText(SystemField::Password).isEmpty());
    EXPECT_TRUE(CheckPassword(QStringLiteral("2468")));
    EXPECT_FALSE(CheckPassword(QStringLiteral("1357")));
    const QString stored = ReadSetting(QStringLiteral("manager"), QStringLiteral("Admin"));
    EXPECT_TRUE(IsPasswordStoredForm(stored));

    // An empty field keeps the password, in memory and stored.
    system.btnSaveInfoClick();
    EXPECT_TRUE(CheckPassword(QStringLiteral("2468")));
    EXPECT_EQ(ReadSetting(QStringLiteral("manager"), QStringLiteral("Admin")), stored);
    // The typed password must not reach the log; the lines are joined so that one search covers
    // them together.
    EXPECT_FALSE(LogLines().join(u'\n').contains(QStringLiteral("2468")));
}

TEST_F(SystemSettingsTest, AutoSaveAndDebugBoxes)
{
    // On comes first and off second, so the second round proves that a save also takes a tick
    // back.
    for (const bool on : {true, false}) {
        system.Fill();
        view.boxes[SystemBox::AutoSave] = on;
        view.boxes[SystemBox::Debug] = on;
        // Fill has already told the test page its state. Emptying the value here makes the check
        // below depend on the save alone.
        view.testAutoSave.reset();
        system.btnSaveInfoClick();
        EXPECT_EQ(view.testAutoSave, on);
        EXPECT_EQ(SampleRec.AutoSave, on);
        EXPECT_EQ(debugMode, on);
        EXPECT_EQ(Conn("AutoSave"), on ? QStringLiteral("True") : QStringLiteral("False"));
    }
}

TEST_F(SystemSettingsTest, FolderChooser)
{
    // A slash is added only where the answer lacks one: "/srv/样本" becomes "/srv/样本/", while
    // "/srv/x/" and the root "/" stay as they are. A cancelled chooser leaves the field alone.
    const struct {
        std::optional<QString> answer;
        const char *dir;
    } cases[] = {
        {QStringLiteral("/srv/样本"), "/srv/样本/"},
        {QStringLiteral("/srv/x/"), "/srv/x/"},
        {QStringLiteral("/"), "/"},
        {std::nullopt, "/kept/"},
    };
    for (const auto &c : cases) {
        view.fields[SystemField::Dir] = QStringLiteral("/kept/");
        view.folderAnswer = c.answer;
        system.btnDirClick();
        EXPECT_EQ(view.FieldText(SystemField::Dir), QString::fromUtf8(c.dir));
    }
    // Four cases make four calls, the cancelled one included, and the start is empty although the
    // field held a folder.
    EXPECT_EQ(view.folderStarts, QStringList(4, QString())); // nothing preselected
    EXPECT_TRUE(Conn("SampleDir").isEmpty());                // nothing saved
}

TEST_F(SystemSettingsTest, SystemResetWithTime1InMemory)
{
    // A result of 0 leads on to ResponseState and the success box. With 3 the sequence ends after
    // the command, and the shell shows nothing.
    const struct {
        int result;
        const char *calls;
        QStringList shown;
    } cases[] = {
        {0,
         "SendCommands(7,4,0,20,0);ResponseState(7,255);",
         {QStringLiteral("box:information:对话框:提示：执行水分仪复位操作成功！")}},
        {3, "SendCommands(7,4,0,20,0);", {}},
    };
    for (const auto &c : cases) {
        // The fake and the shown messages are cleared in each round, since both comparisons below
        // are with complete lists.
        fake.reset();
        fake.set("SendCommands4", c.result);
        shell.shown.clear();
        view.fields[SystemField::Time1] = QStringLiteral("99"); // not what is sent
        system.btnResetClick();
        // The press only starts the worker. Calls and box are complete once the operation is idle,
        // so nothing may be compared earlier.
        ASSERT_TRUE(WaitIdle(OpKind::SystemReset));
        EXPECT_EQ(fake.calls(), QString::fromUtf8(c.calls)) << c.result;
        EXPECT_EQ(shell.shown, c.shown) << c.result;
    }
}

TEST_F(SystemSettingsTest, SecondResetWhileOneRunsIsRefused)
{
    // Holds the first reset inside its command long enough for the second press to find it
    // running.
    fake.set("SendCommandsDelayMs", 300);
    system.btnResetClick();
    system.btnResetClick();
    EXPECT_EQ(shell.Last(), QStringLiteral("warning:提示：系统复位尚未结束，请稍后再试！"));
    ASSERT_TRUE(WaitIdle(OpKind::SystemReset));
    // Counted after the first reset has ended, so a second one that was merely put off would be
    // noticed too.
    EXPECT_EQ(fake.calls().count(QStringLiteral("SendCommands(")), 1);
}

TEST_F(SystemSettingsTest, CommandHostsTakeOnlyListsOfIpv4Addresses)
{
    const struct {
        const char *typed;
        const char *shown; // nullptr: refused, the field keeps what it had
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {" 127.0.0.1,127.0.0.2 ", "127.0.0.1, 127.0.0.2"},
        {"127.0.0.3 127.0.0.4\t127.0.0.3", "127.0.0.3, 127.0.0.4"},
        {"127.1.1.10，127.1.1.11", "127.1.1.10, 127.1.1.11"},
        {"", ""},
        {" , ", ""},
        {"127.0.0", nullptr},
        {"127.0.0.256", nullptr},
        {"127.00.0.1", nullptr},
        {"127.0.0.1;127.0.0.2", nullptr},
        {"127.0.0.1/24", nullptr},
        {"-127.0.0.1", nullptr},
        {"１２７.0.0.1", nullptr},
        {"主机", nullptr},
        {"127.0.0.1\x01", nullptr},
        {"localhost", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // This text is no address, so it can remain only if the handler left the field untouched.
        view.fields[SystemField::CommandHosts] = QStringLiteral("before");
        view.hostsStatus.clear();
        EXPECT_EQ(system.CommandHostsTyped(QString::fromUtf8(c.typed)), c.shown != nullptr);
        EXPECT_EQ(view.fields[SystemField::CommandHosts],
                  c.shown ? QString::fromUtf8(c.shown) : QStringLiteral("before"));
        EXPECT_EQ(view.hostsStatus.isEmpty(), c.shown != nullptr);
        // A refusal is said in a box as well, the same words.
        EXPECT_EQ(shell.Last(), c.shown ? QString() : QStringLiteral("warning:") + view.hostsStatus);
        // Last() is expected to be empty after an accepted list, which holds only if the warning
        // of an earlier round is gone.
        shell.shown.clear();
    }
    system.CommandHostsTyped(QStringLiteral("1.2.3"));
    EXPECT_EQ(view.hostsStatus, QStringLiteral("命令来源未修改: [1.2.3] 不是IPv4地址 (地址之间用逗号或空格分隔)."));
    // Huge text is refused as well, without harm.
    EXPECT_FALSE(system.CommandHostsTyped(QString(100000, u'9')));
    // As many addresses as the library takes, and not one more.
    QStringList hosts;
    for (int i = 1; i <= 64; ++i)
        hosts << QStringLiteral("10.0.0.%1").arg(i);
    EXPECT_TRUE(system.CommandHostsTyped(hosts.join(u' ') + QStringLiteral(" 10.0.0.1")));
    EXPECT_EQ(view.fields[SystemField::CommandHosts], hosts.join(QStringLiteral(", ")));
    EXPECT_FALSE(system.CommandHostsTyped(hosts.join(u' ') + QStringLiteral(" 10.0.0.65")));
    EXPECT_EQ(view.fields[SystemField::CommandHosts], hosts.join(QStringLiteral(", ")));
    EXPECT_EQ(view.hostsStatus, QStringLiteral("命令来源未修改: 最多64个地址."));
    EXPECT_EQ(shell.Last(), QStringLiteral("warning:命令来源未修改: 最多64个地址."));
}

TEST_F(SystemSettingsTest, SaveStoresTheCommandHostsAndNeverTextALaterStartCannotRead)
{
    system.Fill();
    // Typing changes the field only; record and stored setting follow with the save.
    ASSERT_TRUE(system.CommandHostsTyped(QStringLiteral("127.0.0.1 127.0.0.2")));
    system.btnSaveInfoClick();
    EXPECT_EQ(Conn("CommandHosts"), QStringLiteral("127.0.0.1, 127.0.0.2"));
    EXPECT_EQ(PlcRec.CommandHosts, QStringLiteral("127.0.0.1, 127.0.0.2"));
    EXPECT_EQ(shell.Last(), kSaved);
    // The fake library has no list of its own: the automatic page says so.
    EXPECT_EQ(shell.hostsFault, QStringLiteral("仪器库不支持命令来源设置，任何主机均可下发命令！"));
    // An empty list is valid as well, and saving it has to withdraw the notice set by the save
    // before.
    ASSERT_TRUE(system.CommandHostsTyped(QString()));
    system.btnSaveInfoClick();
    EXPECT_EQ(shell.hostsFault, QString());
}

// An address a later start cannot use, put into its field some other way than
// its dialog: nothing of the page is saved, and the box says why.
TEST_F(SystemSettingsTest, SaveRefusesWhatIsNoAddressAndSavesNothing)
{
    QStringList tooMany;
    // Counting from 0 to 64 gives 65 addresses, valid one by one but one more than a list may
    // hold.
    for (int i = 0; i <= 64; ++i)
        tooMany << QStringLiteral("10.0.1.%1").arg(i);
    const QString hostsRefused = QStringLiteral("warning:提示：命令来源不是IPv4地址列表，参数未保存！");
    const QString heartRefused = QStringLiteral("warning:提示：心跳IP必须是IPv4地址 (如192.168.1.100)，参数未保存！");
    // An empty HeartIP is refused here, whereas an empty IP is stored as it is.
    const struct {
        SystemField field;
        QString text, box;
    } cases[] = {
        {SystemField::CommandHosts, QStringLiteral("bad host"), hostsRefused},
        {SystemField::CommandHosts, tooMany.join(u' '), hostsRefused},
        {SystemField::HeartIP, QStringLiteral("localhost"), heartRefused},
        {SystemField::HeartIP, QStringLiteral("plc.example"), heartRefused},
        {SystemField::HeartIP, QStringLiteral("127.0.0.1:8868"), heartRefused},
        {SystemField::HeartIP, QString(), heartRefused},
    };
    // Read before any attempt and required to have text, so the later comparison cannot succeed
    // merely because both sides are empty.
    const QString heart = Conn("HeartIp");
    ASSERT_FALSE(heart.isEmpty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        system.Fill();
        // A good change beside the bad one. Unlike the failure of the start entry, this refusal
        // comes before anything is taken, so 1600 must reach neither the record nor the table.
        view.fields[SystemField::Port] = QStringLiteral("1600");
        view.fields[c.field] = c.text;
        system.btnSaveInfoClick();
        EXPECT_EQ(shell.Last(), c.box);
        EXPECT_EQ(Conn("Port"), QStringLiteral("1502"));
        EXPECT_EQ(PlcRec.Port, 1502);
        EXPECT_EQ(Conn("CommandHosts"), QString());
        EXPECT_EQ(Conn("HeartIp"), heart);
    }
}

} // namespace
