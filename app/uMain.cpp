#include "uMain.h"

#include "ActuatorLib.h"
#include "AnalyseSettings.h"
#include "AppError.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "Heartbeat.h"
#include "ModalSeam.h"
#include "Program.h"
#include "PubUtils.h"
#include "ScreenLayout.h"
#include "Settings.h"
#include "StoreFiles.h"
#include "TextForms.h"
#include "Theme.h"
#include "TouchInput.h"
#include "log4me.h"
#include "pages/AnalysePage.h"
#include "pages/DeferredPage.h"
#include "pages/InterceptPage.h"
#include "pages/MaintainPage.h"
#include "pages/Pages.h"
#include "pages/SettingPage.h"
#include "pages/StandardPage.h"
#include "pages/SystemPage.h"
#include "pages/TestPage.h"
#include "pages/WeightPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

static void InitImages() { Q_INIT_RESOURCE(images); }

namespace {
std::function<QSize()> &ScreenSizeSource()
{
    static std::function<QSize()> source;
    return source;
}

QSize PrimaryScreenSize()
{
    if (ScreenSizeSource())
        return ScreenSizeSource()();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
} // namespace

template <typename T>
T *TfrmMain::Ctl(const char *name) const
{
    QPointer<QObject> &known = controls_[QByteArray(name)];
    T *w = qobject_cast<T *>(known.data());
    if (!w) {
        w = findChild<T *>(QLatin1String(name));
        known = w;
    }
    // A misspelt or renamed control is a build fault: stop at once, in every
    // build type, rather than crash later on a null pointer.
    if (!w)
        qFatal("TfrmMain: no control named \"%s\" of the expected kind", name);
    return w;
}

TfrmMain::TfrmMain(const QString &dir, QWidget *parent, PageBuild build, const QString &libraryDir)
    : QWidget(parent)
{
    InitImages();
    QApplication::setFont(ThemeApplicationFont(QApplication::font()));
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Humitro"));
    setFont(ThemeFont());
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(11, 20, 32));
    setPalette(dark);
    resize(1024, 768);
    RunContext run;
    run.programDir = QDir::fromNativeSeparators(dir);
    if (!run.programDir.endsWith(QLatin1Char('/')))
        run.programDir += QLatin1Char('/');
    run.libraryDir = libraryDir;
    BuildPages();
    program_ = std::make_unique<Program>(*this, *this,
                                         ProgramPages{*testPage_, *standardPage_, *interceptPage_, *weightPage_,
                                                      *settingPage_, *maintainPage_, *systemPage_, *analysePage_},
                                         std::move(run), *this);
    // The broker's state line is on the system page (which reads it anew when built).
    program_->publisher().onStateText = [this](const QString &t) { systemPage_->ShowBrokerState(t); };
    FormCreate();
    if (build == PageBuild::AtOnce)
        CompletePages();
}

RunContext &TfrmMain::run() const { return program_->run(); }
int TfrmMain::screenType() const { return program_->run().screenType; }

TfrmMain::~TfrmMain()
{
    // A window destroyed without being closed still releases what it holds.
    FormClose();
}

