// The five-point calibration page ("手动-校准").
#include "pages/StandardPage.h"
#include "CalibrationImportDialog.h"
#include "CurveDialog.h"
#include "FileChooser.h"
#include "ModalSeam.h"
#include "Program.h"
#include "Theme.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"

#include <QDir>
#include <QFileDialog>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

// Only the bare page; the calibration workflow may already call the view methods, which then do
// nothing or return empty values. transfer_ receives the page as its view through its initialiser
// in the class.
StandardPage::StandardPage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    setObjectName(QStringLiteral("tsStandard"));
}

// Lays out the five points as columns and wires the keys to the calibration, the grain list and
// the file transfer. Points count from 1 to 5 in object names and workflow calls, while the arrays
// are indexed from 0, hence the n - 1 throughout.
void StandardPage::Build()
{
    const int type = window_.screenType();
    ui_ = std::make_unique<Controls>();
    QWidget *page = this;
    kit::WorkingFrame(page, type, QStringLiteral("仪器校准"), "sBitBtn8", true);
    kit::HeaderKey(page, "sBitBtn27", "intercept", 120);
    kit::HeaderKey(page, "sBitBtn13", "weight", 215);
    window_.StatusLabelMade(kit::StatusLabel(page, "sLabel75"));

    kit::Label(page, "sLabel21", QStringLiteral("计时器"), kit::At(type, QRect(40, 112, 90, 40), 10), "caption");
    ui_->mtVerifyClock = kit::Odometer(page, "mtVerifyClock", kit::At(type, QRect(130, 110, 150, 44), 10));
    ui_->lblVerify = kit::Label(page, "lblVerify", QString(), kit::At(type, QRect(300, 112, 690, 40), 10), "line");
    kit::Bevel(page, "Bevel2", kit::At(type, QRect(30, 165, 964, 3), 15));

    static const char *const points[5] = {"低校准点", "次低校准点", "中校准点", "次高校准点", "高校准点"};
    static const char *const pointLabels[5] = {"sLabel25", "sLabel26", "sLabel27", "sLabel28", "sLabel29"};
    // Each entry pairs with the entry of the same index in up, and a label at the left takes the
    // same pair as the five controls beside it, so a line stays level on both screens.
    const int row[] = {180, 220, 280, 400, 470, 540}; // captions, test, keys, moisture, auto, manual
    // The same rows on the shorter screen: the three under the divider keep
    // clear of it and of each other.
    const int up[] = {21, 24, 34, 100, 110, 120};
    kit::Label(page, "sLabel20", QStringLiteral("测试值(mV)"), kit::At(type, QRect(20, row[1], 165, 44), up[1]),
               "caption");
    kit::Label(page, "sLabel22", QStringLiteral("实际水份值(%)"), kit::At(type, QRect(20, row[3], 165, 44), up[3]),
               "caption");
    kit::Label(page, "sLabel23", QStringLiteral("自动校准系数"), kit::At(type, QRect(20, row[4], 165, 44), up[4]),
               "caption");
    kit::Label(page, "sLabel24", QStringLiteral("手动校准系数"), kit::At(type, QRect(20, row[5], 165, 44), up[5]),
               "caption");
    for (int n = 1; n <= 5; ++n) {
        // The columns start at 190, 310, 430, 550 and 670. At 110 wide they leave a gap of 10, and
        // the last ends at 780, clear of the grain list at 800.
        const int x = 190 + (n - 1) * 120;
        // Gives edtTest3 for the stem edtTest and n = 3. The returned byte array is a temporary
        // that lives to the end of the full expression, so constData() may be used inside the call
        // but must not be kept after it.
        auto name = [n](const char *stem) { return QByteArray(stem) + QByteArray::number(n); };
        kit::Label(page, pointLabels[n - 1], QString::fromUtf8(points[n - 1]),
                   kit::At(type, QRect(x, row[0], 110, 36), up[0]), "point")
            ->setAlignment(Qt::AlignCenter);
        // Test values and automatic coefficients are filled in by code, through SetTestText and
        // SetAutoCoefText. The moisture and manual coefficient rows are the ones typed on the
        // keypad.
        ui_->edtTest[n - 1] = kit::Display(page, name("edtTest").constData(), QStringLiteral("0"),
                                           kit::At(type, QRect(x, row[1], 110, 44), up[1]));
        ui_->btnVerify[n - 1] = kit::Key(page, name("btnVerify").constData(), QStringLiteral("检测%1").arg(n),
                                         kit::At(type, QRect(x, row[2], 110, 50), up[2]), n);
        ui_->edtMois[n - 1] = kit::KeypadField(page, name("edtMois").constData(), n, QStringLiteral("0"),
                                               kit::At(type, QRect(x, row[3], 110, 44), up[3]));
        ui_->edtAutoCoef[n - 1] = kit::Display(page, name("edtAutoCoef").constData(), QStringLiteral("0.0000"),
                                               kit::At(type, QRect(x, row[4], 110, 44), up[4]));
        // The moisture fields already take the keypad numbers 1 to 5, so this row uses 5 + n,
        // which is 6 to 10, and no two fields of the page share a number.
        ui_->edtManCoef[n - 1] = kit::KeypadField(page, name("edtManCoef").constData(), 5 + n, QStringLiteral("0.0000"),
                                                  kit::At(type, QRect(x, row[5], 110, 44), up[5]));
    }

    ui_->sLabel3 =
        kit::Label(page, "sLabel3", QStringLiteral("粮食种类"), kit::At(type, QRect(800, 175, 200, 40), 17), "caption");
    // On the shorter screen the list gives up rows so that 切换 and the file
    // keys below it keep clear of each other and of the bottom bar.
    ui_->lbType1 = kit::List(page, "lbType1", kit::At(type, QRect(800, 215, 190, 300), 16, 10, -50));
    // The wide keys' pictures keep the design size on the shorter keys.
    ui_->btnSwitchCoef =
        kit::WideKey(page, "btnSwitchCoef", QStringLiteral("切  换"), "switch", QRect(800, 560, 190, 70));
    // Replaces the design rectangle given to WideKey just above; the order matters, because the
    // picture is meant to follow the design size and not this one.
    ui_->btnSwitchCoef->setGeometry(kit::At(type, QRect(800, 560, 190, 70), 105, 0, -14));
    // Calibration files for the other panels, beside the page's own keys.
    ui_->btnCalibExport =
        kit::Key(page, "btnCalibExport", QStringLiteral("导出"), kit::At(type, QRect(770, 650, 105, 70), 122, 0, -18));
    ui_->btnCalibImport =
        kit::Key(page, "btnCalibImport", QStringLiteral("导入"), kit::At(type, QRect(885, 650, 105, 70), 122, 0, -18));
    ui_->btnComp = kit::WideKey(page, "btnComp", QStringLiteral("计  算"), "compute", QRect(300, 650, 200, 70));
    ui_->btnComp->setGeometry(kit::At(type, QRect(300, 650, 200, 70), 130, 0, -10));
    ui_->btnSave = kit::WideKey(page, "btnSave", QStringLiteral("保  存"), "save", QRect(540, 650, 200, 70));
    ui_->btnSave->setGeometry(kit::At(type, QRect(540, 650, 200, 70), 130, 0, -10));

    // Beside the page's own status line: how good the fit is, and the curve behind it.
    ui_->lblFitQuality = kit::Label(page, "lblFitQuality", QString(), kit::At(type, QRect(20, 590, 770, 54), 125), "");
    ui_->lblFitQuality->setWordWrap(true);
    // Starts the label from an empty insight line. It must come after lblFitQuality is stored,
    // since ShowFitQuality tests only ui_ and not the label itself.
    ShowFitQuality(InsightLine{});
    ui_->btnCurve = kit::WideKey(page, "btnCurve", QStringLiteral("曲  线"), "analyse", QRect(60, 650, 200, 70));
    ui_->btnCurve->setGeometry(kit::At(type, QRect(60, 650, 200, 70), 130, 0, -10));

    Calibration &calibration = window_.program().calibration();
    // n is captured by value because each key needs its own number long after the loop has ended.
    // The calibration object is captured by reference and belongs to the program.
    for (int n = 1; n <= 5; ++n)
        OnKey(window_, ui_->btnVerify[n - 1], [&calibration, n] { calibration.btnVerify1Click(n); });
    OnKey(window_, ui_->btnComp, [&calibration] { calibration.btnCompClick(); });
    OnKey(window_, ui_->btnSwitchCoef, [&calibration] { calibration.btnSwitchCoefClick(); });
    OnKey(window_, ui_->btnSave, [&calibration] { calibration.btnSaveClick(); });
    OnKey(window_, ui_->btnCurve, [this] { btnCurveClick(); });
    // Export and import go to the page's own transfer flow, which asks its questions and reports
    // its results through the CalibrationTransferView methods further down.
    OnKey(window_, ui_->btnCalibExport, [this] { transfer_.btnExportClick(); });
    OnKey(window_, ui_->btnCalibImport, [this] { transfer_.btnImportClick(); });
    // OnKey accepts only buttons, so the list's click is put under the error guard by hand.
    // itemClicked comes from a click and not from a selection set in code, so Fill and
    // SetHighlight cannot start a change of grain by themselves.
    connect(ui_->lbType1, &QListWidget::itemClicked, this,
            [this] { window_.Guarded([this] { window_.program().grains().lbType1Click(); }); });
    // The five keys follow one and the same request, so they are enabled and disabled together.
    // The grain list follows a request of its own and may be locked at other times.
    for (QPushButton *key : ui_->btnVerify)
        FollowBusy(window_, key, OpRequest::Verify);
    FollowBusy(window_, ui_->lbType1, OpRequest::GrainFromStandard);
}

