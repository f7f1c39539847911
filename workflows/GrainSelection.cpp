/*
 * Keeps one current grain type in step between three list pages, the catalogue and the instrument.
 * A touch goes through Select, which replaces currentGrain, sends the change notice and lets
 * StartChange start an operation whose Report writes the outcome on the page that asked. Notices
 * come back through FollowCurrentGrain, which compares currentGrain with the copy each page last
 * showed and redraws the pages that differ. Adding, renaming and deleting work on the intercept
 * page's list; a rename that moves a variety to another code can also end in StartChange.
 */
#include "GrainSelection.h"

#include "ActuatorLib.h"
#include "GrainCatalogue.h"
#include "GrainNotice.h"
#include "ManualShell.h"
#include "TextForms.h"
#include "log4me.h"

namespace {

const QString kGrain = QStringLiteral("grain");

// There is no default label, so a compiler can warn when a new GrainPage is not handled; the last
// page leaves the switch and takes the final return.
OpRequest RequestOf(GrainPage page)
{
    switch (page) {
    case GrainPage::Test:
        return OpRequest::GrainFromTest;
    case GrainPage::Standard:
        return OpRequest::GrainFromStandard;
    case GrainPage::Intercept:
        break;
    }
    return OpRequest::GrainFromIntercept;
}

// A category entry is its plain name; varieties are "<category>-<name>".
bool IsCategoryEntry(const QString &listText) { return !listText.contains(u'-'); }

} // namespace

GrainSelection::GrainSelection(OperationsHost &host, ManualShell &shell, GrainTestView &test,
                               GrainStandardView &standard, GrainInterceptView &intercept)
    : host_(host),
      shell_(shell),
      test_(test),
      standard_(standard),
      intercept_(intercept)
{
    SetCurrentGrainListener([this] { FollowCurrentGrain(); });
}

// The listener holds this, so it must be taken out before the object goes; a later notice would
// call into a destroyed object.
GrainSelection::~GrainSelection() { SetCurrentGrainListener({}); }

GrainListView &GrainSelection::ListOf(GrainPage page) const
{
    switch (page) {
    case GrainPage::Test:
        return test_;
    case GrainPage::Standard:
        return standard_;
    case GrainPage::Intercept:
        break;
    }
    return intercept_;
}

// Since a refill clears the selection, the rename and delete keys return early until a row is
// selected again.
void GrainSelection::RefillList(GrainPage page) { ListOf(page).Fill(FillGrainList()); }

void GrainSelection::ShowOn(GrainPage page)
{
    const TGrainRec &g = currentGrain;
    switch (page) {
    case GrainPage::Test:
        test_.SetGrainCaption(FormatText(QStringLiteral("粮食种类 - [%s]"), {g.nam}));
        break;
    case GrainPage::Standard:
        standard_.ShowCoefficients(g.coef);
        standard_.SetGrainCaption(FormatText(QStringLiteral("选择 - [%s]"), {g.nam}));
        break;
    case GrainPage::Intercept:
        intercept_.SetIntercept(g.intercept);
        intercept_.SetGrainCaption(FormatText(QStringLiteral("粮食种类 - [%s]"), {g.nam}));
        break;
    }
    // A full copy, so later changes to currentGrain can be told from what the page shows. The
    // pages count from 1 and the slots from 0: Standard, 2, uses slot 1.
    shown_[static_cast<size_t>(page) - 1] = g;
}

void GrainSelection::ShowCurrentGrain()
{
    for (GrainPage page : {GrainPage::Test, GrainPage::Standard, GrainPage::Intercept})
        ShowOn(page);
}

void GrainSelection::FollowCurrentGrain()
{
    const TGrainRec &g = currentGrain;
    for (GrainPage page : {GrainPage::Test, GrainPage::Standard, GrainPage::Intercept}) {
        const std::optional<TGrainRec> &s = shown_[static_cast<size_t>(page) - 1];
        // A page that has shown nothing yet is left alone; its first ShowOn makes the copy to
        // compare with.
        if (!s)
            continue;
        // Name, code and flag count for each page, the coefficients just for Standard and the
        // intercept just for Intercept. A saved intercept therefore redraws the intercept page but
        // leaves coefficients being typed on the calibration page untouched.
        bool same = s->nam == g.nam && s->cod == g.cod && s->flag == g.flag;
        if (page == GrainPage::Standard)
            same = same && s->coef == g.coef;
        else if (page == GrainPage::Intercept)
            same = same && s->intercept == g.intercept;
        if (!same)
            ShowOn(page);
    }
}