void TfrmMain::BuildPages()
{
    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    pages_->setGeometry(0, 0, 1024, 768);
    // The two main pages at once; the working pages as empty pages, their
    // controls made by CompletePages.
    auto add = [this](auto *page) {
        pages_->addWidget(page);
        return page;
    };
    add(BuildAutoPage(pages_));
    add(BuildManualPage(pages_));
    testPage_ = add(new TestPage(pages_, *this));
    analysePage_ = add(new AnalysePage(pages_, *this));
    standardPage_ = add(new StandardPage(pages_, *this));
    weightPage_ = add(new WeightPage(pages_, *this));
    settingPage_ = add(new SettingPage(pages_, *this));
    systemPage_ = add(new SystemPage(pages_, *this));
    maintainPage_ = add(new MaintainPage(pages_, *this));
    interceptPage_ = add(new InterceptPage(pages_, *this));
    // The sample settings show on both pages.
    systemPage_->testPage = testPage_;
    testPage_->systemPage = systemPage_;
    // The look goes on the pages only (the keypad and the dialogs keep their
    // own), each page when it is first shown: styling every hidden page at
    // start cost a good part of the start-up time and memory.
    StylePage(pages_->currentWidget());
    connect(pages_, &QStackedWidget::currentChanged, this, [this](int index) {
        QWidget *page = pages_->widget(index);
        StylePage(page);
        // Likewise the chart: built when the operator first looks at it.
        if (page == analysePage_)
            analysePage_->BuildChart();
        if (page == systemPage_ && program_)
            program_->system().ListPorts();
        // Whatever changed the grain type meanwhile (an automatic measurement,
        // another page), the page in sight shows the one its next operation uses.
        if (pagesComplete_ && program_)
            Guarded([this] { program_->grains().FollowCurrentGrain(); });
    });
    // The main pages' device-state labels take their text from the start;
    // the working pages' ones when those are built (StatusLabelMade).
    for (int i = 0; i < 6; ++i)
        statusLabels_[i] = findChild<QLabel *>(QLatin1String(kStatusLabelNames[i]));
    for (int i : {0, 1})
        WireNavigation(pages_->widget(i));
    ShowModeOnKeys();
}

void TfrmMain::CompletePages()
{
    if (pagesComplete_)
        return;
    pagesComplete_ = true;
    for (int i = 0; i < pages_->count(); ++i)
        if (auto *page = dynamic_cast<DeferredPage *>(pages_->widget(i))) {
            page->Build();
            LayOutControls(pages_->widget(i), screenType());
            WireNavigation(pages_->widget(i));
        }
    // The pages read the records as start-up fills them: the system page's
    // settings from their loading on (phase 1), the others from phase 2 on;
    // until then they keep their design texts. All pages are built first: the
    // system page's sample settings show on the test page too.
    if (shown_)
        FillPages();
    else
        Guarded([this] { systemPage_->Refresh(); });
}

void TfrmMain::CompletePagesAfterFirstPaint()
{
    if (pagesComplete_ || completeQueued_)
        return;
    completeQueued_ = true;
    // The next turn of the event loop: the painted window reaches the screen first.
    QTimer::singleShot(0, this, [this] { CompletePages(); });
}

void TfrmMain::StylePage(QWidget *page)
{
    if (page && page->styleSheet().isEmpty())
        page->setStyleSheet(ThemeStyleSheet());
}

