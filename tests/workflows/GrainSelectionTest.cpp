// Grain selection on the three pages and the catalogue editing keys of the
// intercept page: what reaches the instrument, the catalogue, the pages and
// the event log, and what is refused.
#include "WorkflowFixture.h"

#include "AppError.h"
#include "GrainCatalogue.h"
#include "GrainNotice.h"
#include "GrainSelection.h"

namespace {

// Drives GrainSelection through its click handlers with three recording page views, and checks the
// catalogue table, the instrument calls, the status lines and the log. A choice on a page sets the
// shared currentGrain and starts a Grain operation on the host; the outcome arrives later, so
// tests wait for idle before they read it. The catalogue starts with the four categories below at
// rows 0 to 3, which makes the first added variety row 4 and number 5. Adding and deleting send
// nothing to the instrument; a rename does when it changes the category code and the intercept
// page is not measuring.
const QStringList kCategories{QStringLiteral("稻谷"), QStringLiteral("玉米"), QStringLiteral("大豆"),
                              QStringLiteral("小麦")};
const QString kGrainPending = QStringLiteral("提示：当前粮种下发指令尚未结束，请稍后再试！");
const QString kNoDash = QStringLiteral("提示：粮种名称不能包含“-”，提交失败！");

// The list part common to the three page views, kept in plain fields so that a test can both play
// the operator by setting them and read what GrainSelection wrote. Base is the view interface of
// the page.
template <class Base>
struct RecordingList : Base {
    QStringList items;
    int selected = -1;
    QString caption;
    void Fill(const QStringList &texts) override
    {
        // Refilling drops the selection, so code that wants a row highlighted afterwards has to
        // set it again.
        items = texts;
        selected = -1;
    }
    int SelectedRow() const override { return selected; }
    QString SelectedText() const override
    {
        return selected >= 0 && selected < items.size() ? items[selected] : QString();
    }
    void SetHighlight(int row) override { selected = row; }
    void SetGrainCaption(const QString &text) override { caption = text; }
};

struct TestPageView final : RecordingList<GrainTestView> {
    // A count rather than a flag, so that a second clearing for one choice would show up.
    int cleared = 0;
    void ClearResults() override { ++cleared; }
};

struct StandardPageView final : RecordingList<GrainStandardView> {
    std::array<QString, 5> coef;
    void ShowCoefficients(const std::array<QString, 5> &c) override { coef = c; }
};

struct InterceptPageView final : RecordingList<GrainInterceptView> {
    QString intercept;
    std::optional<GrainNameInput> answer; // what the operator confirms; none: closed
    QStringList asked;                    // the initial texts the dialog opened with
    void SetIntercept(const QString &text) override { intercept = text; }
    // Returns at once with the prepared answer, which stays in place for later dialogs until a
    // test replaces or resets it.
    std::optional<GrainNameInput> AskGrainName(const QString &initialText) override
    {
        asked << initialText;
        return answer;
    }
};

class GrainSelectionTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
        // The lists are filled first because Fill drops the highlight; currentGrain is already set
        // by then, since ShowCurrentGrain takes the type to show from it.
        for (GrainPage p : {GrainPage::Test, GrainPage::Standard, GrainPage::Intercept})
            sel.RefillList(p);
        sel.ShowCurrentGrain(); // as the window does when it fills the pages
    }

    GrainListView &List(GrainPage page)
    {
        if (page == GrainPage::Test)
            return testView;
        if (page == GrainPage::Standard)
            return standardView;
        return interView;
    }
    // Moves the highlight before calling the handler, as a list box does on a real click. The
    // handler therefore finds the new row already selected, and a refused choice has to put the
    // old one back.
    void Click(GrainPage page, int row)
    {
        List(page).SetHighlight(row);
        if (page == GrainPage::Test)
            sel.lbTypeClick();
        else if (page == GrainPage::Standard)
            sel.lbType1Click();
        else
            sel.lbType2Click();
    }
    // A failed ASSERT here leaves only this helper, not the calling test, which goes on with the
    // type still changing.
    void ClickAndWait(GrainPage page, int row)
    {
        Click(page, row);
        ASSERT_TRUE(WaitIdle(OpKind::Grain));
    }
    // The category is looked up when the answer is prepared, so its row must be in the catalogue
    // at that moment.
    void Answer(const QString &name, const char *category)
    {
        interView.answer = GrainNameInput{name, LoadGrainByListText(QString::fromUtf8(category))};
    }
    void Add(const QString &name, const char *category)
    {
        Answer(name, category);
        sel.btnAddClick();
    }
    // 稻谷-早籼稻 as the current type, chosen on the intercept page (row 4).
    void ChooseNewVariety()
    {
        Add(QStringLiteral("早籼稻"), "稻谷");
        ClickAndWait(GrainPage::Intercept, 4);
        ASSERT_EQ(currentGrain.nam, QStringLiteral("早籼稻"));
        // Drops the traces of the preparation, so that the calls, lines and dialogs a test finds
        // afterwards come from its own steps. The new variety remains both the current type and
        // the selected row.
        fake.reset();
        shell.shown.clear();
        interView.asked.clear();
    }
    // Rows with flag 0 are the varieties; categories carry another flag and stay out. Each row
    // reads code|number|name in the order of insertion, so 1|5|早籼稻 is number 5 under the category
    // with code 1.
    QStringList Varieties() const
    {
        return Query(Db("grain"), "SELECT cod, no, nam FROM grain WHERE flag = 0 ORDER BY id");
    }

    TestPageView testView;
    StandardPageView standardView;
    InterceptPageView interView;
    // Declared after the three views it works on: members are built in this order and destroyed in
    // reverse, so the views exist for as long as the selection does.
    GrainSelection sel{host, shell, testView, standardView, interView};
};

