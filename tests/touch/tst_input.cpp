// The text input dialog against a real catalogue, and the on-screen keyboard
// it shows and hides over D-Bus (a stand-in for onboard on a private bus).
#include "AppError.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "InputDialog.h"
#include "InputMethod.h"
#include "ModalSeam.h"
#include "StoreFiles.h"
#include "TouchInput.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// What onboard offers on the session bus, recording the calls. onboard acts
// only on a call that awaits its answer: one sent as needing none is
// recorded as ignored.
class StandInKeyboard : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.onboard.Onboard.Keyboard")
public:
    QStringList calls;
public slots:
    void Show() { record(QStringLiteral("Show")); }
    void Hide() { record(QStringLiteral("Hide")); }
    void Mark() { calls << QStringLiteral("Mark"); }

private:
    void record(const QString &method)
    {
        calls << (message().isReplyRequired() ? method : method + QStringLiteral(" ignored"));
    }
};

namespace {
enum class Close { Confirm, Cancel, CloseBox };

struct Seen {
    int modals = 0; // every box and dialog, ours or not
    int opened = 0;
    ModalSeam::ModalRecord record;
    QPoint pos;
    QSize size;
    QString title;
    QRect cancel, confirm;
    QString cancelText, confirmText;
    bool selectorVisible = false;
    QString text;
    QStringList names;
    int index = -2;
    bool editable = true;
    bool stillOpenAfterConfirm = false;
};

// Opens nothing for real: looks at the dialog, optionally picks a category
// and types, then confirms, cancels or closes it with the close box.
void answerWith(Seen *seen, int pick, const QString &typed, Close close)
{
    ModalSeam::SetHandler([=](const ModalSeam::ModalRecord &record, QDialog *dialog) {
        ++seen->modals;
        auto *dlg = qobject_cast<TfrmInput *>(dialog);
        if (!dlg)
            return int(QDialog::Rejected);
        ++seen->opened;
        seen->record = record;
        seen->pos = dlg->pos();
        seen->size = dlg->size();
        seen->title = dlg->lblTitle->isVisible() ? dlg->lblTitle->text() : QString();
        seen->cancel = dlg->btnCancel->isVisible() ? dlg->btnCancel->geometry() : QRect();
        seen->confirm = dlg->edtReturn->geometry();
        seen->cancelText = dlg->btnCancel->text();
        seen->confirmText = dlg->edtReturn->text();
        seen->selectorVisible = dlg->cbGrain->isVisible() && dlg->lbGrain->isVisible();
        seen->text = dlg->edtInput->text();
        seen->index = dlg->cbGrain->currentIndex();
        seen->editable = dlg->cbGrain->isEditable();
        for (int i = 0; i < dlg->cbGrain->count(); ++i)
            seen->names << dlg->cbGrain->itemText(i);
        if (pick != -2)
            dlg->cbGrain->setCurrentIndex(pick);
        if (!typed.isNull())
            dlg->edtInput->setText(typed);
        if (close == Close::Confirm) {
            dlg->edtReturn->click();
            seen->stillOpenAfterConfirm = dlg->isVisible();
        } else if (close == Close::Cancel) {
            dlg->btnCancel->click();
        }
        if (dlg->isVisible())
            dlg->close(); // the window's close box
        return dlg->result();
    });
}

} // namespace

class TstInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void modes_data();
    void modes();
    void preselection_data();
    void preselection();
    void confirmGrainMode();
    void confirmGrainModeWithoutSelection();
    void confirmWhenCategoryVanished();
    void confirmPlainMode();
    void cancelOrCloseSetsNothing();
    void keyboardMissingIsSilent();
    void inputMethodChoice_data();
    void inputMethodChoice();

private:
    QTemporaryDir programDir_;
    QProcess bus_;
    StandInKeyboard keyboard_;
    bool keyboardOnBus_ = false;
    void offerKeyboard(bool offer);
};

