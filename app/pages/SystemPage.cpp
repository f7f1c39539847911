// The system settings page ("系统信息").
#include "pages/SystemPage.h"
#include "FileChooser.h"
#include "Global.h"
#include "ModalSeam.h"
#include "MqttDialog.h"
#include "Program.h"
#include "RestoreDialog.h"
#include "Settings.h"
#include "TouchInput.h"
#include "pages/PageKit.h"
#include "pages/Pages.h"
#include "pages/TestPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

// Creates the page without controls. Methods that touch controls check ui_ first, apart from the
// two lookups Edit and Box, whose callers do it for them.
SystemPage::SystemPage(QWidget *parent, PageWindow &window)
    : QWidget(parent),
      window_(window)
{
    setObjectName(QStringLiteral("tsSystem"));
}

// Builds both screen layouts in one pass. Where a control only shifts or shrinks, kit::At adapts
// the design rectangle; where it moves to another place, tight chooses between two written-out
// rectangles. A change to one screen's layout therefore has to be checked against the other.
void SystemPage::Build()
{
    const int type = window_.screenType();
    // The 600-line screen narrows the right column for a column of keys
    // beside it and finds room for the command-host row only under it.
    const bool tight = type == 2;
    ui_ = std::make_unique<Controls>();
    QWidget *page = this;
    kit::WorkingFrame(page, type, QStringLiteral("系统信息"), "sBitBtn3", false);
    // Holds only the caption for now; Refresh replaces the whole text with the caption and the
    // file version.
    ui_->lblVersion = kit::Label(page, "lblVersion", QStringLiteral("版本  "), QRect(798, 60, 207, 38), "version");
    ui_->lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Left column.
    auto *server = kit::Group(page, "sGroupBox2", QStringLiteral(" 服务端参数 "), QRect(30, 110, 470, 95));
    // Wide enough for "255.255.255.255" and "65535".
    kit::Label(server, "sLabel44", QStringLiteral("IP 地址"), QRect(15, 38, 85, 44), "caption");
    ui_->edtIP = kit::KeypadField(server, "edtIP", 11, QString(), QRect(100, 38, 210, 44));
    kit::Label(server, "sLabel45", QStringLiteral("端口"), QRect(316, 38, 50, 44), "caption");
    ui_->edtPort = kit::KeypadField(server, "edtPort", 12, QString(), QRect(366, 38, 98, 44));

    auto *test = kit::Group(page, "sGroupBox4", QStringLiteral(" 检测参数 "),
                            kit::At(type, QRect(30, 230, 470, 200), 20, 0, -10));
    kit::Label(test, "sLabel52", QStringLiteral("更新粮种"), kit::At(type, QRect(15, 35, 95, 44), 10), "caption");
    // The rectangles inside a group are relative to the group box, not to the page. The box moves
    // by its own shift, and the shift given here only closes up the rows inside it.
    ui_->edtTime1 = kit::KeypadField(test, "edtTime1", 13, QString(), kit::At(type, QRect(110, 35, 70, 44), 10));
    kit::Label(test, "sLabel53", QStringLiteral("s   检测"), kit::At(type, QRect(185, 35, 95, 44), 10), "caption");
    ui_->edtTime2 = kit::KeypadField(test, "edtTime2", 14, QString(), kit::At(type, QRect(280, 35, 70, 44), 10));
    kit::Label(test, "sLabel54", QStringLiteral("s"), kit::At(type, QRect(355, 35, 30, 44), 10), "caption");
    ui_->cbAutoSave = kit::Check(test, "cbAutoSave", QStringLiteral("自动保存样本    前缀"),
                                 kit::At(type, QRect(15, 92, 243, 44), 10));
    // A plain edit without a keypad number; on the touch screen its text is entered through btnOSK
    // beside it, which opens the input dialog.
    ui_->edtPrefix = kit::Edit(test, "edtPrefix", QString(), kit::At(type, QRect(258, 92, 148, 44), 10));
    ui_->btnOSK = kit::PictureKey(test, "btnOSK", QString(), "keyboard", kit::At(type, QRect(410, 88, 54, 52), 10));
    kit::Label(test, "sLabel7", QStringLiteral("目录"), kit::At(type, QRect(15, 145, 90, 44), 10), "caption");
    ui_->edtDir = kit::Edit(test, "edtDir", QString(), kit::At(type, QRect(110, 145, 293, 44), 10), true);
    ui_->btnDir = kit::PictureKey(test, "btnDir", QString(), "folder", kit::At(type, QRect(410, 141, 54, 52), 10));

    auto *options = kit::Group(page, "sGroupBox5", QStringLiteral(" 系统选项 "),
                               kit::At(type, QRect(30, 440, 470, 130), 30, 0, -10));
    ui_->cbAutoRun =
        kit::Check(options, "cbAutoRun", QStringLiteral("开机自动启动(&A)"), kit::At(type, QRect(15, 32, 220, 44), 8));
    ui_->cbDebug =
        kit::Check(options, "cbDebug", QStringLiteral("调试(&D)"), kit::At(type, QRect(260, 32, 150, 44), 8));
    kit::Label(options, "sLabel66", QStringLiteral("开机启动延迟"), kit::At(type, QRect(15, 78, 150, 44), 10),
               "caption");
    ui_->edtDelay = kit::KeypadField(options, "edtDelay", 22, QString(), kit::At(type, QRect(165, 78, 100, 44), 10));
    kit::Label(options, "sLabel67", QStringLiteral("s"), kit::At(type, QRect(270, 78, 30, 44), 10), "caption");

    // Right column.
    auto *heart =
        kit::Group(page, "sGroupBox3", QStringLiteral(" 心跳参数 "), kit::At(type, QRect(520, 110, 474, 95), 0, -119));
    kit::Label(heart, "sLabel50", QStringLiteral("心跳IP"), tight ? QRect(15, 38, 70, 44) : QRect(15, 38, 80, 44),
               "caption");
    // In the narrowed box, 355 wide, the row adds up as follows: the label runs from 15 to 85, the
    // address from 88 to 258 and the port from 262 to 344. In the full width of 474 the port ends
    // at 418.
    ui_->edtHeartIP =
        kit::KeypadField(heart, "edtHeartIP", 26, QString(), tight ? QRect(88, 38, 170, 44) : QRect(100, 38, 210, 44));
    ui_->edtHeartPort = kit::KeypadField(heart, "edtHeartPort", 27, QString(),
                                         tight ? QRect(262, 38, 82, 44) : QRect(318, 38, 100, 44));
    // The narrower box holds "255.255.255.255" and "65535" in a smaller type.
    if (tight)
        for (QLineEdit *e : {ui_->edtHeartIP, ui_->edtHeartPort})
            e->setStyleSheet(QStringLiteral("font-size: 20px; padding: 2px 4px;"));

    auto *link = kit::Group(page, "sGroupBox6", QStringLiteral("水分仪参数"),
                            kit::At(type, QRect(520, 225, 474, 200), 5, -119, -20));
    kit::Label(link, "sLabel47", QStringLiteral("串   口"), QRect(15, 32, 80, 40), "caption");
    ui_->cbSerialPort = new QComboBox(link);
    ui_->cbSerialPort->setObjectName(QStringLiteral("cbSerialPort"));
    ui_->cbSerialPort->setGeometry(100, 32, 200, 40);
    // Editable, so that a port missing from the list can still be typed or loaded. SetFieldText
    // and SetSerialPorts rely on this, because setEditText has no effect on a combo box that is
    // not editable.
    ui_->cbSerialPort->setEditable(true);
    kit::Label(link, "sLabel48", QStringLiteral("波特率"), QRect(15, 82, 80, 40), "caption");
    // Baud rate, parity, data bits and stop bits are display fields, filled through SetFieldText
    // like the others.
    ui_->edtBaud = kit::Display(link, "edtBaud", QString(), QRect(100, 82, 200, 40));
    kit::Label(link, "sLabel49", QStringLiteral("校验位"), QRect(15, 132, 80, 40), "caption");
    ui_->edtParity = kit::Display(link, "edtParity", QString(), QRect(100, 132, 60, 40));
    ui_->edtData_bit = kit::Display(link, "edtData_bit", QString(), QRect(170, 132, 60, 40));
    ui_->edtStop_bit = kit::Display(link, "edtStop_bit", QString(), QRect(240, 132, 60, 40));

    // As short as its one row allows on the 600-line screen.
    auto *login = kit::Group(page, "sGroupBox7", QStringLiteral(" 登录参数 "),
                             tight ? QRect(520, 415, 355, 85) : QRect(520, 440, 474, 130));
    kit::Label(login, "sLabel65", QStringLiteral("登录口令"), kit::At(type, QRect(15, 45, 100, 44), 10), "caption");
    ui_->edtPassword =
        kit::KeypadField(login, "edtPassword", 23, QString(), kit::At(type, QRect(120, 45, 250, 44), 10, -84));
    // Masks the characters on the screen only; text() still returns what was typed, which is what
    // FieldText passes to the workflow.
    ui_->edtPassword->setEchoMode(QLineEdit::Password);
    // Under the field: anyone who has the package knows the initial password.
    // With no row under the field in the short box, the notice takes the top
    // border beside the box's title.
    ui_->lblInitialPassword = kit::Label(login, "lblInitialPassword", QStringLiteral("正在使用初始口令，请修改！"),
                                         tight ? QRect(110, 0, 240, 28) : QRect(15, 92, 450, 32), "error");
    ui_->lblInitialPassword->setStyleSheet(tight ? QStringLiteral("font-size: 16px;")
                                                 : QStringLiteral("font-size: 20px;"));
    // Hidden until ShowInitialPasswordNotice has asked whether the initial password is in use, so
    // the warning does not flash up while the page is being built.
    ui_->lblInitialPassword->hide();

    // Below the left column; on the 600-line screen the row stands under the
    // right column, its status line (two lines) under the left one.
    kit::Label(page, "sLabelHosts", QStringLiteral("命令来源"),
               tight ? QRect(520, 548, 92, 44) : QRect(45, 585, 90, 44), "caption");
    ui_->edtCommandHosts = kit::Display(page, "edtCommandHosts", QString(),
                                        tight ? QRect(612, 548, 200, 44) : QRect(140, 585, 295, 44), true);
    // The placeholder shows only while the field is empty and is not part of its text: FieldText
    // then returns an empty string and not this caption.
    ui_->edtCommandHosts->setPlaceholderText(QStringLiteral("任何主机"));
    ui_->btnCommandHosts = kit::PictureKey(page, "btnCommandHosts", QString(), "keyboard",
                                           tight ? QRect(818, 544, 54, 52) : QRect(442, 581, 54, 52));
    // On the larger screen the backup keys take the row under the left
    // column, the line under them.
    ui_->lblCommandHosts = kit::Label(page, "lblCommandHosts", QString(),
                                      tight ? QRect(45, 534, 455, 62) : QRect(45, 712, 480, 52), "line");
    ui_->lblCommandHosts->setWordWrap(true);
    // Under the login box, beside the command-host row: the broker key and its
    // state. On the 600-line screen the key heads the column of keys, and its
    // state takes the right column's width between the login box and the
    // command-host row.
    ui_->btnMqtt = kit::WideKey(page, "btnMqtt", QStringLiteral("MQTT"), "settings", QRect(520, 579, 150, 56));
    ui_->lblMqttState = kit::Label(page, "lblMqttState", QString(),
                                   tight ? QRect(525, 500, 350, 44) : QRect(680, 574, 314, 64), "caption");
    ui_->lblMqttState->setWordWrap(true);
    ui_->lblMqttState->setStyleSheet(QStringLiteral("font-size: 15px;"));

    ui_->btnSaveInfo = kit::WideKey(page, "btnSaveInfo", QStringLiteral("保存信息"), "save", QRect(560, 640, 200, 70));
    ui_->btnReset = kit::WideKey(page, "btnReset", QStringLiteral("系统复位"), "reset", QRect(790, 640, 200, 70));
    ui_->btnBackup = kit::WideKey(page, "btnBackup", QStringLiteral("备份"), "folder", QRect(30, 640, 150, 70));
    ui_->btnRestore = kit::WideKey(page, "btnRestore", QStringLiteral("恢复"), "switch", QRect(190, 640, 150, 70));
    // On the larger screen the line fills the gap between the restore key, which ends at 340, and
    // the save key, which starts at 560. On the 600-line screen it begins at 540, exactly where
    // the reset key at the foot of the column ends.
    ui_->lblBackup =
        kit::Label(page, "lblBackup", QString(), tight ? QRect(878, 540, 116, 56) : QRect(350, 640, 200, 70), "line");
    ui_->lblBackup->setWordWrap(true);
    if (tight) {
        ui_->lblBackup->setStyleSheet(QStringLiteral("font-size: 15px;"));
        // The column of keys right of the narrowed boxes: picture above the
        // caption, which keeps its full text in the key's width. The reset
        // stands apart at the foot.
        const struct {
            QToolButton *key;
            int top;
        } column[] = {{ui_->btnMqtt, 108},
                      {ui_->btnSaveInfo, 194},
                      {ui_->btnBackup, 286},
                      {ui_->btnRestore, 372},
                      {ui_->btnReset, 462}};
        // Each key is 78 high, so the five cover 108 to 186, 194 to 272, 286 to 364, 372 to 450
        // and 462 to 540. The left edge at 880 clears the narrowed boxes, which end at 875. A new
        // key has to fit between these tops without overlapping its neighbours.
        for (const auto &k : column) {
            k.key->setGeometry(880, k.top, 110, 78);
            k.key->setIconSize(QSize(34, 34));
            k.key->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        }
    }

    SystemSettings &system = window_.program().system();
    OnKey(window_, ui_->btnSaveInfo, [this, &system] {
        // The notice follows the password just saved, whatever the save said.
        window_.Guarded([&system] { system.btnSaveInfoClick(); });
        // Reached even when the save fails: the inner Guarded shows the error and returns. With
        // only the guard of OnKey, an exception would leave the lambda before this call and the
        // notice could be out of date.
        ShowInitialPasswordNotice();
    });
    OnKey(window_, ui_->btnDir, [&system] { system.btnDirClick(); });
    OnKey(window_, ui_->btnReset, [&system] { system.btnResetClick(); });
    FollowBusy(window_, ui_->btnReset, OpRequest::SystemReset);
    // Changes only the text of the prefix field. The dialog takes up to kMaxSamplePrefixLength
    // characters, or more if the field already holds a longer prefix.
    OnKey(window_, ui_->btnOSK,
          [this] { TypeFreeText(window_, ui_->edtPrefix, kMaxSamplePrefixLength, QStringLiteral("文件名前缀")); });
    // Connected without OnKey, because btnCommandHostsClick puts its own work under the error
    // guard.
    connect(ui_->btnCommandHosts, &QAbstractButton::clicked, this, [this] { btnCommandHostsClick(); });
    connect(ui_->btnMqtt, &QAbstractButton::clicked, this, [this] { btnMqttClick(); });
    // The backup workflow asks for folders, files and confirmation, and reports its progress,
    // through the view methods at the end of this file.
    StoreBackup &backup = window_.program().backup();
    OnKey(window_, ui_->btnBackup, [&backup] { backup.BackupClick(); });
    OnKey(window_, ui_->btnRestore, [&backup] { backup.RestoreClick(); });
}