TEST_F(GrainSelectionTest, ListsShowTheCatalogueAndAnAddedVariety)
{
    EXPECT_EQ(testView.items, kCategories);
    EXPECT_EQ(standardView.items, kCategories);
    EXPECT_EQ(interView.items, kCategories);

    Add(QStringLiteral("早籼稻"), "稻谷");
    EXPECT_EQ(interView.asked, QStringList{QString()});
    EXPECT_EQ(interView.items, kCategories + QStringList{QStringLiteral("稻谷-早籼稻")});
    // The list was refilled for the new entry and nothing is highlighted; an added variety is not
    // chosen automatically.
    EXPECT_EQ(interView.selected, -1);
    EXPECT_EQ(shell.shown, QStringList{Line(StatusLine::Inter, QStringLiteral("提示：新增粮种 [稻谷-早籼稻] 成功！"))});
    // The category's code and coefficients, intercept 0, the next number.
    EXPECT_EQ(Query(Db("grain"), "SELECT cod, no, coef1, coef2, coef3, coef4, coef5, intercept, flag FROM grain "
                                 "WHERE nam = '早籼稻'"),
              QStringList{QStringLiteral("1|5|0|0.01|0|0|0|0|0")});
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]系统：数据库 [grain] 新增一条粮种信息.")));
    // Neither the current type nor the instrument is touched.
    EXPECT_EQ(currentGrain.nam, QStringLiteral("小麦"));
    EXPECT_EQ(fake.calls(), QString());
}