// A session bus of the test's own, on which the stand-in keyboard is offered
// from a second connection, as onboard would offer it from its process.
void TstInput::initTestCase()
{
    QVERIFY(programDir_.isValid());
    InitStorePaths(programDir_.path() + QLatin1Char('/'));
    EnsureFolders();
    CreateMissingStores();
    bus_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    QVERIFY2(bus_.waitForStarted(5000), "dbus-daemon is needed (scripts/setup.sh installs it)");
    QVERIFY(bus_.waitForReadyRead(5000));
    const QByteArray address = bus_.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QDBusConnection standIn = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("standin"));
    QVERIFY(standIn.isConnected());
    QVERIFY(standIn.registerObject(QStringLiteral("/org/onboard/Onboard/Keyboard"), &keyboard_,
                                   QDBusConnection::ExportAllSlots));
}

void TstInput::offerKeyboard(bool offer)
{
    QDBusConnection standIn(QStringLiteral("standin"));
    if (offer && !keyboardOnBus_)
        QVERIFY(standIn.registerService(QStringLiteral("org.onboard.Onboard")));
    else if (!offer && keyboardOnBus_)
        QVERIFY(standIn.unregisterService(QStringLiteral("org.onboard.Onboard")));
    keyboardOnBus_ = offer;
}

void TstInput::init()
{
    ModalSeam::ClearHandler();
    offerKeyboard(true);
    // The calls of earlier tests may still be on their way: they are all in
    // once a mark sent after them on the same connection is.
    QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
        QStringLiteral("org.onboard.Onboard"), QStringLiteral("/org/onboard/Onboard/Keyboard"),
        QStringLiteral("org.onboard.Onboard.Keyboard"), QStringLiteral("Mark")));
    QTRY_VERIFY(keyboard_.calls.endsWith(QStringLiteral("Mark")));
    keyboard_.calls.clear();
    currentGrain = TGrainRec();
}

void TstInput::cleanup() { ModalSeam::ClearHandler(); }

void TstInput::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
    bus_.kill();
    bus_.waitForFinished(5000);
}

void TstInput::modes_data()
{
    QTest::addColumn<bool>("withCategory");
    QTest::addColumn<int>("screenType");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("grain, 1024x600") << true << 2 << QSize(510, 246) << QPoint(305, 156);
    QTest::newRow("grain, 1024x768") << true << 1 << QSize(510, 246) << QPoint(305, 56);
    QTest::newRow("plain, 1024x600") << false << 2 << QSize(510, 190) << QPoint(305, 156);
    QTest::newRow("plain, 1024x768") << false << 1 << QSize(510, 190) << QPoint(305, 56);
}

void TstInput::modes()
{
    QFETCH(bool, withCategory);
    QFETCH(int, screenType);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    QWidget mainWindow;
    mainWindow.move(5, 6);
    currentGrain.cod = 4;
    Seen seen;
    answerWith(&seen, -2, QString(), Close::CloseBox);
    QVERIFY(!ShowInputDialog(&mainWindow, QStringLiteral("样本名称"), QStringLiteral(" 样本 1 "), withCategory,
                             screenType));
    QCOMPARE(seen.opened, 1);
    QCOMPARE(seen.record.kind, ModalSeam::Kind::Dialog);
    QCOMPARE(seen.record.title, QStringLiteral("输入对话框"));
    QCOMPARE(seen.record.objectName, QStringLiteral("frmInput"));
    QCOMPARE(seen.size, size);
    QCOMPARE(seen.pos, pos);
    QCOMPARE(seen.title, QStringLiteral("样本名称"));
    // Two finger-sized keys side by side inside the dialog: cancel, confirm.
    QCOMPARE(seen.cancelText, QStringLiteral("取 消"));
    QCOMPARE(seen.confirmText, QStringLiteral("确 定"));
    const QRect inside(QPoint(), size);
    for (const QRect &key : {seen.cancel, seen.confirm}) {
        QVERIFY(key.width() >= 44 && key.height() >= 44);
        QVERIFY(inside.contains(key));
    }
    QVERIFY(seen.cancel.right() < seen.confirm.left());
    QVERIFY(!seen.cancel.intersects(seen.confirm));
    // The whole dialog stays on the screen of its type.
    QVERIFY(QRect(0, 0, 1024, screenType == 2 ? 600 : 768).contains(QRect(pos, size)));
    QCOMPARE(seen.selectorVisible, withCategory);
    QCOMPARE(seen.text, QStringLiteral(" 样本 1 "));
    // Filled in both modes, in code order, choice only.
    QCOMPARE(seen.names, (QStringList{"稻谷", "玉米", "大豆", "小麦"}));
    QCOMPARE(seen.index, 3);
    QVERIFY(!seen.editable);
}

