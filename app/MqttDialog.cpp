/*
 * Builds a form over the publisher's current MQTT settings and either probes what the form holds
 * or saves and applies it. The text fields are read-only: a mouse release on one reaches
 * eventFilter, which opens the keypad for the port or the text dialog for the others and puts the
 * answer back. Test and Save both start from ReadForm, so they work from the same values. The
 * password runs apart from the other fields: newPassword_ and clearPassword_ hold what was
 * changed, and the field merely mirrors them. The publisher keeps its settings until Save
 * succeeds.
 */
#include "MqttDialog.h"

#include "AppError.h"
#include "InputDialog.h"
#include "Keypad.h"
#include "ModalSeam.h"
#include "MqttSetup.h"
#include "Operations.h"
#include "ResultPublisher.h"
#include "Theme.h"
#include "TouchInput.h"
#include "pages/PageKit.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QPushButton>

namespace {

// showEnd: a value that can outgrow the field (a file) shows its end.
QLineEdit *Field(QWidget *parent, const char *name, const QRect &r, bool showEnd = false)
{
    auto *e = showEnd ? new kit::EndShownEdit(parent) : new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(r);
    e->setReadOnly(true); // typed through the keypad or the input dialog only
    e->setProperty("role", QStringLiteral("keypad"));
    return e;
}

QLabel *Caption(QWidget *parent, const QString &text, const QRect &r)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(r);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setProperty("role", QStringLiteral("caption"));
    return l;
}

QPushButton *Key(QWidget *parent, const char *name, const QString &text, const QRect &r)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(r);
    return b;
}

std::optional<QString> InputDialogText(QWidget *parent, const QString &title, const QString &initial, bool masked)
{
    // Guarded, since the dialog dies with its parent if that goes away while Exec runs; text is
    // then left empty, and deleting a null pointer does nothing.
    QPointer<TfrmInput> dialog = new TfrmInput(parent);
    dialog->setTitle(title);
    dialog->setInitialText(masked ? QString() : initial);
    try {
        dialog->FormShow();
    } catch (const AppError &) {
        // Only the grain list failed: plain text needs none of it.
    }
    if (masked)
        dialog->edtInput->setEchoMode(QLineEdit::Password);
    dialog->move(parent->mapToGlobal(QPoint(120, 20)));
    const int result = ModalSeam::Exec(dialog);
    std::optional<QString> text;
    if (dialog && result == QDialog::Accepted)
        text = dialog->edtInput->text();
    delete dialog.data();
    return text;
}

// No target is set, so Return on the keypad writes into no field: the text comes back through
// confirmedText(), and the caller stores it. A closed keypad gives nullopt, which differs from a
// confirmed empty text.
std::optional<QString> KeypadNumber(QWidget *parent, QWidget *field, const QString &initial)
{
    QPointer<TfrmCalc> calc = new TfrmCalc(parent);
    calc->setTitle(KeypadTitle(qobject_cast<QLineEdit *>(field)));
    calc->setInitialText(initial);
    calc->move(field->mapToGlobal(QPoint(field->width() + 10, -100)));
    const int result = ModalSeam::Exec(calc);
    std::optional<QString> text;
    if (calc && result == QDialog::Accepted)
        text = calc->confirmedText();
    delete calc.data();
    return text;
}

} // namespace