TEST_F(GrainSelectionTest, AddTrimsAndRefusesDuplicatesAndDashes)
{
    // The cases run in order on one catalogue, and a refusal depends on what earlier cases added.
    // Names must be unique within a category only, so 早籼稻 is refused a second time under 稻谷 but
    // accepted under 小麦. Blanks around the name are cut before the comparison, and a name of
    // blanks alone is dropped without a message.
    struct Case {
        const char *typed, *category;
        QStringList shown;
    } cases[] = {
        {"早籼稻", "稻谷", {Line(StatusLine::Inter, QStringLiteral("提示：新增粮种 [稻谷-早籼稻] 成功！"))}},
        {"早籼稻", "稻谷", {Line(StatusLine::Inter, QStringLiteral("提示：新增粮种 [稻谷-早籼稻] 重名，提交失败！"))}},
        {"早籼稻", "小麦", {Line(StatusLine::Inter, QStringLiteral("提示：新增粮种 [小麦-早籼稻] 成功！"))}},
        {"  晚籼稻 ", "稻谷", {Line(StatusLine::Inter, QStringLiteral("提示：新增粮种 [稻谷-晚籼稻] 成功！"))}},
        {" 晚籼稻", "稻谷", {Line(StatusLine::Inter, QStringLiteral("提示：新增粮种 [稻谷-晚籼稻] 重名，提交失败！"))}},
        {"   ", "稻谷", {}},
        // Listed as 稻谷-籼-稻, the row could never be found again.
        {"籼-稻", "稻谷", {Line(StatusLine::Inter, kNoDash)}},
    };
    for (const Case &c : cases) {
        shell.shown.clear();
        Add(QString::fromUtf8(c.typed), c.category);
        EXPECT_EQ(shell.shown, c.shown) << c.typed;
    }
    // Three of the seven entries were stored, with the numbers 5, 6 and 7: a refused entry uses up
    // no number.
    EXPECT_EQ(Varieties(),
              (QStringList{QStringLiteral("1|5|早籼稻"), QStringLiteral("4|6|早籼稻"), QStringLiteral("1|7|晚籼稻")}));
}

TEST_F(GrainSelectionTest, ACancelledDialogAddsAndRenamesNothing)
{
    ChooseNewVariety();
    // A refused add: the old code kept its category for the next dialog.
    Add(QStringLiteral("早籼稻"), "稻谷");
    ASSERT_EQ(shell.Last(), Line(StatusLine::Inter, QStringLiteral("提示：新增粮种 [稻谷-早籼稻] 重名，提交失败！")));
    shell.shown.clear();
    // No answer stands for a dialog closed without confirming. The row is selected again by hand,
    // so that the rename has an entry to work on and does open its dialog.
    interView.answer.reset();
    interView.selected = 4;
    sel.btnModfyClick();
    sel.btnAddClick();
    // One dialog for the refused add, one for the rename and one for the last add; the two closed
    // ones leave no message.
    EXPECT_EQ(interView.asked.size(), 3);
    EXPECT_TRUE(shell.shown.isEmpty());
    EXPECT_EQ(Varieties(), QStringList{QStringLiteral("1|5|早籼稻")});
    EXPECT_EQ(currentGrain.nam, QStringLiteral("早籼稻"));
    EXPECT_EQ(fake.calls(), QString());
}