void GrainSelection::Select(GrainPage page)
{
    GrainListView &list = ListOf(page);
    const int row = list.SelectedRow();
    if (row < 0)
        return;
    if (const auto refusal = host_.Check(RequestOf(page))) {
        ReportRefusal(shell_, *refusal);
        // The touch has already moved the highlight, so it is put back on the last remembered row;
        // -1 clears it when no type was chosen yet.
        list.SetHighlight(grainListIndex_);
        return;
    }
    // Looked up before anything changes: an entry the catalogue cannot resolve
    // throws and leaves the current type, the index and the instrument alone.
    TGrainRec chosen = LoadGrainByListText(list.SelectedText());
    grainListIndex_ = row;
    // The order matters: the listener and StartChange both read currentGrain, so it must hold the
    // new type before the notice goes out and the code is sent.
    currentGrain = std::move(chosen);
    CurrentGrainChanged();
    StartChange(page);
}

void GrainSelection::StartChange(GrainPage page)
{
    switch (page) {
    case GrainPage::Test:
        test_.ClearResults();
        break;
    case GrainPage::Standard:
        break;
    case GrainPage::Intercept:
        // Choosing the same type again gives FollowCurrentGrain no difference to act on, so the
        // field is set here; otherwise an edited intercept would stay in it.
        intercept_.SetIntercept(currentGrain.intercept);
        break;
    }
    OpSteps steps;
    // The page is fixed at the start: the change reports where it was asked for.
    steps.report = [this, page](int32_t result, const OpData &) { Report(page, result); };
    steps.faultStatus = [this](uint16_t code) { shell_.FaultStatus(code); };
    // Only the low 16 bits of the code go out, so 65537 would be sent as 1.
    host_.Start(OpKind::Grain, instrumentHandle, currentGrain.cod & 0xFFFF, 2, std::move(steps));
}

void GrainSelection::Report(GrainPage page, int32_t result)
{
    const bool ok = result == 0;
    // Read when the report arrives, not when the change started. A failed change is not rolled
    // back: currentGrain keeps the new type and the captions name it, while the status line tells
    // of the failure.
    const TGrainRec &g = currentGrain;
    switch (page) {
    case GrainPage::Test:
        shell_.SetStatusLine(StatusLine::ManTest, ok ? QStringLiteral("粮食品种修改成功，准备就绪！")
                                                     : QStringLiteral("粮食品种修改失败！"));
        test_.SetGrainCaption(FormatText(QStringLiteral("粮食种类 - [%s]"), {g.nam}));
        break;
    case GrainPage::Standard:
        shell_.SetStatusLine(StatusLine::Verify,
                             ok ? QStringLiteral("粮食品种修改成功，校准就绪！") : QStringLiteral("粮食品种修改失败"));
        // The coefficients are written again after a success and a failure alike, replacing
        // whatever was typed in the row meanwhile.
        standard_.ShowCoefficients(g.coef);
        standard_.SetGrainCaption(FormatText(QStringLiteral("选择 - [%s]"), {g.nam}));
        break;
    case GrainPage::Intercept:
        shell_.SetStatusLine(StatusLine::Inter, ok ? QStringLiteral("粮食品种修改成功，准备就绪！")
                                                   : QStringLiteral("粮食品种修改失败！"));
        intercept_.SetGrainCaption(FormatText(QStringLiteral("粮食种类 - [%s]"), {g.nam}));
        break;
    }
    LogInfo(FormatText(QStringLiteral("粮种：当前选中[%s], 代码[%d], 校准系数[%s,%s,%s,%s,%s]"),
                       {g.nam, g.cod, g.coef[0], g.coef[1], g.coef[2], g.coef[3], g.coef[4]}));
}

// A closed dialog, a missing category or a blank name ends silently; a name with a dash is refused
// with a message. Both add and rename pass through here before they touch the store.
std::optional<GrainNameInput> GrainSelection::AcceptedName(const std::optional<GrainNameInput> &typed)
{
    if (!typed || typed->category.nam.isEmpty())
        return std::nullopt;
    GrainNameInput input{typed->name.trimmed(), typed->category};
    if (input.name.isEmpty())
        return std::nullopt;
    // The list text "<category>-<name>" is split at its dashes to find the row again.
    if (input.name.contains(u'-')) {
        shell_.SetStatusLine(StatusLine::Inter, QStringLiteral("提示：粮种名称不能包含“-”，提交失败！"));
        return std::nullopt;
    }
    return input;
}