// Brings the page up to date from the program. The settings may be left out, but the version and
// the broker state are shown in either case.
void SystemPage::Refresh()
{
    // Needed for lblVersion, which is used directly below; ShowBrokerState would check for itself.
    if (!ui_)
        return;
    // Settings that could not be loaded are not shown as if they were.
    if (window_.settingsLoaded())
        window_.Guarded([this] { window_.program().system().Fill(); });
    ui_->lblVersion->setText(QStringLiteral("版本 %1 ").arg(window_.program().run().fileVersion));
    ShowBrokerState(window_.program().publisher().StateText());
}

// A text that arrives before Build is dropped without loss, since Refresh asks the publisher for
// the current one.
void SystemPage::ShowBrokerState(const QString &text)
{
    if (ui_)
        ui_->lblMqttState->setText(text);
}

void SystemPage::ShowInitialPasswordNotice()
{
    if (!ui_)
        return;
    // Keeps its value false when the check throws: Guarded shows the error, and the notice is then
    // hidden.
    bool initial = false;
    window_.Guarded([&] { initial = InitialPasswordInUse(); });
    ui_->lblInitialPassword->setVisible(initial);
}

void SystemPage::btnCommandHostsClick()
{
    // The guard covers the dialog as well as the workflow, so an error from either ends in the
    // error box and not in Qt's event loop.
    window_.Guarded([this] {
        const std::optional<InputDialogResult> typed =
            ShowInputDialog(window_.mainWindow(), QStringLiteral("命令来源"), ui_->edtCommandHosts->text(), false,
                            window_.screenType());
        // Without a confirmed text nothing happens. Otherwise the text goes to the workflow and is
        // not written into the field here, unlike the prefix; the workflow can answer through
        // SetFieldText and SetCommandHostsStatus.
        if (typed)
            window_.program().system().CommandHostsTyped(typed->inputText);
    });
}