void TfrmMain::WireNavigation(QWidget *page)
{
    auto onClick = [this, page](const char *name, auto handler) {
        if (auto *b = page->findChild<QAbstractButton *>(QLatin1String(name)))
            connect(b, &QAbstractButton::clicked, this,
                    [this, b, handler] { handler(this, b->property("Tag").toInt()); });
    };
    for (const char *k : {"btnAuto", "sBitBtn1", "btnManual", "sBitBtn2"})
        onClick(k, [](TfrmMain *w, int tag) { w->btnAutoClick(tag); });
    for (const char *k : {"imgInfo", "sImage1"})
        onClick(k, [](TfrmMain *w, int) { w->imgInfoClick(); });
    for (const char *k : {"imgQuit", "sImage2"})
        onClick(k, [](TfrmMain *w, int) { w->imgQuitClick(); });
    for (const char *k : {"sImage4", "sImage5"})
        onClick(k, [](TfrmMain *w, int) { w->sImage4Click(); });
    for (const char *k : {"btnTest", "sBitBtn4", "sBitBtn5", "sBitBtn6"})
        onClick(k, [](TfrmMain *w, int tag) { w->btnTestClick(tag); });
    for (const char *k : {"btnReturn", "sBitBtn7", "sBitBtn8", "sBitBtn9"})
        onClick(k, [](TfrmMain *w, int) { w->btnReturnClick(); });
    for (const char *k : {"sBitBtn3", "sBitBtn16"})
        onClick(k, [](TfrmMain *w, int) { w->sBitBtn3Click(); });
    onClick("sBitBtn15", [](TfrmMain *w, int) { w->sBitBtn15Click(); });
    onClick("sBitBtn13", [](TfrmMain *w, int) { w->sBitBtn13Click(); });
    onClick("sBitBtn27", [](TfrmMain *w, int) { w->sBitBtn27Click(); });
    for (const char *k : {"sBitBtn10", "sBitBtn29"})
        onClick(k, [](TfrmMain *w, int) { w->sBitBtn10Click(); });

    // QLineEdit has no click: the keypad fields report their release here.
    for (QLineEdit *e : page->findChildren<QLineEdit *>()) {
        const int tag = e->property("Tag").toInt();
        if (tag >= 1 && tag <= 27)
            e->installEventFilter(this);
    }
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (field && mouse->button() == Qt::LeftButton && field->rect().contains(mouse->position().toPoint())) {
            edtMois1Click(field);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TfrmMain::Guarded(const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        ErrorBox(ErrorText(e));
    }
    return false;
}

void TfrmMain::ErrorBox(const QString &message)
{
    ModalSeam::Message(this, ModalSeam::Kind::Error, QStringLiteral("错误对话框"), message);
}

// ---- start-up and shutdown ----

void TfrmMain::FormCreate()
{
    // Without the library every instrument call fails as an unconnected
    // instrument would; the program still comes up.
    program_->LoadLibrary();

    // A restore from the command line swaps the stores only while no
    // program runs on the folder. Without the lock the program still runs.
    QString lockError;
    if (!lock_.tryLock(run().programDir, &lockError))
        LogError(QStringLiteral("系统：无法锁定程序目录, 命令行恢复可能与本程序同时进行--[%1].")
                     .arg(lockError.isEmpty() ? QStringLiteral("另一个程序正在使用该目录") : lockError));

    Guarded([this] {
        InitStorePaths(run().programDir);
        SampleRec = TSampleRec{};
        EnsureFolders();
        ResetAutoResults();
        // A damaged settings file must not stop an unattended start: it is
        // kept aside, made anew and reported on the automatic page.
        const QDateTime now = QDateTime::currentDateTime();
        // A restore cut short goes first: its stores are the ones to check.
        // Only under the lock: another program may be in the middle of one.
        InterruptedRestore interrupted = InterruptedRestore::None;
        if (lock_.held()) {
            const QString error = ErrorOf([&] { interrupted = FinishInterruptedRestore(now); });
            if (!error.isEmpty())
                LogError(QStringLiteral("系统：中断的恢复无法完成--[%1].").arg(error));
        }
        ShowMovedAsideStores(MoveAsideDamagedStores(now), now);
        ShowInterruptedRestore(interrupted);
        CreateMissingStores();
        // Never throws: without its settings the analysis page shows why.
        LoadAnalyseSettingsOrDefaults();
        program_->publisher().Prepare();
        // Likewise a catalogue without 小麦: its first category is taken instead.
        if (const std::optional<QString> taken = LoadAllSettings())
            ShowStartGrainFallback(*taken);
        settingsLoaded_ = true;
        LoadVersionInfo(QCoreApplication::applicationFilePath());
        run().fileVersion = VersionString(QStringLiteral("FileVersion"));
        DetectScreenType();
        // The detected type: a 1024 x 768 panel keeps the design places.
        ApplyScreenLayout(run().screenType);
    });
}

void TfrmMain::CreateDataModule()
{
    dm_ = std::make_unique<Tdm>();
    connect(dm_.get(), &Tdm::heartFailed, this, &TfrmMain::SetAutoRetError);
    connect(dm_.get(), &Tdm::clockTick, this, &TfrmMain::ShowClock);
    Guarded([this] { dm_->OpenHeartbeat(PlcRec.HeartIp, PlcRec.HeartPort); });
}

void TfrmMain::showEvent(QShowEvent *event)
{
    // Phase 2 runs before the window is first mapped.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QWidget::showEvent(event);
}

void TfrmMain::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The window is being painted: once that is on screen, the pages out of sight.
    if (shown_)
        CompletePagesAfterFirstPaint();
}

void TfrmMain::FormShow()
{
    Guarded([this] {
        const int delay = ClampDelay(ConfigRec.Delay);
        if (delay > 0)
            QThread::sleep(static_cast<unsigned long>(delay));
        ShowPage("tsAuto");
        FillPages();
        program_->ConnectAndStart(*this);
    });
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TfrmMain::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    program_->Shutdown();
    dm_.reset();
}