TfrmMqtt::TfrmMqtt(QWidget *parent, ResultPublisher &publisher, OperationsHost &host)
    : QDialog(parent),
      publisher_(publisher),
      host_(host)
{
    setObjectName(QStringLiteral("frmMqtt"));
    setWindowTitle(QStringLiteral("MQTT发布设置"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Inside a 1024 x 600 panel with room to spare; keys and fields for a finger.
    setFixedSize(800, 540);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, ThemeGround());
    setPalette(ground);
    // The controls stand on a panel with the pages' look: a style set on the
    // dialog itself would also reach the keypad and the text dialog it opens.
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlMqtt"));
    panel->setProperty("role", QStringLiteral("dialog"));
    panel->setGeometry(rect());
    panel->setStyleSheet(ThemeDialogStyleSheet() + QStringLiteral("QLabel#lblMqttTest { color: #ffe14d; }"));

    kit::Label(panel, "lblMqttTitle", QStringLiteral("MQTT 发布设置"), QRect(20, 6, 760, 48), "title");

    Caption(panel, QStringLiteral("服务器"), QRect(10, 60, 110, 44));
    edtMqttHost = Field(panel, "edtMqttHost", QRect(130, 60, 380, 44));
    Caption(panel, QStringLiteral("端口"), QRect(520, 60, 70, 44));
    edtMqttPort = Field(panel, "edtMqttPort", QRect(600, 60, 180, 44));

    cbMqttTls = new QCheckBox(QStringLiteral("TLS加密"), panel);
    cbMqttTls->setObjectName(QStringLiteral("cbMqttTls"));
    cbMqttTls->setGeometry(30, 115, 150, 44);
    Caption(panel, QStringLiteral("CA证书"), QRect(180, 115, 90, 44));
    edtMqttCaFile = Field(panel, "edtMqttCaFile", QRect(280, 115, 500, 44), true);

    Caption(panel, QStringLiteral("用户名"), QRect(10, 170, 110, 44));
    edtMqttUser = Field(panel, "edtMqttUser", QRect(130, 170, 240, 44));
    Caption(panel, QStringLiteral("密码"), QRect(380, 170, 60, 44));
    edtMqttPassword = Field(panel, "edtMqttPassword", QRect(450, 170, 220, 44));
    edtMqttPassword->setEchoMode(QLineEdit::Password);
    btnMqttClearPw = Key(panel, "btnMqttClearPw", QStringLiteral("清除"), QRect(680, 170, 100, 44));

    Caption(panel, QStringLiteral("主题前缀"), QRect(10, 225, 110, 44));
    edtMqttTopic = Field(panel, "edtMqttTopic", QRect(130, 225, 650, 44));
    Caption(panel, QStringLiteral("面板编号"), QRect(10, 280, 110, 44));
    edtMqttPanel = Field(panel, "edtMqttPanel", QRect(130, 280, 380, 44));

    lblMqttTest = new QLabel(panel);
    lblMqttTest->setObjectName(QStringLiteral("lblMqttTest"));
    lblMqttTest->setGeometry(30, 335, 750, 80);
    lblMqttTest->setWordWrap(true);

    btnMqttTest = Key(panel, "btnMqttTest", QStringLiteral("测试连接"), QRect(40, 440, 220, 70));
    btnMqttSave = Key(panel, "btnMqttSave", QStringLiteral("保  存"), QRect(290, 440, 220, 70));
    btnMqttClose = Key(panel, "btnMqttClose", QStringLiteral("关  闭"), QRect(540, 440, 220, 70));

    // The form opens with what the publisher holds. The password is left out here;
    // ShowPasswordState only says whether one is stored.
    const MqttConfig &c = publisher_.config();
    edtMqttHost->setText(c.host);
    edtMqttPort->setText(QString::number(c.port));
    cbMqttTls->setChecked(c.tls);
    edtMqttCaFile->setText(c.caFile);
    edtMqttUser->setText(c.user);
    edtMqttTopic->setText(c.topic);
    edtMqttPanel->setText(c.panel);
    ShowPasswordState();
    lblMqttTest->setText(publisher_.StateText());

    // The text dialog names the field it types into, as the keypad does.
    typeText = [this](const QString &initial, bool masked) {
        return InputDialogText(this, KeypadTitle(typing_), initial, masked);
    };
    typeNumber = [this](const QString &initial) { return KeypadNumber(this, edtMqttPort, initial); };
    // The fields are read-only, so without this filter a tap would open nothing: a field left out
    // of the list could not be filled in.
    for (QLineEdit *e :
         {edtMqttHost, edtMqttPort, edtMqttCaFile, edtMqttUser, edtMqttPassword, edtMqttTopic, edtMqttPanel})
        e->installEventFilter(this);
    connect(btnMqttClearPw, &QPushButton::clicked, this, [this] {
        newPassword_.clear();
        // Marks the stored password for removal; an empty newPassword_ alone would not tell that
        // from a password left untouched.
        clearPassword_ = true;
        ShowPasswordState();
    });
    connect(btnMqttTest, &QPushButton::clicked, this, [this] { btnMqttTestClick(); });
    connect(btnMqttSave, &QPushButton::clicked, this, [this] { btnMqttSaveClick(); });
    connect(btnMqttClose, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmMqtt::ShowPasswordState()
{
    // Only what was typed in this dialog, masked; never the stored one.
    edtMqttPassword->setText(newPassword_);
    // With a password stored, the hint reads as set until the clear key is pressed. Typing a new
    // one lowers the flag again, but then the field holds text and hides the hint.
    const bool stored = !publisher_.config().password.isEmpty() && !clearPassword_;
    edtMqttPassword->setPlaceholderText(stored ? QStringLiteral("已设置(不显示)") : QStringLiteral("未设置"));
}

bool TfrmMqtt::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (!field)
        return false;
    // Set before typeText runs, as its lambda reads typing_ at the time of the call to title the
    // dialog.
    typing_ = field;
    if (field == edtMqttPort) {
        if (const auto t = typeNumber(field->text()))
            field->setText(*t);
    } else if (field == edtMqttPassword) {
        // An empty confirmed text is ignored: it would otherwise wipe a password typed earlier.
        // Removing one is left to the clear key.
        if (const auto t = typeText(QString(), true); t && !t->isEmpty()) {
            newPassword_ = *t;
            clearPassword_ = false;
            ShowPasswordState();
        }
    } else if (const auto t = typeText(field->text(), false)) {
        field->setText(*t);
    }
    // The release is used up here, also when the entry was cancelled and the field kept its text.
    return true;
}

// Gathers the form and has ConfigFromForm turn it into a config or a problem text. The problem has
// already been told when nullopt comes back, so callers just return: on the label for a test, in a
// message box for a save.
std::optional<MqttConfig> TfrmMqtt::ReadForm(bool forTest)
{
    MqttFormInput in;
    in.host = edtMqttHost->text();
    in.port = edtMqttPort->text();
    in.tls = cbMqttTls->isChecked();
    in.caFile = edtMqttCaFile->text();
    in.user = edtMqttUser->text();
    // From the members, not the field: these tell a new password, a removal and neither of them
    // apart.
    in.newPassword = newPassword_;
    in.clearPassword = clearPassword_;
    in.topic = edtMqttTopic->text();
    in.panel = edtMqttPanel->text();
    auto result = ConfigFromForm(in, publisher_.config());
    if (const auto *problem = std::get_if<QString>(&result)) {
        if (forTest)
            lblMqttTest->setText(*problem);
        else
            ModalSeam::Message(this, ModalSeam::Kind::Warning, QStringLiteral("警告对话框"), *problem);
        return std::nullopt;
    }
    return std::get<MqttConfig>(result);
}

void TfrmMqtt::btnMqttTestClick()
{
    const auto c = ReadForm(true);
    if (!c)
        return;
    // Leaving the server empty is a way to switch publishing off, so there is nothing to probe;
    // Save has no such test and stores the config.
    if (!c->enabled()) {
        lblMqttTest->setText(QStringLiteral("未填写服务器地址：MQTT发布关闭。"));
        return;
    }
    lblMqttTest->setText(QStringLiteral("正在测试连接......"));
    // One probe at a time from this dialog: the key comes back only with the result.
    btnMqttTest->setEnabled(false);
    const MqttConfig config = *c;
    // The dialog may be closed before the broker answers: then nobody is told.
    const QPointer<TfrmMqtt> self(this);
    // The probe function holds its own copy of the config and touches no widget; the second
    // function words the result for that same config, whatever has been typed since.
    host_.Run<LinkState>(
        "TMqttProbe", [config] { return ProbeConnection(config, 5000); },
        [self, config](LinkState s) {
            if (!self)
                return;
            self->lblMqttTest->setText(ProbeText(s, config));
            self->btnMqttTest->setEnabled(true);
        });
}

void TfrmMqtt::btnMqttSaveClick()
{
    const auto c = ReadForm(false);
    if (!c)
        return;
    try {
        SaveMqttConfig(*c);
    } catch (const AppError &e) {
        ModalSeam::Message(this, ModalSeam::Kind::Error, QStringLiteral("错误对话框"), e.message());
        return;
    }
    // Applied only once saving has succeeded: when it throws, the publisher keeps its settings and
    // the dialog stays open with the entries.
    publisher_.Apply(*c);
    accept();
}