void SystemPage::btnMqttClick()
{
    // Heap + guard: the window may go away while the dialog is open.
    QWidget *main = window_.mainWindow();
    QPointer<TfrmMqtt> dialog = new TfrmMqtt(main, window_.program().publisher(), window_.program().operations());
    const QSize room = main->size();
    // Centres the dialog over the main window, in global coordinates because a dialog is a window
    // of its own. In a window of 1024 x 600 a dialog of 800 x 700 lands at x = 112; y would be
    // -50, and qMax makes it 0 so that the top edge stays in view.
    dialog->move(main->mapToGlobal(
        QPoint((room.width() - dialog->width()) / 2, qMax(0, (room.height() - dialog->height()) / 2))));
    ModalSeam::Exec(dialog);
    // If the dialog has already gone with the main window, the QPointer is null and this does
    // nothing.
    delete dialog.data();
}

// Maps a field to its line edit. ui_ must exist, as it is used without a test; FieldText and
// SetFieldText check it before calling. The result is null for the serial port, which is a combo
// box, so callers must test it.
QLineEdit *SystemPage::Edit(SystemField field) const
{
    switch (field) {
    case SystemField::IP:
        return ui_->edtIP;
    case SystemField::Port:
        return ui_->edtPort;
    case SystemField::HeartIP:
        return ui_->edtHeartIP;
    case SystemField::HeartPort:
        return ui_->edtHeartPort;
    case SystemField::SerialPort:
        return nullptr; // the combo box's own text
    case SystemField::Baud:
        return ui_->edtBaud;
    case SystemField::Parity:
        return ui_->edtParity;
    case SystemField::Data_bit:
        return ui_->edtData_bit;
    case SystemField::Stop_bit:
        return ui_->edtStop_bit;
    case SystemField::Time1:
        return ui_->edtTime1;
    case SystemField::Time2:
        return ui_->edtTime2;
    case SystemField::Prefix:
        return ui_->edtPrefix;
    case SystemField::Dir:
        return ui_->edtDir;
    case SystemField::Delay:
        return ui_->edtDelay;
    case SystemField::Password:
        return ui_->edtPassword;
    case SystemField::CommandHosts:
        return ui_->edtCommandHosts;
    }
    return nullptr;
}