void GrainSelection::btnAddClick()
{
    const auto input = AcceptedName(intercept_.AskGrainName(QString()));
    if (!input)
        return;
    const auto &[name, category] = *input;
    // The category's code goes into the count along with the name, and a match ends the key before
    // anything is written.
    if (CountGrain(name, category.cod) > 0) {
        shell_.SetStatusLine(StatusLine::Inter, FormatText(QStringLiteral("提示：新增粮种 [%s-%s] 重名，提交失败！"),
                                                           {category.nam, name}));
        return;
    }
    // currentGrain is not changed here: the new variety becomes current only when it is touched in
    // a list.
    AddGrainVariety(category, name);
    RefillList(GrainPage::Intercept);
    shell_.SetStatusLine(StatusLine::Inter,
                         FormatText(QStringLiteral("提示：新增粮种 [%s-%s] 成功！"), {category.nam, name}));
}

void GrainSelection::btnModfyClick()
{
    const int row = intercept_.SelectedRow();
    if (row < 0)
        return;
    grainListIndex_ = row;
    const QString old = intercept_.SelectedText();
    // Categories keep their names.
    if (currentGrain.flag || IsCategoryEntry(old))
        return;
    QString oldCategory, oldName;
    SplitGrainListText(old, &oldCategory, &oldName);
    const auto input = AcceptedName(intercept_.AskGrainName(oldName));
    if (!input)
        return;
    const auto &[name, category] = *input;
    // Confirming the dialog unchanged must end here, because the count below would find the row
    // itself and report a duplicate.
    if (category.nam + u'-' + name == old)
        return;
    if (CountGrain(name, category.cod) > 0) {
        shell_.SetStatusLine(StatusLine::Inter, FormatText(QStringLiteral("提示：修改粮种 [%s-%s] 重名，提交失败！"),
                                                           {category.nam, name}));
        return;
    }
    // Kept before currentGrain is overwritten: the store needs the old code to find the row, and
    // the comparison further down needs it to see a move. The old name comes from the list text
    // and the old code from currentGrain, so both must describe the same row.
    const int oldCod = currentGrain.cod;
    RenameGrain(name, oldName, category.cod, oldCod);
    // The new code too, so that saving coefficients or the intercept finds the row.
    currentGrain.nam = name;
    currentGrain.cod = category.cod;
    // Sent after both name and code are set, so that no listener sees the new name with the old
    // code.
    CurrentGrainChanged();
    RefillList(GrainPage::Intercept);
    intercept_.SetGrainCaption(FormatText(QStringLiteral("粮食种类 - [%s]"), {name}));
    shell_.SetStatusLine(StatusLine::Inter,
                         FormatText(QStringLiteral("提示：修改粮种 [%s-%s] 成功！"), {category.nam, name}));
    LogInfo(FormatText(QStringLiteral("提示：数据库 [%s] 粮食名称 [%s] 更新成功."), {kGrain, name}));
    // A change of name alone ends here, since the instrument is sent just the code; a move from
    // code 3 to code 5 goes on.
    if (currentGrain.cod == oldCod)
        return;
    // The instrument measures by code: tell it as a selection on this page would.
    if (host_.Check(OpRequest::GrainFromIntercept))
        shell_.SetStatusLine(StatusLine::Inter, QStringLiteral("提示：粮种已移至新大类，请重新选择该粮种！"));
    else
        StartChange(GrainPage::Intercept);
}

void GrainSelection::btnDelClick()
{
    const int row = intercept_.SelectedRow();
    if (row < 0)
        return;
    grainListIndex_ = row;
    // Taken before the list is refilled, which drops the selection; the text is still needed for
    // the messages at the end.
    const QString entry = intercept_.SelectedText();
    // A category entry's text names the category row itself: never delete it.
    if (currentGrain.flag || IsCategoryEntry(entry)) {
        shell_.ErrorBox(QStringLiteral("错误：禁止删除大类粮种名称！"));
        return;
    }
    DeleteGrain(entry);
    RefillList(GrainPage::Intercept);
    intercept_.SetGrainCaption(QStringLiteral("粮食种类"));
    const QString done = FormatText(QStringLiteral("提示：成功删除 [%s] 粮种信息！"), {entry});
    shell_.SetStatusLine(StatusLine::Inter, done);
    LogInfo(done);
}
