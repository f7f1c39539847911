// "参数生效": what is sent, what is stored and saved, and the paths that
// change nothing.
#include "WorkflowFixture.h"

#include "KeyValueStore.h"
#include "MeasureParams.h"

#include <map>

namespace {

// Starts with a complete set of valid entries, so a test changes just the field it is about.
struct FakeParamsView final : MeasureParamsView {
    std::map<ParamField, QString> texts{
        {ParamField::StartFreq, QStringLiteral("10000")}, {ParamField::StopFreq, QStringLiteral("13000")},
        {ParamField::Step, QStringLiteral("100")},        {ParamField::Decay, QStringLiteral("5")},
        {ParamField::Freq, QStringLiteral("3.5")},        {ParamField::Volume, QStringLiteral("0.52")},
        {ParamField::Tare, QStringLiteral("950")},
    };
    int ask = 1;
    // at throws for a field without an entry, so a text must be emptied, not erased.
    QString FieldText(ParamField field) const override { return texts.at(field); }
    int AskIndex() const override { return ask; }
    bool waiting = false;
    void SetKeysWaiting(bool on) override { waiting = on; }
};

const QString kParamsSaved = QStringLiteral("box:information:保存对话框:提示：水分仪系统参数保存成功！");
const QString kRefused = QStringLiteral("box:error:对话框:提示：向水分仪下发参数失败，请检查后重新下发！");

class MeasureParamsTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        // The snapshot is taken after the base set-up and before the first click, in memory and on
        // file, as the reference for ExpectUnchanged.
        loaded = ConfigRec;
        for (const char *key : kKeys)
            loadedFile << Stored(key);
    }
    // Reads the stored text itself, so a value that changed only in ConfigRec is not mistaken for
    // a saved one.
    static QString Stored(const char *key) { return ReadSetting(QStringLiteral("config"), QLatin1String(key)); }
    // The configuration as loaded, in memory and on file.
    void ExpectUnchanged()
    {
        // Samples four fields in memory; the file is compared for all eight keys.
        EXPECT_EQ(ConfigRec.StartFreq, loaded.StartFreq);
        EXPECT_EQ(ConfigRec.Step, loaded.Step);
        EXPECT_EQ(ConfigRec.ASK, loaded.ASK);
        EXPECT_EQ(ConfigRec.Tare, loaded.Tare);
        QStringList file;
        for (const char *key : kKeys)
            file << Stored(key);
        EXPECT_EQ(file, loadedFile);
    }

    // SetUp and ExpectUnchanged both walk this list, so the two string lists line up entry by
    // entry.
    static constexpr const char *kKeys[] = {"StartFreq", "StopFreq", "Step", "Decay", "ASK", "Freq", "Volume", "Tare"};
    TConfigRec loaded;
    QStringList loadedFile;
    FakeParamsView view;
    // Built with view, so it has to stay declared below it.
    MeasureParams params{host, shell, view};
};

TEST_F(MeasureParamsTest, AcceptedSweepIsSentThenEveryFieldStoredAndSaved)
{
    // A tare and allowed error taken on the weight page but not saved there.
    WeightRec.tare = 123.5;
    WeightRec.range = 2;
    params.btnSettingClick();
    ASSERT_TRUE(WaitCalls());
    // Only the four sweep fields and the ASK index go to the instrument; Freq, Volume and Tare are
    // stored without being sent.
    EXPECT_EQ(fake.calls(), QStringLiteral("WriteParams(7,10000,13000,100,5,1);"));
    EXPECT_EQ(shell.shown, QStringList{kParamsSaved});
    // The stored texts must match the entries as typed, so 3.5 gains no trailing zeros.
    const std::pair<const char *, const char *> stored[] = {
        {"StartFreq", "10000"}, {"StopFreq", "13000"}, {"Step", "100"},    {"Decay", "5"},
        {"ASK", "1"},           {"Freq", "3.5"},       {"Volume", "0.52"}, {"Tare", "950"},
    };
    for (const auto &[key, value] : stored)
        EXPECT_EQ(Stored(key), QLatin1String(value)) << key;
    EXPECT_EQ(ConfigRec.StartFreq, 10000);
    EXPECT_EQ(ConfigRec.Step, 100);
    EXPECT_EQ(ConfigRec.ASK, 1);
    EXPECT_EQ(ConfigRec.Tare, 950);
    // Saving the parameters writes the weight settings too, so the values held in WeightRec reach
    // the file with this click.
    EXPECT_EQ(ReadSetting(QStringLiteral("weight"), QStringLiteral("tare")), QStringLiteral("123.5"));
    EXPECT_EQ(ReadSetting(QStringLiteral("weight"), QStringLiteral("range")), QStringLiteral("2"));
}