// Maps an option to its check box, with the same need for ui_ as Edit. BoxChecked and
// SetBoxChecked make that test first.
QCheckBox *SystemPage::Box(SystemBox box) const
{
    switch (box) {
    case SystemBox::AutoSave:
        return ui_->cbAutoSave;
    case SystemBox::AutoRun:
        return ui_->cbAutoRun;
    case SystemBox::Debug:
        return ui_->cbDebug;
    }
    // Only a value outside the enumerators gets here. A real box is returned and not null, because
    // the callers use the result without testing it.
    return ui_->cbDebug;
}

QString SystemPage::FieldText(SystemField field) const
{
    if (!ui_)
        return {};
    // Has to come before Edit, which returns null for the serial port; without this branch the
    // port would read as an empty string.
    if (field == SystemField::SerialPort)
        return ui_->cbSerialPort->currentText();
    QLineEdit *e = Edit(field);
    return e ? e->text() : QString();
}

void SystemPage::SetFieldText(SystemField field, const QString &text)
{
    if (!ui_)
        return;
    if (field == SystemField::SerialPort) {
        // Changes the visible text without adding an entry to the list, so a stored port that is
        // not connected now is still shown.
        ui_->cbSerialPort->setEditText(text);
        return;
    }
    if (QLineEdit *e = Edit(field))
        e->setText(text);
}