TEST_F(GrainSelectionTest, RenameWithinItsCategory)
{
    // Added first, 晚籼稻 takes row 4 and number 5, which puts 早籼稻, the type to be renamed, at row 5
    // with number 6.
    Add(QStringLiteral("晚籼稻"), "稻谷");
    Add(QStringLiteral("早籼稻"), "稻谷");
    ClickAndWait(GrainPage::Intercept, 5);
    fake.reset();
    struct Case {
        const char *typed, *category;
        QStringList shown;
        QStringList varieties;
    } cases[] = {
        // The same entry again: nothing, not even a message.
        {" 早籼稻", "稻谷", {}, {"1|5|晚籼稻", "1|6|早籼稻"}},
        {"晚籼稻",
         "稻谷",
         {Line(StatusLine::Inter, QStringLiteral("提示：修改粮种 [稻谷-晚籼稻] 重名，提交失败！"))},
         {"1|5|晚籼稻", "1|6|早籼稻"}},
        {"早-籼稻", "稻谷", {Line(StatusLine::Inter, kNoDash)}, {"1|5|晚籼稻", "1|6|早籼稻"}},
        {"", "稻谷", {}, {"1|5|晚籼稻", "1|6|早籼稻"}},
        {"中籼稻",
         "稻谷",
         {Line(StatusLine::Inter, QStringLiteral("提示：修改粮种 [稻谷-中籼稻] 成功！"))},
         {"1|5|晚籼稻", "1|6|中籼稻"}},
    };
    for (const Case &c : cases) {
        shell.shown.clear();
        interView.asked.clear();
        // Selected anew for each case, since a refilled list loses its highlight. The successful
        // rename has to stay the last case: each case expects the dialog to open with the old
        // name.
        interView.selected = 5;
        Answer(QString::fromUtf8(c.typed), c.category);
        sel.btnModfyClick();
        EXPECT_EQ(interView.asked, QStringList{QStringLiteral("早籼稻")}) << c.typed;
        EXPECT_EQ(shell.shown, c.shown) << c.typed;
        // A successful rename keeps the code and number of the row, 1 and 6, and changes the name
        // alone.
        EXPECT_EQ(Varieties(), c.varieties) << c.typed;
    }
    EXPECT_EQ(currentGrain.nam, QStringLiteral("中籼稻"));
    EXPECT_EQ(currentGrain.cod, 1);
    EXPECT_EQ(interView.items.last(), QStringLiteral("稻谷-中籼稻"));
    EXPECT_EQ(interView.caption, QStringLiteral("粮食种类 - [中籼稻]"));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]提示：数据库 [grain] 粮食名称 [中籼稻] 更新成功.")));
    // Same code: the instrument needs no word.
    EXPECT_FALSE(host.Busy(OpKind::Grain));
    EXPECT_EQ(fake.calls(), QString());
}

TEST_F(GrainSelectionTest, RenameIntoAnotherCategoryMovesTheTypeAndTellsTheInstrument)
{
    ChooseNewVariety();
    // Emptied so that the 0 expected further down can only have been written by the page being
    // shown again after the move.
    interView.intercept.clear();
    interView.selected = 4;
    Answer(QStringLiteral("早籼稻"), "小麦");
    sel.btnModfyClick();
    // The row keeps its number 5 while its code goes from 1 to 4.
    EXPECT_EQ(Varieties(), QStringList{QStringLiteral("4|5|早籼稻")});
    EXPECT_EQ(currentGrain.cod, 4);
    EXPECT_EQ(interView.items[4], QStringLiteral("小麦-早籼稻"));
    // The command is already under way when the key handler returns, but its result is not in yet.
    // That is why the rename message comes before the line about the changed type.
    ASSERT_TRUE(host.Busy(OpKind::Grain));
    ASSERT_TRUE(WaitIdle(OpKind::Grain));
    // The third argument is the category code, here the new 4.
    EXPECT_EQ(fake.calls(), QStringLiteral("SendCommands(7,5,4,2,0);ReadFaultCode();"));
    EXPECT_EQ(shell.shown, (QStringList{Line(StatusLine::Inter, QStringLiteral("提示：修改粮种 [小麦-早籼稻] 成功！")),
                                        Line(StatusLine::Inter, QStringLiteral("粮食品种修改成功，准备就绪！")),
                                        QStringLiteral("fault:0")}));
    EXPECT_EQ(interView.intercept, QStringLiteral("0"));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]粮种：当前选中[早籼稻], 代码[4], 校准系数[0,0.01,0,0,0]")));
    // A later save finds the moved row.
    SaveGrainIntercept(QStringLiteral("1.5"));
    EXPECT_EQ(Query(Db("grain"), "SELECT intercept FROM grain WHERE nam = '早籼稻'"),
              QStringList{QStringLiteral("1.5")});
}

