// The broker settings dialog: the stored password never shown and never sent
// to another broker, the port typed on the real keypad and checked, the
// settings saved and applied.
#include "MqttDialog.h"
#include "ActuatorLib.h"
#include "FreePort.h"
#include "MqttBroker.h"
#include "MqttSetup.h"
#include "Operations.h"
#include "ResultPublisher.h"
#include "StoreFixture.h"
#include "Theme.h"
#include "WindowHelpers.h"
#include "pages/PageKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {
// Drives the settings dialog through its fields, its keys and its click handlers, and compares the
// line it shows, the stored settings and the publisher's configuration. SetUp stores a known
// broker and password and gives them to a publisher that is never started, so connections come
// from the dialog's test key alone. Modal windows are answered by one replaceable handler: typing
// a port installs the keypad's answer, and a test that collects warnings must install its own
// after that. The probe runs through the operations host, so its result arrives while the event
// loop is served.
class MqttDialogTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores();
        MqttConfig c = LoadMqttConfig();
        c.host = QStringLiteral("127.0.0.1");
        c.user = QStringLiteral("panel");
        c.password = QStringLiteral("s3cret-pw");
        SaveMqttConfig(c);
        publisher_.Apply(c); // not started: nothing connects
    }
    void TearDown() override
    {
        // Handlers set by the tests refer to locals of the test body, which are gone by now; a
        // later modal window must not reach them.
        ModalSeam::ClearHandler();
        StoreTest::TearDown();
    }
    // Types digits on the keypad the port field opens.
    static void TypePort(TfrmMqtt &d, const QString &digits)
    {
        // The handler must be in place before the click, which opens the keypad. It stays
        // installed afterwards and replaces any handler set earlier.
        AnswerKeypadWith(digits);
        // Emptied first, so that the old port cannot pass for the one typed.
        d.edtMqttPort->setText(QString());
        QTest::mouseClick(d.edtMqttPort, Qt::LeftButton);
    }
    ActuatorLib lib_; // not loaded: the host only runs the probe
    // Takes a reference to lib_, so it must be declared after it: members are built in this order
    // and destroyed in reverse.
    OperationsHost host_{lib_};
    ResultPublisher publisher_;
};
} // namespace

TEST_F(MqttDialogTest, EveryStateTextShowsInFullOnTheDialogsLine)
{
    TfrmMqtt d(nullptr, publisher_, host_);
    MqttConfig c = publisher_.config();
    // The longest address in dotted form and the highest port, so that texts naming them come out
    // as wide as they can for an IPv4 address.
    c.host = QStringLiteral("255.255.255.255");
    c.port = 65535;
    // The dialog is not shown here, so its style, and with it the font measured below, has to be
    // applied by hand.
    d.lblMqttTest->ensurePolished();
    const QRect room = d.lblMqttTest->contentsRect();
    // The wrap flag lets the measurement break lines; without it a long text would be measured as
    // a single line.
    const int flags = int(d.lblMqttTest->alignment()) | int(Qt::TextWordWrap);
    // The states are listed by hand, so a new one is not checked until it is added here.
    for (LinkState s :
         {LinkState::Off, LinkState::Connecting, LinkState::Connected, LinkState::AuthRefused, LinkState::Refused,
          LinkState::HostNotFound, LinkState::TlsUntrusted, LinkState::CaFileUnusable, LinkState::NoAnswer}) {
        // Two texts for each state: the result of the test key, and a publisher's state line with
        // a backlog of a million rows.
        for (const QString &text : {ProbeText(s, c), QStringLiteral("MQTT：") + LinkStateText(s, c) +
                                                         QStringLiteral("，待发送 1000000 条")}) {
            d.lblMqttTest->setText(text);
            // The measured rectangle grows past the room when the text needs more lines or width
            // than there is, and contains then fails.
            EXPECT_TRUE(room.contains(d.lblMqttTest->fontMetrics().boundingRect(room, flags, text)))
                << text.toStdString();
        }
    }
}

