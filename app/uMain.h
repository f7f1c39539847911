#pragma once
// The main window: ten pages without tabs, the start-up phases, the password
// gate, the device-status labels and the shutdown.
#include "AutoMode.h"
#include "DeviceStatus.h"
#include "FolderLock.h"
#include "GrainSelection.h"
#include "ManualShell.h"
#include "PasswordLockout.h"
#include "StoreBackup.h"
#include "StoreFiles.h"
#include "pages/PageWindow.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QDateTime;
class QLabel;
class QLineEdit;
class QStackedWidget;
class AnalysePage;
class InterceptPage;
class MaintainPage;
class Program;
struct RunContext;
class SettingPage;
class SystemPage;
class WeightPage;
class StandardPage;
class Tdm;
class TestPage;

class TfrmMain final : public QWidget,
                       public AutoModeView,
                       public DeviceStatusView,
                       public ManualShell,
                       public PageWindow,
                       public StoreOwner {
    Q_OBJECT
public:
    // When the working pages (test, calibration, settings...) get their
    // controls: at once, or, for the program's own start, in the event-loop
    // turn after the window's first paint, so the automatic page is on screen
    // sooner. Anything that needs one of those pages earlier builds them then.
    enum class PageBuild { AtOnce, AfterFirstPaint };
    // Runs start-up phase 1 (FormCreate) for the program folder dir; the
    // instrument library is loaded from libraryDir (empty: dir).
    explicit TfrmMain(const QString &dir, QWidget *parent = nullptr, PageBuild build = PageBuild::AtOnce,
                      const QString &libraryDir = QString());
    ~TfrmMain() override;

    // Creates the data module (heartbeat, clock); a failure to open the UDP
    // client is shown as a start-up error.
    void CreateDataModule();
    Tdm *dataModule() const { return dm_.get(); }

    // Start-up phase 2; runs on the first show, before the window is visible.
    void FormShow();
    // The shutdown; runs once, when the window closes.
    void FormClose();

    // The screen used by DetectScreenType; tests replace it.
    static void SetScreenSizeSource(std::function<QSize()> source);

    void DetectScreenType();
    void ApplyScreenLayout(int type);
    void ResetAutoResults();
    // The built working pages show anew what the records hold.
    void FillPages();
    // Builds the working pages, lays them out, wires their page-switching
    // keys and fills them; once.
    void CompletePages();
    bool pagesComplete() const { return pagesComplete_; }

    // Navigation handlers.
    void btnAutoClick(int tag);
    void imgInfoClick();
    void imgQuitClick();
    void sImage4Click();
    void btnTestClick(int tag);
    void btnReturnClick();
    void sBitBtn3Click();
    void sBitBtn15Click();
    void sBitBtn13Click();
    void sBitBtn27Click();
    void sBitBtn10Click();
    // Shared click of the 27 keypad fields.
    void edtMois1Click(QLineEdit *field);

    void ShowPage(const char *name);
    QWidget *currentPage() const;
    // True when the keypad prompt gave the right password. Refused with a
    // box, the entry unchecked, while the password file is missing or
    // damaged and while too many wrong entries lock the prompts.
    bool PasswordGate();
    PasswordLockout &passwordLockout() { return lockout_; }
    // What the last mode key did (automatic from the start on).
    bool autoMode() const { return autoMode_; }

    // AutoModeView
    void SetAutoInfo(const QString &text) override;
    void SetAutoRet(const QString &text) override;
    void SetAutoRetError(const QString &text) override;
    void SetAutoLast(const QString &text) override;
    void SetAutoLinkError(const QString &text) override;
    // lblAutoStore: the databases start-up found damaged and made anew at
    // `at`, with their backup names; cleared when there are none.
    void ShowMovedAsideStores(const QList<MovedAsideStore> &moved, const QDateTime &at);
    // Adds to lblAutoStore that the catalogue had no 小麦 and which category
    // (none when taken is empty) start-up took instead.
    void ShowStartGrainFallback(const QString &taken);
    // Adds to lblAutoStore what start-up did with a restore that an end of
    // the program cut short.
    void ShowInterruptedRestore(InterruptedRestore what);
    QString FaultStatusText(int code) override;
    QString FaultReasonText(int code) override;
    void AutoResultStored(const AutoResultRow &row) override;
    // DeviceStatusView
    void ShowDeviceStatus(int index, const QString &text, bool healthy) override;

    // ManualShell
    void SetStatusLine(StatusLine line, const QString &text) override;
    void WarningBox(const QString &text) override;
    void TitledBox(BoxIcon icon, const QString &title, const QString &text) override;
    // Shows an error box titled "错误对话框" (start-up steps, handlers).
    void ErrorBox(const QString &message) override;
    void FaultStatus(int code) override;
    // On lblAutoLink while the server has no failure of its own to show there.
    void CommandHostsFault(const QString &text) override;

    // PageWindow
    Program &program() const override { return *program_; }
    bool Guarded(const std::function<void()> &step) override;
    QWidget *mainWindow() override { return this; }
    void StatusLabelMade(QLabel *label) override;
    bool settingsLoaded() const override { return settingsLoaded_; }
    int screenType() const override;
    // The run's folders, screen type and version (the program's).
    RunContext &run() const;

    // StoreOwner
    QString PanelName() const override;
    bool OperationRunning() const override;
    bool StopWriters() override;
    bool ReloadStores() override;
    void StartWriters(bool autoMode) override;
    // The program folder's lock: held from the start to the end, unless
    // another program held it at the start.
    bool folderLocked() const { return lock_.held(); }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void BuildPages();
    void CompletePagesAfterFirstPaint();
    void PaintDeviceStatus(int index, const QString &text, bool healthy);
    // Gives a page the theme on its first show.
    void StylePage(QWidget *page);
    // The page-switching keys found under page (a main page, or a working
    // page once built); the pages wire their own work keys.
    void WireNavigation(QWidget *page);
    void ShowClock(const QDateTime &now);
    // The key of the mode in force checked on both main pages.
    void ShowModeOnKeys();
    // Puts line above what lblAutoStore says, in a smaller type when needed.
    void AddAutoStoreLine(const QString &line);
    template <typename T>
    T *Ctl(const char *name) const;
    // Controls found by name, kept: the automatic page and the clock look up
    // theirs on every event and every second, and a search walks the window.
    mutable QHash<QByteArray, QPointer<QObject>> controls_;

    QStackedWidget *pages_ = nullptr;
    TestPage *testPage_ = nullptr;
    StandardPage *standardPage_ = nullptr;
    InterceptPage *interceptPage_ = nullptr;
    WeightPage *weightPage_ = nullptr;
    SettingPage *settingPage_ = nullptr;
    MaintainPage *maintainPage_ = nullptr;
    SystemPage *systemPage_ = nullptr;
    AnalysePage *analysePage_ = nullptr;
    std::unique_ptr<Program> program_;
    QLabel *statusLabels_[6] = {};
    // What each status label shows (text, healthy), its page built or not.
    std::optional<std::pair<QString, bool>> deviceState_[6];
    bool pagesComplete_ = false;
    // Start-up loaded the settings: the system page may show them.
    bool settingsLoaded_ = false;
    bool completeQueued_ = false;
    std::unique_ptr<Tdm> dm_;
    bool shown_ = false; // start-up phase 2 ran: the pages show the records
    bool closed_ = false;
    // The two sources of lblAutoLink: the server's start, the command hosts.
    QString linkError_, commandHostsFault_;
    // One count for every password prompt of the window.
    PasswordLockout lockout_;
    bool autoMode_ = true;
    FolderLock lock_;
};