TEST_F(GrainSelectionTest, AMoveWhileTheInterceptPageMeasuresAsksForANewSelection)
{
    ChooseNewVariety();
    // The delay keeps the intercept measurement running while the rename below is carried out;
    // without it the measurement could be over first and the refusal to send would not be tested.
    fake.set("SendCommandsDelayMs", 300);
    host.Start(OpKind::Intercept, 7, 0, 30, {});
    interView.selected = 4;
    Answer(QStringLiteral("早籼稻"), "大豆");
    sel.btnModfyClick();
    EXPECT_EQ(Varieties(), QStringList{QStringLiteral("3|5|早籼稻")});
    // Catalogue and current type move at once even though the instrument cannot be told now. It
    // still works with the old code, so the operator is asked to choose the type again.
    EXPECT_EQ(currentGrain.cod, 3);
    EXPECT_FALSE(host.Busy(OpKind::Grain));
    EXPECT_EQ(shell.Last(), Line(StatusLine::Inter, QStringLiteral("提示：粮种已移至新大类，请重新选择该粮种！")));
    ASSERT_TRUE(WaitIdle(OpKind::Intercept));
    // Read only after the measurement has ended, so that a type change merely put off until then
    // would be caught too.
    EXPECT_FALSE(fake.calls().contains(QStringLiteral("SendCommands(7,5,")));
}

TEST_F(GrainSelectionTest, EditingKeysLeaveCategoriesAndEmptySelectionsAlone)
{
    Add(QStringLiteral("早籼稻"), "稻谷");
    shell.shown.clear();
    interView.asked.clear();
    struct Case {
        // Both the type in use and the selected entry must be a variety before a key acts. The
        // first case selects the variety at row 4 while a category is in use, and the last has it
        // the other way round.
        const char *current;
        int selected;
    } cases[] = {
        {"小麦", 4}, // the current type is a category, whatever entry is selected
        {"小麦", 3},
        {"稻谷-早籼稻", 0}, // a category entry names the category row itself
    };
    for (const Case &c : cases) {
        currentGrain = LoadGrainByListText(QString::fromUtf8(c.current));
        interView.selected = c.selected;
        sel.btnDelClick();
        EXPECT_EQ(shell.shown, QStringList{QStringLiteral("error:错误：禁止删除大类粮种名称！")}) << c.current;
        shell.shown.clear();
        // A confirmed answer is ready, so a dialog opened by mistake would rename a row and show
        // up in the catalogue check at the end.
        Answer(QStringLiteral("新名"), "稻谷");
        sel.btnModfyClick();
        EXPECT_TRUE(shell.shown.isEmpty()) << c.current;
    }
    // Nothing selected: nothing at all.
    interView.selected = -1;
    // The last case left 稻谷-早籼稻 as the current type, so the silence here comes from the missing
    // selection and not from the category rule.
    sel.btnDelClick();
    sel.btnModfyClick();
    EXPECT_TRUE(shell.shown.isEmpty());
    EXPECT_TRUE(interView.asked.isEmpty());
    EXPECT_EQ(Query(Db("grain"), "SELECT nam FROM grain ORDER BY id"),
              kCategories + QStringList{QStringLiteral("早籼稻")});
}

TEST_F(GrainSelectionTest, DeleteRemovesTheSelectedVariety)
{
    ChooseNewVariety();
    interView.selected = 4;
    // Set by hand so that the bare caption expected below must come from the deletion.
    interView.caption = QStringLiteral("粮食种类 - [早籼稻]");
    sel.btnDelClick();
    EXPECT_TRUE(Varieties().isEmpty());
    EXPECT_EQ(interView.items, kCategories);
    EXPECT_EQ(interView.caption, QStringLiteral("粮食种类"));
    EXPECT_EQ(shell.shown,
              QStringList{Line(StatusLine::Inter, QStringLiteral("提示：成功删除 [稻谷-早籼稻] 粮种信息！"))});
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]提示：成功删除 [稻谷-早籼稻] 粮种信息！")));
    EXPECT_EQ(currentGrain.nam, QStringLiteral("早籼稻")); // kept in memory
    EXPECT_EQ(fake.calls(), QString());
}