// The dialog stands on the pages' ground in their look, with keys a finger
// hits and captions that fit them.
TEST_F(MqttDialogTest, LooksLikeThePagesWithFingerSizedKeys)
{
    TfrmMqtt d(nullptr, publisher_, host_);
    // Shown first, so that the layout has given the keys their final sizes.
    d.show();
    auto *panel = d.findChild<QFrame *>(QStringLiteral("pnlMqtt"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->palette().color(QPalette::Window), ThemeGround());
    EXPECT_EQ(d.edtMqttHost->palette().color(QPalette::Base), QColor(0xff, 0xf6, 0xd5)); // a keypad field
    const QList<QPushButton *> keys = d.findChildren<QPushButton *>();
    // A fixed count, so that a key added to the dialog or lost from it is noticed here.
    ASSERT_EQ(keys.size(), 4);
    for (const QPushButton *k : keys) {
        EXPECT_GE(k->height(), 44) << k->objectName().toStdString();
        // The caption needs 16 pixels to spare: one 70 pixels wide asks for a key of at least 86.
        EXPECT_LE(k->fontMetrics().horizontalAdvance(k->text()) + 16, k->width()) << k->objectName().toStdString();
    }
}

TEST_F(MqttDialogTest, ALongCaFileShowsItsNameElidedAtTheStart)
{
    TfrmMqtt d(nullptr, publisher_, host_);
    // ShownText belongs to the derived field; the cast also proves that the dialog uses that kind
    // here.
    auto *field = dynamic_cast<kit::EndShownEdit *>(d.edtMqttCaFile);
    ASSERT_TRUE(field);
    const QString path = QStringLiteral("/etc/humitro/certificates/plant-network/2026/broker-root-ca-intermediate.pem");
    field->setText(path);
    const QString shown = field->ShownText();
    // U+2026 is the ellipsis. The start of the path is what may be cut, since the file name at its
    // end tells one CA from another.
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("broker-root-ca-intermediate.pem"))) << shown.toStdString();
    EXPECT_EQ(field->text(), path); // what is saved stays whole
}

TEST_F(MqttDialogTest, TheStoredPasswordIsNeverShownAndStaysWhenNoneIsTyped)
{
    TfrmMqtt d(nullptr, publisher_, host_);
    EXPECT_TRUE(d.edtMqttPassword->text().isEmpty());
    EXPECT_EQ(d.edtMqttPassword->echoMode(), QLineEdit::Password);
    // Searches every line edit of the dialog, so the password cannot turn up in another field
    // either.
    for (const QLineEdit *e : d.findChildren<QLineEdit *>())
        EXPECT_FALSE(e->text().contains(QStringLiteral("s3cret"))) << e->objectName().toStdString();
    // The same broker: the port typed as it was, another panel id.
    TypePort(d, QStringLiteral("1883"));
    EXPECT_EQ(d.edtMqttPort->text(), "1883");
    d.edtMqttPanel->setText(QStringLiteral("panel-2"));
    d.btnMqttSaveClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const MqttConfig saved = LoadMqttConfig();
    EXPECT_EQ(saved.panel, "panel-2");
    EXPECT_EQ(saved.password, "s3cret-pw");
    // The save must do both: write the settings to the store and hand the same ones to the
    // publisher.
    EXPECT_EQ(publisher_.config(), saved);
}