void TstInput::preselection_data()
{
    QTest::addColumn<int>("cod");
    QTest::addColumn<int>("index");
    QTest::newRow("稻谷") << 1 << 0;
    QTest::newRow("大豆") << 3 << 2;
    QTest::newRow("cleared grain") << 0 << -1;
    QTest::newRow("code beyond list") << 5 << -1;
    QTest::newRow("negative code") << -3 << -1;
}

void TstInput::preselection()
{
    QFETCH(int, cod);
    QFETCH(int, index);
    currentGrain.cod = cod;
    Seen seen;
    answerWith(&seen, -2, QString(), Close::CloseBox);
    ShowInputDialog(nullptr, QStringLiteral("粮食名称"), QString(), true, 1);
    QCOMPARE(seen.index, index);
}

void TstInput::confirmGrainMode()
{
    currentGrain.cod = 4;
    Seen seen;
    answerWith(&seen, 2, QStringLiteral("  高油 "), Close::Confirm);
    const std::optional<InputDialogResult> typed =
        ShowInputDialog(nullptr, QStringLiteral("粮食名称"), QString(), true, 1);
    QVERIFY(typed);
    QVERIFY(!seen.stillOpenAfterConfirm);
    QCOMPARE(seen.modals, 1);
    QCOMPARE(typed->inputText, QStringLiteral("  高油 ")); // as typed, not trimmed
    QCOMPARE(typed->inputCategory.cod, 3);
    QCOMPARE(typed->inputCategory.nam, QStringLiteral("大豆"));
    QVERIFY(typed->inputCategory.flag);
    QCOMPARE(typed->inputCategory, LoadGrainByListText(QStringLiteral("大豆")));
    // Up while the dialog was, gone with it.
    QTRY_COMPARE(keyboard_.calls, (QStringList{"Show", "Hide"}));
}

void TstInput::confirmGrainModeWithoutSelection()
{
    currentGrain.cod = 0; // nothing preselected
    Seen seen;
    answerWith(&seen, -2, QStringLiteral("强筋"), Close::Confirm);
    QVERIFY(!ShowInputDialog(nullptr, QStringLiteral("粮食名称"), QString(), true, 1));
    QVERIFY(seen.stillOpenAfterConfirm);
    QCOMPARE(seen.modals, 1); // quietly stays open: no error box
}

void TstInput::confirmWhenCategoryVanished()
{
    currentGrain.cod = 1;
    QList<ModalSeam::ModalRecord> records;
    bool stillOpen = false;
    ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &record, QDialog *dialog) {
        records << record;
        auto *dlg = qobject_cast<TfrmInput *>(dialog);
        if (!dlg)
            return int(QMessageBox::Ok);
        // The catalogue changes under the open dialog.
        RenameGrain(QStringLiteral("早稻"), QStringLiteral("稻谷"), 1, 1);
        dlg->edtInput->setText(QStringLiteral("x"));
        dlg->edtReturn->click();
        stillOpen = dlg->isVisible();
        dlg->close();
        return dlg->result();
    });
    const bool confirmed = ShowInputDialog(nullptr, QStringLiteral("粮食名称"), QString(), true, 1).has_value();
    RenameGrain(QStringLiteral("稻谷"), QStringLiteral("早稻"), 1, 1);
    QVERIFY(!confirmed);
    QVERIFY(stillOpen);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[1].kind, ModalSeam::Kind::Error);
    QCOMPARE(records[1].title, QStringLiteral("错误对话框"));
    QCOMPARE(records[1].text, QStringLiteral("Field cod Not found. Empty dataset"));
}