TEST_F(GrainSelectionTest, SelectionSendsTheTypeAndReportsOnItsPage)
{
    Add(QStringLiteral("早籼稻"), "大豆");
    // Gives the variety an intercept other than the 0 it was added with, so that the pages can be
    // seen to show the stored value.
    UpdateGrainIntercept(QStringLiteral("0.5"), QStringLiteral("早籼稻"), 3);
    for (GrainPage p : {GrainPage::Test, GrainPage::Standard, GrainPage::Intercept})
        sel.RefillList(p);
    const std::array<QString, 5> coef{QStringLiteral("0"), QStringLiteral("0.01"), QStringLiteral("0"),
                                      QStringLiteral("0"), QStringLiteral("0")};
    struct Case {
        GrainPage page;
        int result;
        QString line;
    } cases[] = {
        {GrainPage::Test, 0, Line(StatusLine::ManTest, QStringLiteral("粮食品种修改成功，准备就绪！"))},
        {GrainPage::Test, -1, Line(StatusLine::ManTest, QStringLiteral("粮食品种修改失败！"))},
        {GrainPage::Standard, 0, Line(StatusLine::Verify, QStringLiteral("粮食品种修改成功，校准就绪！"))},
        {GrainPage::Standard, -1, Line(StatusLine::Verify, QStringLiteral("粮食品种修改失败"))},
        {GrainPage::Intercept, 0, Line(StatusLine::Inter, QStringLiteral("粮食品种修改成功，准备就绪！"))},
        {GrainPage::Intercept, -1, Line(StatusLine::Inter, QStringLiteral("粮食品种修改失败！"))},
    };
    for (const Case &c : cases) {
        const int page = static_cast<int>(c.page);
        // Back to 小麦 before each case, so that choosing 早籼稻 is a real change and not what the case
        // before left behind.
        currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
        // Assigning fresh views wipes what they recorded but keeps the same objects, so sel goes
        // on working with them. Their lists are empty afterwards and have to be refilled before
        // row 4 can be clicked.
        testView = TestPageView{};
        standardView = StandardPageView{};
        interView = InterceptPageView{};
        for (GrainPage p : {GrainPage::Test, GrainPage::Standard, GrainPage::Intercept})
            sel.RefillList(p);
        sel.ShowCurrentGrain();
        shell.shown.clear();
        fake.reset();
        fake.set("SendCommands", c.result);
        // A fault code other than 0 shows that the code is read and passed on after a failed
        // change as well as after a successful one.
        fake.set("Fault", 16);
        Click(c.page, 4);
        ASSERT_TRUE(WaitIdle(OpKind::Grain));
        EXPECT_EQ(fake.calls(), QStringLiteral("SendCommands(7,5,3,2,0);ReadFaultCode();")) << page;
        EXPECT_EQ(shell.shown, (QStringList{c.line, QStringLiteral("fault:16")})) << page;
        // A failed change keeps the new type all the same.
        EXPECT_EQ(currentGrain.nam, QStringLiteral("早籼稻")) << page;
        // Every page shows the type now in use, whichever page chose it.
        EXPECT_EQ(testView.caption, QStringLiteral("粮食种类 - [早籼稻]")) << page;
        EXPECT_EQ(standardView.caption, QStringLiteral("选择 - [早籼稻]")) << page;
        EXPECT_EQ(interView.caption, QStringLiteral("粮食种类 - [早籼稻]")) << page;
        EXPECT_EQ(interView.intercept, QStringLiteral("0.5")) << page;
        EXPECT_EQ(standardView.coef, coef) << page;
        // The results of the last test are cleared only by a choice on the test page.
        EXPECT_EQ(testView.cleared, c.page == GrainPage::Test ? 1 : 0) << page;
    }
    EXPECT_TRUE(LogLines().contains(QStringLiteral("[info ]粮种：当前选中[早籼稻], 代码[3], 校准系数[0,0.01,0,0,0]")));
}