void TfrmMain::SetScreenSizeSource(std::function<QSize()> source) { ScreenSizeSource() = std::move(source); }

void TfrmMain::DetectScreenType()
{
    const QSize s = PrimaryScreenSize();
    run().screenType = ScreenTypeOf(s.width(), s.height());
    LogInfo(FormatText(QStringLiteral("屏幕：探测屏幕分辨率为[%dX%d]，屏幕类型为[%d]."),
                       {s.width(), s.height(), run().screenType}));
}

void TfrmMain::ApplyScreenLayout(int type)
{
    FitWindow(this, type);
    // The working pages built later take the layout of the screen type then.
    for (int i = 0; i < pages_->count(); ++i)
        if (pagesComplete_ || !dynamic_cast<DeferredPage *>(pages_->widget(i)))
            LayOutControls(pages_->widget(i), type);
    if (type == 1 || type == 2)
        pages_->setGeometry(0, 0, width(), height());
}

void TfrmMain::ResetAutoResults()
{
    SetAutoRet(QString());
    SetAutoRetError(QString());
    SetAutoLinkError(QString());
}

void TfrmMain::FillPages()
{
    for (int i = 0; i < pages_->count(); ++i)
        if (auto *page = dynamic_cast<DeferredPage *>(pages_->widget(i)))
            Guarded([page] { page->Refresh(); });
}

// ---- navigation ----

void TfrmMain::ShowPage(const char *name)
{
    QWidget *page = Ctl<QWidget>(name);
    if (dynamic_cast<DeferredPage *>(page))
        CompletePages();
    pages_->setCurrentWidget(page);
}

QWidget *TfrmMain::currentPage() const { return pages_->currentWidget(); }

bool TfrmMain::PasswordGate()
{
    bool available = false;
    Guarded([&] { available = PasswordAvailable(); });
    if (!available) {
        LogError(QStringLiteral("系统：管理口令文件缺失或损坏，拒绝口令输入."));
        ErrorBox(QStringLiteral("管理口令文件缺失或损坏，请管理员用 humitro --set-password 设置口令！"));
        return false;
    }
    const QString tooMany = QStringLiteral("口令错误次数过多，请60秒后再试！");
    // Each entry is checked while the keypad is still up: a refused one is
    // said there and the operator tries again without reopening it.
    bool passed = false;
    auto check = [&](const QString &typed) -> QString {
        if (lockout_.Locked()) {
            LogError(QStringLiteral("系统：口令输入已锁定，拒绝口令输入."));
            return tooMany;
        }
        bool ok = false;
        Guarded([&] { ok = CheckPassword(typed); });
        // Return on an empty display tries nothing (only an earlier
        // version's empty password opens with it).
        if ((ok || !typed.isEmpty()) && lockout_.Record(ok)) {
            LogError(
                FormatText(QStringLiteral("系统：连续%d次口令错误，口令输入锁定%d秒."),
                           {PasswordLockout::kAllowedWrong, static_cast<int>(PasswordLockout::kLockTime.count())}));
            return tooMany;
        }
        passed = ok;
        return ok ? QString() : QStringLiteral("口令错误！");
    };
    const std::optional<QString> keypadText =
        ShowKeypadPrompt(this, 300, run().screenType == 2 ? 150 : 250, check, lockout_.Locked() ? tooMany : QString());
    if (keypadText)
        return passed;
    // Closed, the keypad typed nothing: the same empty text as Return on an
    // empty display, which an earlier version's empty password still opens.
    if (passed || lockout_.Locked())
        return passed;
    bool ok = false;
    Guarded([&] { ok = CheckPassword(QString()); });
    if (ok)
        lockout_.Record(true);
    return ok;
}

void TfrmMain::btnAutoClick(int tag)
{
    if (tag == 1) {
        ShowPage("tsAuto");
        SetAutoMode(true);
        autoMode_ = true;
    } else if (tag == 2) {
        if (PasswordGate()) {
            ShowPage("tsManual");
            SetAutoMode(false);
            autoMode_ = false;
        }
    }
    ShowModeOnKeys();
}