// An unbuilt page answers false, the same as a box that is not ticked.
bool SystemPage::BoxChecked(SystemBox box) const { return ui_ && Box(box)->isChecked(); }

void SystemPage::SetBoxChecked(SystemBox box, bool on)
{
    if (ui_)
        Box(box)->setChecked(on);
}

void SystemPage::SetSerialPorts(const QStringList &ports)
{
    if (!ui_)
        return;
    // The port typed or loaded stays, listed or not.
    const QString shown = ui_->cbSerialPort->currentText();
    ui_->cbSerialPort->clear();
    ui_->cbSerialPort->addItems(ports);
    ui_->cbSerialPort->setEditText(shown);
}

// Carries the option over to the test page, which has its own control for it. Without a test page
// the call does nothing; SetTestSampleName below follows the same rule.
void SystemPage::SetTestAutoSave(bool on)
{
    if (testPage)
        testPage->SetAutoSaveChecked(on);
}

void SystemPage::SetTestSampleName(const QString &text)
{
    if (testPage)
        testPage->SetSampleName(text);
}

// Takes its start folder from the caller, whereas the two backup choosers further down start at
// the removable media.
std::optional<QString> SystemPage::ChooseFolder(const QString &start)
{
    return ChooseFile(QStringLiteral("请选择存储文件夹"), true, start);
}