TEST_F(GrainSelectionTest, SelectionRefusedWhileItsPageMeasuresOrAChangeRuns)
{
    struct Case {
        GrainPage page;
        OpKind running;
        QString warning;
    } cases[] = {
        {GrainPage::Test, OpKind::ManTest, QStringLiteral("提示：当前正在进行含水率检测，请稍后再试！")},
        {GrainPage::Standard, OpKind::Verify, QStringLiteral("提示：当前正在进行校准检测，请稍后再试！")},
        {GrainPage::Intercept, OpKind::Intercept, QStringLiteral("提示：当前正在调整截距，请稍后再试！")},
        {GrainPage::Test, OpKind::Grain, kGrainPending},
        {GrainPage::Intercept, OpKind::Grain, kGrainPending},
    };
    for (const Case &c : cases) {
        const int page = static_cast<int>(c.page);
        fake.reset();
        ClickAndWait(GrainPage::Test, 1); // 玉米 at the shared position 1
        // Set after the preparing choice has finished, so that only the operation started next is
        // slow enough to be still running at the click.
        fake.set("SendCommandsDelayMs", 300);
        host.Start(c.running, 7, 0, 30, {});
        shell.shown.clear();
        Click(c.page, 3);
        EXPECT_EQ(shell.shown, QStringList{QStringLiteral("warning:") + c.warning}) << page;
        // The refused click had moved the highlight to row 3; it must return to row 1, the type
        // still in use, on the calibration and intercept pages too.
        EXPECT_EQ(List(c.page).SelectedRow(), 1) << page;
        EXPECT_EQ(currentGrain.nam, QStringLiteral("玉米")) << page;
        ASSERT_TRUE(WaitIdle(c.running)) << page;
        // Row 3 is 小麦 with code 4. Waiting for the running operation first makes sure that no
        // command for it follows later.
        EXPECT_FALSE(fake.calls().contains(QStringLiteral("SendCommands(7,5,4,"))) << page;
    }
}

TEST_F(GrainSelectionTest, CalibrationSelectionAcceptedWhileAManualTestRuns)
{
    fake.set("SendCommandsDelayMs", 300);
    host.Start(OpKind::ManTest, 7, 0, 30, {});
    // A page refuses a choice during its own measurement or a running type change. A manual test
    // belongs to the test page, so the calibration page may start a Grain operation beside it.
    Click(GrainPage::Standard, 2);
    EXPECT_TRUE(host.Busy(OpKind::Grain));
    ASSERT_TRUE(WaitIdle(OpKind::Grain));
    ASSERT_TRUE(WaitIdle(OpKind::ManTest));
    EXPECT_EQ(shell.shown, (QStringList{Line(StatusLine::Verify, QStringLiteral("粮食品种修改成功，校准就绪！")),
                                        QStringLiteral("fault:0")}));
    EXPECT_EQ(currentGrain.nam, QStringLiteral("大豆"));
}

TEST_F(GrainSelectionTest, TheRunningChangeReportsToThePageThatStartedIt)
{
    fake.set("SendCommandsDelayMs", 300);
    Click(GrainPage::Test, 0);
    // Comes while the first change is still delayed, so it is refused although it is made on
    // another page.
    Click(GrainPage::Standard, 2);
    EXPECT_EQ(standardView.selected, 0); // back to the position chosen on the test page
    ASSERT_TRUE(WaitIdle(OpKind::Grain));
    // The warning is shown at once and so precedes the result, which goes to the line of the test
    // page where the change began.
    EXPECT_EQ(shell.shown, (QStringList{QStringLiteral("warning:") + kGrainPending,
                                        Line(StatusLine::ManTest, QStringLiteral("粮食品种修改成功，准备就绪！")),
                                        QStringLiteral("fault:0")}));
    EXPECT_EQ(testView.caption, QStringLiteral("粮食种类 - [稻谷]"));
    EXPECT_EQ(standardView.caption, QStringLiteral("选择 - [稻谷]"));
    EXPECT_EQ(currentGrain.nam, QStringLiteral("稻谷"));
}

