// The broker settings dialog: the stored password never shown, the port typed
// on the real keypad and checked, the settings saved and applied.
#include "MqttDialog.h"
#include "FreePort.h"
#include "MqttForm.h"
#include "ResultPublisher.h"
#include "StoreFixture.h"
#include "WindowHelpers.h"
#include "pages/PageKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
class MqttDialogTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        EnsureMqttStore();
        MqttConfig c = LoadMqttConfig();
        c.host = QStringLiteral("127.0.0.1");
        c.user = QStringLiteral("panel");
        c.password = QStringLiteral("s3cret-pw");
        SaveMqttConfig(c);
        publisher_.Apply(c); // not started: nothing connects
    }
    void TearDown() override
    {
        ModalSeam::ClearHandler();
        StoreTest::TearDown();
    }
    // Types digits on the keypad the port field opens.
    static void TypePort(TfrmMqtt &d, const QString &digits)
    {
        AnswerKeypadWith(digits);
        d.edtMqttPort->setText(QString());
        QTest::mouseClick(d.edtMqttPort, Qt::LeftButton);
    }
    ResultPublisher publisher_;
};
} // namespace

TEST_F(MqttDialogTest, EveryStateTextShowsInFullOnTheDialogsLine)
{
    TfrmMqtt d(nullptr, publisher_);
    MqttConfig c = publisher_.config();
    c.host = QStringLiteral("255.255.255.255");
    c.port = 65535;
    d.lblMqttTest->ensurePolished();
    const QRect room = d.lblMqttTest->contentsRect();
    const int flags = int(d.lblMqttTest->alignment()) | int(Qt::TextWordWrap);
    for (LinkState s :
         {LinkState::Off, LinkState::Connecting, LinkState::Connected, LinkState::AuthRefused, LinkState::Refused,
          LinkState::HostNotFound, LinkState::TlsUntrusted, LinkState::CaFileUnusable, LinkState::NoAnswer}) {
        for (const QString &text : {ProbeText(s, c), QStringLiteral("MQTT：") + LinkStateText(s, c) +
                                                         QStringLiteral("，待发送 1000000 条")}) {
            d.lblMqttTest->setText(text);
            EXPECT_TRUE(room.contains(d.lblMqttTest->fontMetrics().boundingRect(room, flags, text)))
                << text.toStdString();
        }
    }
}

TEST_F(MqttDialogTest, ALongCaFileShowsItsNameElidedAtTheStart)
{
    TfrmMqtt d(nullptr, publisher_);
    auto *field = dynamic_cast<kit::EndShownEdit *>(d.edtMqttCaFile);
    ASSERT_TRUE(field);
    const QString path = QStringLiteral("/etc/humitro/certificates/plant-network/2026/broker-root-ca-intermediate.pem");
    field->setText(path);
    const QString shown = field->ShownText();
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("broker-root-ca-intermediate.pem"))) << shown.toStdString();
    EXPECT_EQ(field->text(), path); // what is saved stays whole
}

TEST_F(MqttDialogTest, TheStoredPasswordIsNeverShownAndStaysWhenNoneIsTyped)
{
    TfrmMqtt d(nullptr, publisher_);
    EXPECT_TRUE(d.edtMqttPassword->text().isEmpty());
    EXPECT_EQ(d.edtMqttPassword->echoMode(), QLineEdit::Password);
    for (const QLineEdit *e : d.findChildren<QLineEdit *>())
        EXPECT_FALSE(e->text().contains(QStringLiteral("s3cret"))) << e->objectName().toStdString();
    TypePort(d, QStringLiteral("8883"));
    EXPECT_EQ(d.edtMqttPort->text(), "8883");
    d.btnMqttSaveClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const MqttConfig saved = LoadMqttConfig();
    EXPECT_EQ(saved.port, 8883);
    EXPECT_EQ(saved.password, "s3cret-pw");
    EXPECT_EQ(publisher_.config(), saved);
}

TEST_F(MqttDialogTest, ABadPortIsRefusedWithAWarningAndNothingIsSaved)
{
    TfrmMqtt d(nullptr, publisher_);
    TypePort(d, QStringLiteral("70000"));
    QString warning;
    ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *) {
        warning = r.text;
        return int(QMessageBox::Ok);
    });
    d.btnMqttSaveClick();
    EXPECT_TRUE(warning.contains(QStringLiteral("端口"))) << warning.toStdString();
    EXPECT_EQ(LoadMqttConfig().port, 1883);
    // The test key says so on its line instead of a box.
    d.btnMqttTestClick();
    EXPECT_TRUE(d.lblMqttTest->text().contains(QStringLiteral("端口")));
}

TEST_F(MqttDialogTest, ClearingThePasswordAndTestingAnUnusedPortSayWhatHappened)
{
    TfrmMqtt d(nullptr, publisher_);
    d.btnMqttClearPw->click();
    EXPECT_EQ(d.edtMqttPassword->placeholderText(), QStringLiteral("未设置"));
    TypePort(d, QString::number(FreeTcpPort()));
    d.btnMqttTestClick();
    EXPECT_TRUE(
        WaitFor([&] { return d.lblMqttTest->text().startsWith(QStringLiteral("测试结果：服务器无应答")); }, 10000))
        << d.lblMqttTest->text().toStdString();
    ModalSeam::ClearHandler();
    d.btnMqttSaveClick();
    EXPECT_TRUE(LoadMqttConfig().password.isEmpty());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