// Reads no records itself: the grain selection decides what to show and reaches the page through
// the GrainStandardView methods. Before Build there is nothing to fill, so the call is skipped.
void StandardPage::Refresh()
{
    if (ui_)
        window_.program().grains().ShowCurrentGrain(GrainPage::Standard);
}

// A text that arrives before Build is dropped, not kept for later.
void StandardPage::SetStatusLine(const QString &text)
{
    if (ui_)
        ui_->lblVerify->setText(text);
}

// Gives the dialog two callbacks instead of the review object: one collects what there is to show,
// the other restores an entry by its id. The dialog therefore depends on neither the page nor the
// program.
void StandardPage::btnCurveClick()
{
    CalibrationReview &review = window_.program().review();
    CurveDialog dialog(
        window_.mainWindow(), [&review] { return review.Collect(); },
        [&review](int64_t id) { return review.Restore(id); });
    ModalSeam::Exec(&dialog);
}

namespace {

// Removable media, else the home folder.
QString TransferStart()
{
    const QString media = RemovableMediaFolder();
    return media.isEmpty() ? QDir::homePath() : media;
}

} // namespace

// Asks whether the current grain type or all of them should be exported. An empty result means no
// export: the cancel key was pressed, the box was closed, or it vanished with its parent.
std::optional<ExportScope> StandardPage::AskExportScope(const QString &grainName)
{
    // The box is a child of the main window and could be destroyed with it while Exec still runs.
    // The QPointer turns null in that case, so the tests below fail quietly and the final delete
    // has nothing to do.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("导出校准"),
                        QStringLiteral("导出当前粮种[%1]的校准，还是全部粮种的校准？").arg(grainName),
                        QMessageBox::NoButton, window_.mainWindow());
    box->setObjectName(QStringLiteral("boxExportScope"));
    box->setStyleSheet(ThemeDialogStyleSheet());
    // Both export keys have the accept role, so the role cannot tell them apart. The two pointers
    // are kept for comparison with clickedButton.
    QAbstractButton *current = box->addButton(QStringLiteral("导出当前粮种"), QMessageBox::AcceptRole);
    QAbstractButton *all = box->addButton(QStringLiteral("导出全部粮种"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    ModalSeam::Exec(box);
    std::optional<ExportScope> scope;
    if (box && box->clickedButton() == current)
        scope = ExportScope::Current;
    else if (box && box->clickedButton() == all)
        scope = ExportScope::All;
    // Must stay after the comparisons above, because the box owns its buttons and takes them with
    // it. Deleting a null pointer is harmless, so no test is needed.
    delete box.data();
    return scope;
}

std::optional<QString> StandardPage::ChooseExportFolder()
{
    // The values are the title, the dialog's object name, the folder flag, the name filter and the
    // start folder. With the flag true a folder is picked, so the filter stays empty.
    return ChooseFileOrFolder(
        window_.mainWindow(),
        {QStringLiteral("请选择存储文件夹"), QStringLiteral("dlgFolder"), true, {}, TransferStart()});
}

std::optional<QString> StandardPage::ChooseCalibrationFile()
{
    // Here the flag is false and the filter limits the listing to JSON files. The filter goes by
    // name only; the content is not looked at here.
    return ChooseFileOrFolder(window_.mainWindow(),
                              {QStringLiteral("请选择校准文件"), QStringLiteral("dlgCalibrationFile"), false,
                               QStringLiteral("校准文件 (*.json)"), TransferStart()});
}

// Shows what the file would bring in and returns the answer; importable is passed on unchanged, so
// the decision about it is made by the caller.
bool StandardPage::ReviewImport(const QString &panel, const QStringList &lines, bool importable)
{
    return ReviewCalibrationImport(window_.mainWindow(), panel, lines, importable);
}

// Needs no controls of the page, so this message and the one below appear whether or not Build has
// run.
void StandardPage::TransferWarning(const QString &text)
{
    ModalSeam::Message(window_.mainWindow(), ModalSeam::Kind::Warning, QStringLiteral("警告对话框"), text);
}

void StandardPage::TransferInformation(const QString &text)
{
    ModalSeam::Message(window_.mainWindow(), ModalSeam::Kind::Information, QStringLiteral("对话框"), text);
}

void StandardPage::ShowCurrentCalibration()
{
    // What the import changed of the current grain type, on every page that shows it.
    window_.program().grains().FollowCurrentGrain();
}

// This and the following accessors take n from 1 to 5 and do not check it; 0 or 6 would index
// outside the arrays. Before Build the getters return an empty string and the setters do nothing.
QString StandardPage::TestText(int n) const { return ui_ ? ui_->edtTest[n - 1]->text() : QString(); }
void StandardPage::SetTestText(int n, const QString &text)
{
    if (ui_)
        ui_->edtTest[n - 1]->setText(text);
}
QString StandardPage::MoistureText(int n) const { return ui_ ? ui_->edtMois[n - 1]->text() : QString(); }
QString StandardPage::AutoCoefText(int n) const { return ui_ ? ui_->edtAutoCoef[n - 1]->text() : QString(); }
void StandardPage::SetAutoCoefText(int n, const QString &text)
{
    if (ui_)
        ui_->edtAutoCoef[n - 1]->setText(text);
}
QString StandardPage::ManCoefText(int n) const { return ui_ ? ui_->edtManCoef[n - 1]->text() : QString(); }
void StandardPage::SetManCoefText(int n, const QString &text)
{
    if (ui_)
        ui_->edtManCoef[n - 1]->setText(text);
}
void StandardPage::ShowVerifyClock(double seconds)
{
    if (ui_)
        kit::ShowOdometer(ui_->mtVerifyClock, seconds);
}
void StandardPage::ShowFitQuality(const InsightLine &line)
{
    if (ui_)
        kit::ShowInsight(ui_->lblFitQuality, line);
}
// Refills the grain list. It does not choose a row; the highlight is set by a separate call to
// SetHighlight.
void StandardPage::Fill(const QStringList &texts)
{
    if (ui_)
        kit::FillList(ui_->lbType1, texts);
}
// Before Build the row is -1 and the text below is empty, so a caller can treat an unbuilt page
// like a list without a selection.
int StandardPage::SelectedRow() const { return ui_ ? kit::SelectedRow(ui_->lbType1) : -1; }
QString StandardPage::SelectedText() const { return ui_ ? kit::SelectedText(ui_->lbType1) : QString(); }
void StandardPage::SetHighlight(int row)
{
    if (ui_)
        kit::SetHighlight(ui_->lbType1, row);
}
void StandardPage::SetGrainCaption(const QString &text)
{
    if (ui_)
        ui_->sLabel3->setText(text);
}

// Writes only the automatic coefficients, coef[0] into point 1 up to coef[4] into point 5. Test
// values, moisture and manual coefficients keep what they hold. There is no test of ui_ here
// because both methods called make it themselves.
void StandardPage::ShowCoefficients(const std::array<QString, 5> &coef)
{
    // Another grain type's coefficients: the last fit's line no longer speaks of them.
    ShowFitQuality(InsightLine{});
    for (int n = 1; n <= 5; ++n)
        SetAutoCoefText(n, coef[static_cast<size_t>(n - 1)]);
}