// What changes the type in use elsewhere (an automatic measurement, a fit or
// a save on another page) reaches every page; a page keeps what the operator
// works on while its part of the type stays.
TEST_F(GrainSelectionTest, PagesFollowTheTypeInUseWhereverItChanged)
{
    // Stored before the type is loaded, so that rice carries an intercept of 0.14 that the page
    // can be checked against.
    UpdateGrainIntercept(QStringLiteral("0.14"), QStringLiteral("稻谷"), 1);
    const TGrainRec rice = LoadGrainByListText(QStringLiteral("稻谷"));
    const TGrainRec soy = LoadGrainByListText(QStringLiteral("大豆"));
    const std::array<QString, 5> typed{"1", "2", "3", "4", "5"};

    // Told, as automatic mode tells of a measurement of another grain.
    currentGrain = rice;
    CurrentGrainChanged();
    EXPECT_EQ(testView.caption, QStringLiteral("粮食种类 - [稻谷]"));
    EXPECT_EQ(standardView.caption, QStringLiteral("选择 - [稻谷]"));
    EXPECT_EQ(interView.caption, QStringLiteral("粮食种类 - [稻谷]"));
    EXPECT_EQ(interView.intercept, QStringLiteral("0.14"));
    EXPECT_EQ(standardView.coef, rice.coef);

    // The same type again, or a change of a part another page shows: the
    // operator's row and intercept stay.
    standardView.coef = typed;
    // Stands for values typed by the operator and not yet saved, different from those of the type
    // in use; an unwanted refresh would overwrite them.
    interView.intercept = QStringLiteral("0.7");
    CurrentGrainChanged();
    // Only the coefficients change, so the calibration page takes the new ones while the 0.7 on
    // the intercept page survives.
    currentGrain.coef = {"9", "0.001", "0", "0", "0"};
    CurrentGrainChanged();
    EXPECT_EQ(standardView.coef, currentGrain.coef);
    EXPECT_EQ(interView.intercept, QStringLiteral("0.7"));
    standardView.coef = typed;
    // The reverse case: the new intercept is shown and the typed coefficients stay.
    currentGrain.intercept = QStringLiteral("0.2");
    CurrentGrainChanged();
    EXPECT_EQ(standardView.coef, typed);
    EXPECT_EQ(interView.intercept, QStringLiteral("0.2"));

    // Not told: a page coming into sight catches up.
    currentGrain = soy;
    // Assigning currentGrain alone notifies nobody, so the pages still show 稻谷 until
    // FollowCurrentGrain compares and catches up.
    EXPECT_EQ(testView.caption, QStringLiteral("粮食种类 - [稻谷]"));
    sel.FollowCurrentGrain();
    EXPECT_EQ(testView.caption, QStringLiteral("粮食种类 - [大豆]"));
    EXPECT_EQ(standardView.caption, QStringLiteral("选择 - [大豆]"));
    EXPECT_EQ(standardView.coef, soy.coef);
    EXPECT_EQ(interView.intercept, soy.intercept);
    EXPECT_TRUE(shell.shown.isEmpty());
    EXPECT_EQ(fake.calls(), QString()); // showing sends nothing to the instrument
}

TEST_F(GrainSelectionTest, AnEntryTheCatalogueCannotResolveChangesNothing)
{
    // A variety whose category row is gone is listed with a leading "-".
    InsertGrain(9, QStringLiteral("5"), QStringLiteral("孤儿"), {}, QStringLiteral("0"), false);
    sel.RefillList(GrainPage::Intercept);
    // Makes sure that the entry clicked next, row 4 after the four categories, is the one without
    // a category.
    ASSERT_EQ(interView.items.last(), QStringLiteral("-孤儿"));
    // The lookup fails before anything is taken over, and the error passes through the click
    // handler to the caller. The old type therefore stays in use and no operation starts.
    EXPECT_THROW(Click(GrainPage::Intercept, 4), AppError);
    EXPECT_EQ(currentGrain.nam, QStringLiteral("小麦"));
    EXPECT_FALSE(host.Busy(OpKind::Grain));
    EXPECT_EQ(fake.calls(), QString());
}

} // namespace