// The stored password belongs to the broker it was given for.
TEST(MqttSetup, TheStoredPasswordGoesOnlyToItsOwnBroker)
{
    MqttConfig stored;
    stored.host = QStringLiteral("127.0.0.1");
    stored.port = 1883;
    stored.user = QStringLiteral("panel");
    stored.password = QStringLiteral("s3cret-pw");
    stored.topic = QStringLiteral("humitro/a");
    stored.panel = QStringLiteral("a");
    const QString again = QStringLiteral("服务器地址已改变，请重新输入密码！");
    // Each case changes a form that matches the stored settings. Host, port, TLS and CA file
    // decide which broker it is; changing one of them asks for the password again, while user,
    // topic and panel do not. No question is asked when a password is typed or cleared, or when
    // the host is empty, which turns publishing off.
    const struct {
        const char *what;
        std::function<void(MqttFormInput &)> change;
        QString password; // what goes to the broker; empty with refusal
        bool refused;
    } cases[] = {
        {"nothing", [](MqttFormInput &) {}, "s3cret-pw", false},
        {"user, topic, panel",
         [](MqttFormInput &in) {
             in.user = QStringLiteral("other");
             in.topic = QStringLiteral("humitro/b");
             in.panel = QStringLiteral("b");
         },
         "s3cret-pw", false},
        {"host", [](MqttFormInput &in) { in.host = QStringLiteral("127.0.0.2"); }, {}, true},
        {"port", [](MqttFormInput &in) { in.port = QStringLiteral("1884"); }, {}, true},
        {"TLS",
         [](MqttFormInput &in) {
             in.tls = true;
             in.caFile = QStringLiteral("/etc/ssl/ca.pem");
         },
         {},
         true},
        {"CA file", [](MqttFormInput &in) { in.caFile = QStringLiteral("/etc/ssl/ca.pem"); }, {}, true},
        {"host, with a password typed",
         [](MqttFormInput &in) {
             in.host = QStringLiteral("127.0.0.2");
             in.newPassword = QStringLiteral("other-pw");
         },
         "other-pw", false},
        {"host, the password cleared",
         [](MqttFormInput &in) {
             in.host = QStringLiteral("127.0.0.2");
             in.clearPassword = true;
         },
         "", false},
        {"publishing off", [](MqttFormInput &in) { in.host.clear(); }, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // TLS and the CA file are not copied, because the stored settings leave them at their
        // defaults as well.
        MqttFormInput in;
        in.host = stored.host;
        in.port = QString::number(stored.port);
        in.user = stored.user;
        in.topic = stored.topic;
        in.panel = stored.panel;
        c.change(in);
        // Holds either the text of a refusal or the finished configuration, never both.
        const auto result = ConfigFromForm(in, stored);
        if (c.refused) {
            // Checked before the get below, which would throw if the other alternative were held.
            ASSERT_TRUE(std::holds_alternative<QString>(result));
            EXPECT_EQ(std::get<QString>(result), again);
        } else {
            // The text after the check is evaluated only when the check fails, and then the result
            // does hold a refusal.
            ASSERT_TRUE(std::holds_alternative<MqttConfig>(result)) << std::get<QString>(result).toStdString();
            EXPECT_EQ(std::get<MqttConfig>(result).password, c.password);
        }
    }
}

// A broker on another port of 127.0.0.1 that would take the stored password:
// neither the test key nor the save sends it there until it is typed again.
TEST_F(MqttDialogTest, AnotherBrokerGetsNoStoredPassword)
{
    QTemporaryDir brokerDir;
    MqttBroker broker(brokerDir.path());
    // This broker accepts the very user and password that are stored, so a password sent by
    // mistake would show as a successful connection.
    ASSERT_TRUE(broker.Start({.user = QStringLiteral("panel"), .password = QStringLiteral("s3cret-pw")}));
    TfrmMqtt d(nullptr, publisher_, host_);
    TypePort(d, QString::number(broker.port()));
    QStringList warnings;
    // Installed after TypePort, which has just set the keypad's handler.
    ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *) {
        warnings << r.text;
        return int(QMessageBox::Ok);
    });
    const QString again = QStringLiteral("服务器地址已改变，请重新输入密码！");
    d.btnMqttTestClick();
    EXPECT_EQ(d.lblMqttTest->text(), again); // refused here, before any connection
    EXPECT_TRUE(d.btnMqttTest->isEnabled());
    d.btnMqttSaveClick();
    // Exactly one warning: the save opened a box, while the test key before it wrote to its line
    // and opened none.
    EXPECT_EQ(warnings, QStringList{again});
    // The refused save must not accept the dialog, and the stored port below must still be the old
    // one.
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(LoadMqttConfig().port, 1883);

    // Typed again, the same password reaches the new broker, which takes it.
    d.typeText = [](const QString &, bool masked) -> std::optional<QString> {
        EXPECT_TRUE(masked);
        return QStringLiteral("s3cret-pw");
    };
    // The click on the password field asks for text through typeText, which stands in for typing
    // by hand.
    QTest::mouseClick(d.edtMqttPassword, Qt::LeftButton);
    d.btnMqttTestClick();
    // The probe answers later, through the event loop, so the line is waited for and not read at
    // once.
    EXPECT_TRUE(WaitFor([&] { return d.lblMqttTest->text() == QStringLiteral("测试结果：连接成功"); }, 10000))
        << d.lblMqttTest->text().toStdString();
    d.btnMqttSaveClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(LoadMqttConfig().port, broker.port());
    EXPECT_EQ(LoadMqttConfig().password, "s3cret-pw");
}