TEST_F(MeasureParamsTest, OnlyANegativeResultIsARefusal)
{
    // The refusals have to come first: an accepted result stores the view's values, and
    // ExpectUnchanged compares with the configuration as loaded. 0 and 2 show that success is not
    // tied to one value.
    for (const int result : {-1, -5, 0, 2}) {
        fake.reset();
        shell.shown.clear();
        fake.set("WriteParams", result);
        params.btnSettingClick();
        ASSERT_TRUE(WaitCalls());
        if (result < 0) {
            // -1 (port not open) is the link: the device status shows it too.
            const QStringList expected =
                result == -1 ? QStringList{QStringLiteral("fault:65535"), kRefused} : QStringList{kRefused};
            // The list is exact, so -5 must not touch the device status.
            EXPECT_EQ(shell.shown, expected) << result;
            ExpectUnchanged();
        } else {
            EXPECT_EQ(shell.shown, QStringList{kParamsSaved}) << result;
            EXPECT_EQ(Stored("StartFreq"), QStringLiteral("10000")) << result;
        }
    }
}

TEST_F(MeasureParamsTest, SweepFieldThatIsNoIntegerStopsBeforeAnythingIsSent)
{
    struct Case {
        ParamField field;
        const char *text;
        const char *message;
    } cases[] = {
        {ParamField::StartFreq, "10500.5", "提示：起始频率 [10500.5] 不是整数，参数未下发！"},
        {ParamField::StopFreq, "1e4", "提示：终止频率 [1e4] 不是整数，参数未下发！"},
        {ParamField::Step, "", "提示：步长 [] 不是整数，参数未下发！"},
        {ParamField::Decay, "abc", "提示：衰减码 [abc] 不是整数，参数未下发！"},
    };
    for (const Case &c : cases) {
        // A new view for each case, so only one field is wrong and the message has to name that
        // one.
        FakeParamsView bad;
        bad.texts[c.field] = QString::fromUtf8(c.text);
        MeasureParams badParams{host, shell, bad};
        shell.shown.clear();
        badParams.btnSettingClick();
        // Checked without waiting, right after the click. "1e4" and "10500.5" are numbers, yet
        // they are refused just like an empty text.
        EXPECT_EQ(fake.calls(), QString()) << c.text;
        EXPECT_EQ(shell.shown, QStringList{QStringLiteral("error:") + QString::fromUtf8(c.message)});
        ExpectUnchanged();
    }
}

TEST_F(MeasureParamsTest, NoAskSelectionIsSentAndStoredAsMinusOne)
{
    // -1 stands for no selection; it is neither refused nor replaced, and reaches the instrument,
    // ConfigRec and the file alike.
    view.ask = -1;
    params.btnSettingClick();
    ASSERT_TRUE(WaitCalls());
    EXPECT_EQ(fake.calls(), QStringLiteral("WriteParams(7,10000,13000,100,5,-1);"));
    EXPECT_EQ(ConfigRec.ASK, -1);
    EXPECT_EQ(Stored("ASK"), QStringLiteral("-1"));
}

TEST_F(MeasureParamsTest, UnsentFieldsThatAreNoNumberTakeTheirDefaults)
{
    view.texts[ParamField::Tare] = QString(); // emptied by the keypad
    view.texts[ParamField::Volume] = QStringLiteral("abc");
    view.texts[ParamField::Freq] = QStringLiteral("-");
    // Set to 7 so that the 0 expected below can only come from the click and not from a value left
    // over.
    ConfigRec.Volume = 7;
    ConfigRec.Freq = 7;
    params.btnSettingClick();
    ASSERT_TRUE(WaitCalls());
    // Unlike a bad sweep field, these do not stop the click: the sweep is sent and the usual
    // success box appears.
    EXPECT_EQ(shell.shown, QStringList{kParamsSaved});
    // Tare falls back to 1000, while Volume and Freq fall back to 0.
    EXPECT_EQ(ConfigRec.Tare, 1000);
    EXPECT_EQ(ConfigRec.Volume, 0);
    EXPECT_EQ(ConfigRec.Freq, 0);
    // The file must hold the default that was used, not the empty text from the page.
    EXPECT_EQ(Stored("Tare"), QStringLiteral("1000"));
    EXPECT_EQ(Stored("Volume"), QStringLiteral("0"));
}

} // namespace