void TstInput::confirmPlainMode()
{
    currentGrain.cod = 4; // the hidden selector shows 小麦
    Seen seen;
    answerWith(&seen, -2, QStringLiteral("P_"), Close::Confirm);
    std::optional<InputDialogResult> typed =
        ShowInputDialog(nullptr, QStringLiteral("粮食名称"), QStringLiteral("old"), false, 2);
    QVERIFY(typed);
    QCOMPARE(typed->inputText, QStringLiteral("P_"));
    QCOMPARE(typed->inputCategory, TGrainRec()); // the hidden selector is ignored

    // Empty text confirms too.
    answerWith(&seen, -2, QStringLiteral(""), Close::Confirm);
    typed = ShowInputDialog(nullptr, QStringLiteral("粮食名称"), QStringLiteral("old"), false, 2);
    QVERIFY(typed);
    QCOMPARE(typed->inputText, QString());
}

void TstInput::cancelOrCloseSetsNothing()
{
    currentGrain.cod = 4;
    for (Close close : {Close::Cancel, Close::CloseBox}) {
        for (bool withCategory : {true, false}) {
            keyboard_.calls.clear();
            Seen seen;
            answerWith(&seen, 1, QStringLiteral("typed"), close);
            QVERIFY(!ShowInputDialog(nullptr, QStringLiteral("粮食名称"), QStringLiteral("init"), withCategory, 1));
            QCOMPARE(seen.opened, 1);
            // The keyboard goes however the dialog closes.
            QTRY_COMPARE(keyboard_.calls, (QStringList{"Show", "Hide"}));
        }
    }
}

// Without onboard on the bus the dialog opens and confirms all the same, and
// nothing is said about the keyboard.
void TstInput::keyboardMissingIsSilent()
{
    offerKeyboard(false);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    Seen seen;
    answerWith(&seen, -2, QStringLiteral("x"), Close::Confirm);
    const std::optional<InputDialogResult> typed =
        ShowInputDialog(nullptr, QStringLiteral("命令来源"), QString(), false, 1);
    QVERIFY(typed);
    QCOMPARE(typed->inputText, QStringLiteral("x"));
    QTest::qWait(200);
    QVERIFY(keyboard_.calls.isEmpty());
}

void TstInput::inputMethodChoice_data()
{
    QTest::addColumn<bool>("userSet");
    QTest::addColumn<QByteArray>("userValue");
    QTest::addColumn<int>("pluginIn"); // which of the two plugin folders has it; -1 none
    QTest::addColumn<QByteArray>("toSet");
    QTest::newRow("plugin, nothing set") << false << QByteArray() << 0 << QByteArray("fcitx");
    QTest::newRow("plugin in the second folder") << false << QByteArray() << 1 << QByteArray("fcitx");
    QTest::newRow("no plugin") << false << QByteArray() << -1 << QByteArray();
    QTest::newRow("user's ibus") << true << QByteArray("ibus") << 0 << QByteArray();
    QTest::newRow("user's empty value") << true << QByteArray() << 0 << QByteArray();
}

// The program types through fcitx5 when its Qt plugin is there, unless the
// user chose otherwise.
void TstInput::inputMethodChoice()
{
    QFETCH(bool, userSet);
    QFETCH(QByteArray, userValue);
    QFETCH(int, pluginIn);
    QFETCH(QByteArray, toSet);
    QTemporaryDir first, second;
    const QStringList dirs{first.path(), second.path()};
    // Another input-method plugin alone is not enough.
    QVERIFY(QDir().mkpath(first.path() + QStringLiteral("/platforminputcontexts")));
    QFile other(first.path() + QStringLiteral("/platforminputcontexts/libibusplatforminputcontextplugin.so"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    if (pluginIn >= 0) {
        QVERIFY(QDir().mkpath(dirs[pluginIn] + QStringLiteral("/platforminputcontexts")));
        QFile plugin(dirs[pluginIn] + QStringLiteral("/platforminputcontexts/libfcitx5platforminputcontextplugin.so"));
        QVERIFY(plugin.open(QIODevice::WriteOnly));
    }
    const std::optional<QByteArray> user = userSet ? std::optional(userValue) : std::nullopt;
    QCOMPARE(InputMethodToSet(user, dirs), toSet);
}

QTEST_MAIN(TstInput)
#include "tst_input.moc"