TEST_F(MqttDialogTest, ABadPortIsRefusedWithAWarningAndNothingIsSaved)
{
    TfrmMqtt d(nullptr, publisher_, host_);
    // Above 65535, the highest port there is.
    TypePort(d, QStringLiteral("70000"));
    QString warning;
    ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *) {
        warning = r.text;
        return int(QMessageBox::Ok);
    });
    d.btnMqttSaveClick();
    EXPECT_TRUE(warning.contains(QStringLiteral("端口"))) << warning.toStdString();
    // The warning alone is not enough: the store must still hold the old port.
    EXPECT_EQ(LoadMqttConfig().port, 1883);
    // The test key says so on its line instead of a box.
    d.btnMqttTestClick();
    EXPECT_TRUE(d.lblMqttTest->text().contains(QStringLiteral("端口")));
}

TEST_F(MqttDialogTest, ClearingThePasswordAndTestingAnUnusedPortSayWhatHappened)
{
    TfrmMqtt d(nullptr, publisher_, host_);
    // Cleared before the port changes; with the stored password still in force, the test key would
    // refuse the other port instead of trying it.
    d.btnMqttClearPw->click();
    EXPECT_EQ(d.edtMqttPassword->placeholderText(), QStringLiteral("未设置"));
    TypePort(d, QString::number(FreeTcpPort()));
    d.btnMqttTestClick();
    EXPECT_TRUE(
        WaitFor([&] { return d.lblMqttTest->text().startsWith(QStringLiteral("测试结果：服务器无应答")); }, 10000))
        << d.lblMqttTest->text().toStdString();
    // Removes the keypad's handler left by TypePort, which has no part in the save.
    ModalSeam::ClearHandler();
    d.btnMqttSaveClick();
    EXPECT_TRUE(LoadMqttConfig().password.isEmpty());
}

// A broker that takes the connection and never answers: the dialog closes
// while the probe waits, and the shutdown wait still waits for the probe.
TEST_F(MqttDialogTest, ShutdownWaitsForAProbeWhoseDialogIsGone)
{
    // Connections to it are completed by the system, but nothing here reads or answers them, so
    // the probe stays waiting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Held by pointer so that it can be destroyed while its probe still runs.
    auto d = std::make_unique<TfrmMqtt>(nullptr, publisher_, host_);
    d->btnMqttClearPw->click(); // no password for the other broker
    TypePort(*d, QString::number(silent.serverPort()));
    d->btnMqttTestClick();
    EXPECT_EQ(d->lblMqttTest->text(), QStringLiteral("正在测试连接......"));
    EXPECT_FALSE(d->btnMqttTest->isEnabled());
    d.reset();
    // The call is counted by the host and not by the dialog, so it is still there after the dialog
    // has gone.
    EXPECT_EQ(host_.CallsRunning(), 1);
    host_.Close();
    // Must return true, meaning that the probe ended within the limit and was not left running.
    EXPECT_TRUE(host_.WaitForAll(15000));
    QCoreApplication::processEvents(); // the probe's end, to nobody
    EXPECT_EQ(host_.CallsRunning(), 0);
}

int main(int argc, char **argv)
{
    // Widgets need a QApplication before the first one is made, so the program has its own main.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