void TfrmMain::ShowModeOnKeys()
{
    for (const char *k : {"btnAuto", "sBitBtn1"})
        Ctl<QAbstractButton>(k)->setChecked(autoMode_);
    for (const char *k : {"btnManual", "sBitBtn2"})
        Ctl<QAbstractButton>(k)->setChecked(!autoMode_);
}

void TfrmMain::imgInfoClick()
{
    if (!PasswordGate())
        return;
    ShowPage("tsSystem");
    systemPage_->ShowInitialPasswordNotice();
}

void TfrmMain::imgQuitClick()
{
    // While the sampling system works through the program, one stray tap
    // must not end its measurements.
    if (autoMode_ && ModalSeam::Message(this, ModalSeam::Kind::Question, QStringLiteral("对话框"),
                                        QStringLiteral("退出程序？退出后扦捡系统将无法检测。"),
                                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    close();
}

void TfrmMain::sImage4Click() { showMinimized(); }

void TfrmMain::btnTestClick(int tag)
{
    switch (tag) {
    case 3:
        ShowPage("tsTest");
        Guarded([this] { program_->grains().RefillList(GrainPage::Test); });
        break;
    case 4:
        ShowPage("tsAnalyse");
        Guarded([this] { program_->chart().Refresh(); });
        break;
    case 5:
        ShowPage("tsStandard");
        Guarded([this] { program_->grains().RefillList(GrainPage::Standard); });
        break;
    case 6:
        ShowPage("tsSetting");
        break;
    default:
        break;
    }
}

void TfrmMain::btnReturnClick() { ShowPage("tsManual"); }

void TfrmMain::sBitBtn3Click()
{
    ShowPage("tsManual");
    Guarded([this] { program_->grains().RefillList(GrainPage::Test); });
}

void TfrmMain::sBitBtn15Click() { ShowPage("tsMaintain"); }

void TfrmMain::sBitBtn13Click()
{
    ShowPage("tsWeight");
    Guarded([this] { program_->weight().sBitBtn13Click(); });
}

void TfrmMain::sBitBtn27Click()
{
    ShowPage("tsIntercept");
    Guarded([this] { program_->grains().RefillList(GrainPage::Intercept); });
}

void TfrmMain::sBitBtn10Click()
{
    ShowPage("tsStandard");
    Guarded([this] { program_->grains().RefillList(GrainPage::Standard); });
}

// ---- the manual pages' status lines, boxes and device status ----

void TfrmMain::SetStatusLine(StatusLine line, const QString &text)
{
    switch (line) {
    case StatusLine::ManTest:
        testPage_->SetStatusLine(text);
        break;
    case StatusLine::Verify:
        standardPage_->SetStatusLine(text);
        break;
    case StatusLine::Inter:
        interceptPage_->SetStatusLine(text);
        break;
    case StatusLine::Maintain:
        maintainPage_->SetStatusLine(text);
        break;
    }
}

void TfrmMain::WarningBox(const QString &text)
{
    ModalSeam::Message(this, ModalSeam::Kind::Warning, QStringLiteral("警告对话框"), text);
}

void TfrmMain::TitledBox(BoxIcon icon, const QString &title, const QString &text)
{
    ModalSeam::Message(this, icon == BoxIcon::Information ? ModalSeam::Kind::Information : ModalSeam::Kind::Error,
                       title, text);
}

void TfrmMain::FaultStatus(int code) { ::FaultStatusText(*this, code); }

void TfrmMain::edtMois1Click(QLineEdit *field)
{
    const int tag = field ? field->property("Tag").toInt() : 0;
    if (tag < 1 || tag > 27)
        return;
    const QPoint at = KeypadPosition(tag, this, field, Ctl<QWidget>("edtMois1"), Ctl<QWidget>("edtWeight3"));
    ShowKeypadFor(field, tag, at, tag == 23);
}

// ---- automatic page, status labels, clock ----

void TfrmMain::SetAutoInfo(const QString &text) { Ctl<QLabel>("lblAutoInfo")->setText(text); }
void TfrmMain::SetAutoRet(const QString &text) { Ctl<QLabel>("lblAutoRet")->setText(text); }
void TfrmMain::SetAutoRetError(const QString &text) { Ctl<QLabel>("lblAutoRet_error")->setText(text); }
void TfrmMain::SetAutoLast(const QString &text)
{
    // Its band shows only with a result in it.
    auto *last = Ctl<QLabel>("lblAutoLast");
    last->setText(text);
    last->setVisible(!text.isEmpty());
}
void TfrmMain::SetAutoLinkError(const QString &text)
{
    linkError_ = text;
    // A server that did not start outweighs who may command it.
    Ctl<QLabel>("lblAutoLink")->setText(linkError_.isEmpty() ? commandHostsFault_ : linkError_);
}
void TfrmMain::CommandHostsFault(const QString &text)
{
    commandHostsFault_ = text;
    SetAutoLinkError(linkError_);
}
void TfrmMain::ShowMovedAsideStores(const QList<MovedAsideStore> &moved, const QDateTime &at)
{
    QString text;
    // The password file is not made anew (the password box says what to do).
    const bool remade =
        std::ranges::none_of(moved, [](const MovedAsideStore &m) { return m.file == QLatin1String("manager.db"); });
    if (moved.size() == 1) {
        text = remade ? QStringLiteral("数据库%1已损坏，已备份为\n%2并重建！").arg(moved[0].file, moved[0].aside)
                      : QStringLiteral("数据库manager.db已损坏，已备份为\n%1！").arg(moved[0].aside);
    } else if (moved.size() > 1) {
        // Too long for one line each: their shared dated ending once, the files below.
        QStringList files;
        for (const MovedAsideStore &m : moved)
            files << m.file;
        text = (remade ? QStringLiteral("数据库已损坏，已备份(%1)并重建：\n%2")
                       : QStringLiteral("数据库已损坏，已备份(%1)：\n%2"))
                   .arg(DamagedSuffix(at), files.join(QStringLiteral("、")));
    }
    Ctl<QLabel>("lblAutoStore")->setText(text);
}

void TfrmMain::ShowStartGrainFallback(const QString &taken)
{
    AddAutoStoreLine(taken.isEmpty() ? QStringLiteral("粮种库中没有小麦，也没有其他粮种类别！")
                                     : QStringLiteral("粮种库中没有小麦，已改用%1！").arg(taken));
}

void TfrmMain::ShowInterruptedRestore(InterruptedRestore what)
{
    if (what == InterruptedRestore::Finished)
        AddAutoStoreLine(QStringLiteral("上次中断的恢复已完成，使用备份中的数据！"));
    else if (what == InterruptedRestore::Dropped)
        AddAutoStoreLine(QStringLiteral("上次未完成的恢复已放弃，数据未改变！"));
}

void TfrmMain::AddAutoStoreLine(const QString &line)
{
    auto *label = Ctl<QLabel>("lblAutoStore");
    if (label->text().isEmpty()) {
        label->setText(line);
        return;
    }
    // Beside damaged stores: three lines, in a smaller type so that all of
    // them stay above the page's foot.
    label->setText(line + u'\n' + label->text());
    label->ensurePolished();
    QFont font = label->font();
    const QRect room = label->contentsRect();
    const int flags = int(label->alignment()) | int(Qt::TextWordWrap);
    int px = font.pixelSize();
    for (; px > 12; --px) {
        font.setPixelSize(px);
        if (room.contains(QFontMetrics(font).boundingRect(room, flags, label->text())))
            break;
    }
    label->setStyleSheet(QStringLiteral("font-size: %1px;").arg(px));
}

QString TfrmMain::FaultStatusText(int code) { return ::FaultStatusText(*this, code); }
QString TfrmMain::FaultReasonText(int code) { return ::FaultReasonText(*this, code); }

void TfrmMain::AutoResultStored(const AutoResultRow &row)
{
    // Live while the chart is in sight; showing the page reads the window anew.
    // The chart follows behind the lab view too, so switching back shows it whole.
    if (currentPage() != analysePage_)
        return;
    Guarded([this, &row] { program_->chart().ResultStored(row); });
    if (analysePage_->LabShown())
        Guarded([this] { program_->lab().Refresh(); });
}

void TfrmMain::ShowDeviceStatus(int index, const QString &text, bool healthy)
{
    if (index < 0 || index >= 6)
        return;
    program_->publisher().SetDevice(text);
    deviceState_[index] = std::make_pair(text, healthy);
    if (statusLabels_[index]) // else its page shows it when built
        PaintDeviceStatus(index, text, healthy);
}

void TfrmMain::StatusLabelMade(QLabel *label)
{
    for (int i = 0; i < 6; ++i) {
        if (label->objectName() != QLatin1String(kStatusLabelNames[i]))
            continue;
        statusLabels_[i] = label;
        if (deviceState_[i])
            PaintDeviceStatus(i, deviceState_[i]->first, deviceState_[i]->second);
    }
}

void TfrmMain::PaintDeviceStatus(int index, const QString &text, bool healthy)
{
    QLabel *label = statusLabels_[index];
    label->setText(text);
    label->setStyleSheet(healthy ? QStringLiteral("color: rgb(0, 255, 0);") : QStringLiteral("color: rgb(255, 0, 0);"));
    // Visible at once, while a long operation is still on its way.
    label->repaint();
}

void TfrmMain::ShowClock(const QDateTime &now)
{
    const QDate d = now.date();
    const QString time = now.time().toString(QStringLiteral("hh:mm:ss"));
    for (const char *y : {"ssYear", "ssYear1"})
        Ctl<QLCDNumber>(y)->display(QString::number(d.year()));
    for (const char *m : {"ssMonth", "ssMonth1"})
        Ctl<QLCDNumber>(m)->display(TwoDigits(d.month()));
    for (const char *day : {"ssDay", "ssDay1"})
        Ctl<QLCDNumber>(day)->display(TwoDigits(d.day()));
    for (const char *c : {"ssClock", "ssClock1"})
        Ctl<QLCDNumber>(c)->display(time);
}

// ---- a restore: the writers stopped, the stores read anew ----

QString TfrmMain::PanelName() const
{
    const QString panel = program_->publisher().config().panel;
    return panel.isEmpty() ? DefaultMqttConfig().panel : panel;
}

bool TfrmMain::OperationRunning() const
{
    const BusySet busy = program_->operations().BusyKinds();
    return std::any_of(busy.begin(), busy.end(), [](bool b) { return b; });
}

bool TfrmMain::StopWriters()
{
    // As the mode key does; the mode the keys show stays, to come back.
    // Before the start-up's end automatic mode has not been entered yet.
    const bool on = autoMode_ && program_->started();
    if (on)
        SetAutoMode(false);
    program_->StopStoreWriters();
    return on;
}

bool TfrmMain::ReloadStores()
{
    // The serial line and the heartbeat are opened at start only.
    const TWrRec wr = WrRec;
    const TPlcRec plc = PlcRec;
    if (const std::optional<QString> taken = LoadAllSettings())
        ShowStartGrainFallback(*taken);
    LoadAnalyseSettingsOrDefaults();
    program_->publisher().Prepare();
    program_->system().EnforceCommandHosts();
    if (pagesComplete_) {
        FillPages();
        for (GrainPage page : {GrainPage::Test, GrainPage::Standard, GrainPage::Intercept})
            Guarded([this, page] { program_->grains().RefillList(page); });
    }
    LogInfo(QStringLiteral("系统：已重新读取恢复后的设置."));
    return wr.SerialPort != WrRec.SerialPort || wr.Baud != WrRec.Baud || wr.Parity != WrRec.Parity ||
           wr.Data_bit != WrRec.Data_bit || wr.Stop_bit != WrRec.Stop_bit || plc.HeartIp != PlcRec.HeartIp ||
           plc.HeartPort != PlcRec.HeartPort || plc.Ip != PlcRec.Ip || plc.Port != PlcRec.Port;
}

void TfrmMain::StartWriters(bool autoMode)
{
    program_->StartStoreWriters();
    if (autoMode)
        SetAutoMode(true);
}
