#pragma once
// The grain lists of the test, calibration and intercept pages: touching an
// entry makes it the current grain type and sends its code to the instrument
// on a worker; the intercept page also adds, renames and deletes varieties.
// Store errors (AppError) go to the caller, which shows them.
#include "Global.h"
#include "Operations.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class ManualShell;

// The page whose list started a grain change (grainReportPage).
enum class GrainPage { Test = 1, Standard = 2, Intercept = 3 };

// One page's grain list: the list texts of the catalogue, one highlighted entry.
class GrainListView {
public:
    virtual ~GrainListView() = default;
    virtual void Fill(const QStringList &texts) = 0; // leaves nothing selected
    virtual int SelectedRow() const = 0;             // -1: none
    virtual QString SelectedText() const = 0;
    virtual void SetHighlight(int row) = 0; // -1: none
};

class GrainTestView : public GrainListView {
public:
    virtual void SetGrainCaption(const QString &text) = 0; // sLabel15
    virtual void ClearResults() = 0;                       // edtMoisture, edtWeightRatio, edtWeight, edtTemp, edtWater
};

class GrainStandardView : public GrainListView {
public:
    virtual void SetGrainCaption(const QString &text) = 0;                 // sLabel3
    virtual void ShowCoefficients(const std::array<QString, 5> &coef) = 0; // edtAutoCoef1..edtAutoCoef5
};

// What the name dialog hands back when the operator confirmed it.
struct GrainNameInput {
    QString name;       // as typed
    TGrainRec category; // the category row chosen in its selector
};

class GrainInterceptView : public GrainListView {
public:
    virtual void SetGrainCaption(const QString &text) = 0; // sLabel70
    virtual void SetIntercept(const QString &text) = 0;    // edtIntercept
    // Shows the touch keyboard and the name dialog with its category selector.
    // None when the dialog was closed without confirming.
    virtual std::optional<GrainNameInput> AskGrainName(const QString &initialText) = 0;
};

class GrainSelection final {
public:
    // Listens for changes of currentGrain (GrainNotice) from here on.
    GrainSelection(OperationsHost &host, ManualShell &shell, GrainTestView &test, GrainStandardView &standard,
                   GrainInterceptView &intercept);
    ~GrainSelection();
    GrainSelection(const GrainSelection &) = delete;
    GrainSelection &operator=(const GrainSelection &) = delete;

    // The three lists.
    void lbTypeClick() { Select(GrainPage::Test); }
    void lbType1Click() { Select(GrainPage::Standard); }
    void lbType2Click() { Select(GrainPage::Intercept); }
    // The editing keys below lbType2.
    void btnAddClick();
    void btnModfyClick();
    void btnDelClick();
    // A page was entered: its list shows the catalogue, nothing selected.
    void RefillList(GrainPage page);
    // The three pages show the grain type the next operation uses: the
    // captions, the calibration page's automatic row and the intercept page's
    // intercept. Until the first call (the pages are filled) nothing is shown.
    void ShowCurrentGrain();
    // The same on one page (the page just built).
    void ShowCurrentGrain(GrainPage page) { ShowOn(page); }
    // Shows currentGrain again on each page whose part of it changed since
    // that page last showed it; a row or intercept the operator is working on
    // stays while its grain type does. Called on every change notice and
    // whenever a page comes into sight.
    void FollowCurrentGrain();

private:
    void Select(GrainPage page);
    void StartChange(GrainPage page);
    void Report(GrainPage page, int32_t result);
    void ShowOn(GrainPage page);
    GrainListView &ListOf(GrainPage page) const;
    // The confirmed, trimmed name and its category; none when there is nothing
    // to do or the name was refused (said in lblInter).
    std::optional<GrainNameInput> AcceptedName(const std::optional<GrainNameInput> &typed);

    OperationsHost &host_;
    ManualShell &shell_;
    GrainTestView &test_;
    GrainStandardView &standard_;
    GrainInterceptView &intercept_;
    // Shared by the three lists; -1 until a type was chosen here.
    int grainListIndex_ = -1;
    // What each page (Test, Standard, Intercept) last showed of currentGrain.
    std::array<std::optional<TGrainRec>, 3> shown_;
};
