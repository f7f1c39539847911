// The calibration page's export and import keys against a page in memory:
// what is asked, what is written, what is shown.
#include "WorkflowFixture.h"

#include "CalibrationTransferFlow.h"
#include "GrainCatalogue.h"
#include "MqttSettings.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

// Stands in for the page's dialogs: each question is answered from a field the test sets
// beforehand, and each call adds one text to seen, so a test compares the whole conversation,
// order included. An unset optional is a dialog the user cancelled.
struct ScriptedTransferView final : CalibrationTransferView {
    std::optional<ExportScope> scope;
    std::optional<QString> folder, file;
    // Returned whatever ReviewImport is told about importable, so a test can say yes to an import
    // that has nothing to offer.
    bool importAnswer = false;
    // "scope:<grain>", "folder", "file", "review:<panel>:<importable>", "warning:<text>",
    // "information:<text>", "refresh"
    QStringList seen;
    // Holds the lines of the latest review only. Clearing seen between clicks does not clear it.
    QStringList reviewed;

    std::optional<ExportScope> AskExportScope(const QString &grainName) override
    {
        seen << QStringLiteral("scope:") + grainName;
        return scope;
    }
    std::optional<QString> ChooseExportFolder() override
    {
        seen << QStringLiteral("folder");
        return folder;
    }
    std::optional<QString> ChooseCalibrationFile() override
    {
        seen << QStringLiteral("file");
        return file;
    }
    bool ReviewImport(const QString &panel, const QStringList &lines, bool importable) override
    {
        // The bool is formatted as a number, so an importable review from 入库 reads "review:入库:1"
        // and one with nothing to import "review:入库:0".
        seen << QStringLiteral("review:%1:%2").arg(panel).arg(importable);
        reviewed = lines;
        return importAnswer;
    }
    void TransferWarning(const QString &text) override { seen << QStringLiteral("warning:") + text; }
    void TransferInformation(const QString &text) override { seen << QStringLiteral("information:") + text; }
    void ShowCurrentCalibration() override { seen << QStringLiteral("refresh"); }
};

// Returns the path it was given, so a case table can create its file and name it in one
// expression. The path comes back even when the file could not be opened.
QString WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Code 4 is in the first-run catalogue and code 9 is not, so this one file covers both a grain
// that goes in and a grain that is refused.
const QByteArray kWheatFile = R"({"format":"humitro-calibration","version":1,"panel":"入库","grains":[
  {"code":4,"name":"小麦","coefficients":["1","0.001","3E-6","-1E-9","0"],"intercept":"0.35"},
  {"code":9,"name":"芝麻","coefficients":["1","1","1","1","1"],"intercept":"0"}]})";

class CalibrationTransferFlowTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        MqttConfig mqtt = DefaultMqttConfig();
        // The flow member is already constructed when SetUp runs, so the name saved here reaches
        // it only afterwards. The exported file's name and its panel field are checked against it.
        mqtt.panel = QStringLiteral("干燥塔1号");
        SaveMqttConfig(mqtt);
        out_ = program_ + QStringLiteral("out");
        // The folder has to exist before an export: a missing one ends in a warning, as
        // AnExportThatFailsIsShownAsAWarning shows.
        ASSERT_TRUE(QDir().mkpath(out_));
    }
    QStringList Exported() const { return QDir(out_).entryList(QDir::Files); }
    // Oldest entry first, the columns joined by '|', as in "4|导入自 入库".
    QStringList History() const { return Query(Db("grain"), "SELECT cod, reason FROM calhist ORDER BY id"); }

    // Has to stay above flow: members are initialised in declaration order, and flow is
    // constructed from view.
    ScriptedTransferView view;
    CalibrationTransferFlow flow{view};
    QString out_;
};