// Common path of the folder and backup file choosers. The flag picks the dialog's object name and
// the filter: a folder needs no filter, a file is limited to *.tar. window() is QWidget's own
// lookup of the top-level widget and not the member window_.
std::optional<QString> SystemPage::ChooseFile(const QString &title, bool folder, const QString &start)
{
    if (folder)
        return ChooseFileOrFolder(window(), {title, QStringLiteral("dlgFolder"), true, {}, start});
    return ChooseFileOrFolder(
        window(), {title, QStringLiteral("dlgBackupFile"), false, QStringLiteral("备份文件 (*.tar)"), start});
}

void SystemPage::SetCommandHostsStatus(const QString &text)
{
    if (ui_)
        ui_->lblCommandHosts->setText(text);
}

std::optional<QString> SystemPage::ChooseBackupFolder()
{
    // With no removable media found, the start folder is empty and is passed on like that; the
    // calibration page puts the home folder in its place.
    return ChooseFile(QStringLiteral("请选择存储文件夹"), true, RemovableMediaFolder());
}

// Only an explicit yes counts. No is the default button, so pressing Enter without choosing, or
// closing the box, gives false and the caller must leave things as they are.
bool SystemPage::AskYesNo(const QString &question)
{
    return ModalSeam::Message(window_.mainWindow(), ModalSeam::Kind::Question, QStringLiteral("对话框"), question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> SystemPage::ChooseBackupFile()
{
    return ChooseFile(QStringLiteral("请选择备份文件"), false, RemovableMediaFolder());
}

// Shows the given lines and returns the answer; the caller must not start restoring before it is
// true.
bool SystemPage::ConfirmRestore(const QStringList &lines) { return ConfirmRestoreDialog(window_.mainWindow(), lines); }

void SystemPage::ShowBackupProgress(const QString &text)
{
    if (ui_)
        ui_->lblBackup->setText(text);
}

// Locks both keys together, since a backup and a restore must not overlap. Every call with true
// needs one with false afterwards, on failure too, or both keys stay disabled.
void SystemPage::SetBackupBusy(bool busy)
{
    if (!ui_)
        return;
    for (QToolButton *key : {ui_->btnBackup, ui_->btnRestore})
        key->setEnabled(!busy);
}

// Works without the page's controls, as does WarningBox below, so a result can be reported even if
// the page was never built.
void SystemPage::InformationBox(const QString &text)
{
    ModalSeam::Message(window_.mainWindow(), ModalSeam::Kind::Information, QStringLiteral("对话框"), text);
}

void SystemPage::WarningBox(const QString &text)
{
    ModalSeam::Message(window_.mainWindow(), ModalSeam::Kind::Warning, QStringLiteral("警告对话框"), text);
}