TEST_F(CalibrationTransferFlowTest, ExportAsksWhatAndWhereThenWritesTheFile)
{
    AddGrainVariety(LoadCategoryByCode(4), QStringLiteral("东小麦"));
    // A copy, because the loop below assigns currentGrain for each case while the table's entries
    // refer to this record.
    const TGrainRec wheat = currentGrain;
    const TGrainRec variety = FindGrain(QStringLiteral("东小麦"), 4).value();
    const struct {
        const char *what;
        const TGrainRec &current;
        std::optional<ExportScope> scope;
        bool folderChosen;
        QList<int> codes; // empty: nothing written
    } cases[] = {
        {"current grain", wheat, ExportScope::Current, true, {4}},
        // A file carries categories: the variety's category is asked about.
        {"a variety", variety, ExportScope::Current, true, {4}},
        {"all grains", wheat, ExportScope::All, true, {1, 2, 3, 4}},
        {"cancelled", wheat, std::nullopt, true, {}},
        {"no folder", wheat, ExportScope::All, false, {}},
    };
    for (const auto &c : cases) {
        // Clears the previous case's export, so that the file count below speaks for this case
        // alone.
        for (const QString &name : Exported())
            QFile::remove(out_ + u'/' + name);
        currentGrain = c.current;
        view.seen.clear();
        view.scope = c.scope;
        view.folder = c.folderChosen ? std::optional<QString>(out_) : std::nullopt;
        flow.btnExportClick();

        // The question names 小麦 in all five cases, also when the current grain is the variety 东小麦.
        QStringList expected{QStringLiteral("scope:小麦")};
        // The folder is asked for only once a scope is chosen. A cancelled scope therefore leaves
        // one entry in seen and a cancelled folder two, in both cases without a warning or a
        // message.
        if (c.scope)
            expected << QStringLiteral("folder");
        const QStringList files = Exported();
        if (c.codes.isEmpty()) {
            EXPECT_TRUE(files.isEmpty()) << c.what;
            EXPECT_EQ(view.seen, expected) << c.what;
            continue;
        }
        ASSERT_EQ(files.size(), 1) << c.what;
        EXPECT_TRUE(files[0].startsWith(QStringLiteral("干燥塔1号-校准-"))) << files[0].toStdString();
        QFile f(out_ + u'/' + files[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const CalibrationImport read = ReadCalibrationFile(f.readAll());
        EXPECT_EQ(read.panel, QStringLiteral("干燥塔1号")) << c.what;
        QList<int> codes;
        // The code is optional in a file that was read; -1 makes a missing one show up as a
        // mismatch in the list comparison.
        for (const CalibrationFileGrain &g : read.grains)
            codes << g.code.value_or(-1);
        EXPECT_EQ(codes, c.codes) << c.what;
        expected << QStringLiteral("information:校准文件已导出：") + out_ + u'/' + files[0];
        EXPECT_EQ(view.seen, expected) << c.what;
    }
}

TEST_F(CalibrationTransferFlowTest, AnExportThatFailsIsShownAsAWarning)
{
    view.scope = ExportScope::Current;
    view.folder = program_ + QStringLiteral("missing");
    flow.btnExportClick();
    // The scope question, the folder question and the warning. The assertion also guards the index
    // 2 used next.
    ASSERT_EQ(view.seen.size(), 3);
    EXPECT_TRUE(view.seen[2].startsWith(QStringLiteral("warning:校准文件写入失败（"))) << view.seen[2].toStdString();
}

TEST_F(CalibrationTransferFlowTest, RefusedFilesAreShownAndNothingIsWritten)
{
    // All columns of all rows, so a change to any field of the catalogue would show in the
    // comparison at the end.
    const QStringList rows = Query(Db("grain"), "SELECT * FROM grain ORDER BY id");
    const QString link = program_ + QStringLiteral("link.json");
    // The link leads to a file that would import, so the refusal comes from the link itself and
    // not from the content behind it.
    ASSERT_EQ(::symlink(WriteFile(program_ + QStringLiteral("real.json"), kWheatFile).toUtf8().constData(),
                        link.toUtf8().constData()),
              0);
    const struct {
        const char *what;
        QString path;
        QString warning; // the start of it
    } cases[] = {
        {"not a calibration file", WriteFile(program_ + QStringLiteral("a.json"), "[1,2]"),
         QStringLiteral("warning:不是校准文件")},
        {"too large", WriteFile(program_ + QStringLiteral("b.json"), QByteArray(kCalibrationFileMaxBytes + 10, ' ')),
         QStringLiteral("warning:文件超过1 MB，不是校准文件")},
        {"newer version",
         WriteFile(program_ + QStringLiteral("c.json"), R"({"format":"humitro-calibration","version":2})"),
         QStringLiteral("warning:校准文件版本较新，无法导入")},
        {"missing", program_ + QStringLiteral("none.json"), QStringLiteral("warning:校准文件读取失败（")},
        {"a link", link, QStringLiteral("warning:校准文件读取失败（")},
    };
    for (const auto &c : cases) {
        view.seen.clear();
        view.file = c.path;
        // The answer would be yes, so a refused file that still got as far as the review would go
        // on to import and fail the checks below.
        view.importAnswer = true;
        flow.btnImportClick();
        // The file question and the warning, with no review between them.
        ASSERT_EQ(view.seen.size(), 2) << c.what;
        EXPECT_TRUE(view.seen[1].startsWith(c.warning)) << view.seen[1].toStdString();
    }
    EXPECT_EQ(Query(Db("grain"), "SELECT * FROM grain ORDER BY id"), rows);
    EXPECT_TRUE(History().isEmpty());
}

TEST_F(CalibrationTransferFlowTest, APreviewThatIsCancelledWritesNothing)
{
    const QStringList rows = Query(Db("grain"), "SELECT * FROM grain ORDER BY id");
    view.file = WriteFile(program_ + QStringLiteral("in.json"), kWheatFile);
    view.importAnswer = false;
    flow.btnImportClick();
    // One importable grain is enough for the 1, although code 9 is refused. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(view.seen, (QStringList{"file", "review:入库:1"}));
    EXPECT_EQ(view.reviewed,
              (QStringList{"粮种代码[4][小麦]：校准系数 0,0.01,0,0,0 → 1,0.001,3E-6,-1E-9,0；截距 0 → 0.35",
                           "粮种代码[9]在本机没有对应的粮食种类，未导入"}));
    EXPECT_EQ(Query(Db("grain"), "SELECT * FROM grain ORDER BY id"), rows);
    EXPECT_TRUE(History().isEmpty());
}

TEST_F(CalibrationTransferFlowTest, TheImportAppliesTheFileAndTheCurrentGrainFollows)
{
    // The test rests on this: the file changes code 4, so the current grain must be that category
    // for its reload to be visible.
    ASSERT_EQ(currentGrain.cod, 4);
    view.file = WriteFile(program_ + QStringLiteral("in.json"), kWheatFile);
    view.importAnswer = true;
    flow.btnImportClick();
    // The page is refreshed before the closing message is shown.
    EXPECT_EQ(view.seen, (QStringList{"file", "review:入库:1", "refresh",
                                      "information:校准导入完成：\n粮种代码[4][小麦]：已导入校准系数和截距\n"
                                      "粮种代码[9]在本机没有对应的粮食种类，未导入"}));
    // The grain type the next measurement uses has the file's calibration.
    EXPECT_EQ(currentGrain.coef, (std::array<QString, 5>{"1", "0.001", "3E-6", "-1E-9", "0"}));
    EXPECT_EQ(currentGrain.intercept, QStringLiteral("0.35"));
    // Two entries for one grain, because the coefficients and the intercept are saved separately.
    EXPECT_EQ(History(), (QStringList{"4|导入自 入库", "4|导入自 入库"}));

    // The same file again: nothing left to import, the key is offered disabled.
    view.seen.clear();
    // importAnswer is still true from the first run, yet neither a refresh nor a message follows:
    // a yes counts for nothing when the review is not importable.
    flow.btnImportClick();
    EXPECT_EQ(view.seen, (QStringList{"file", "review:入库:0"}));
    EXPECT_EQ(History().size(), 2);
}

} // namespace
