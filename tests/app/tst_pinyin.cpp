// A Chinese grain name typed as the operator types it on the panel: key
// events from the on-screen keyboard (XTest, here from xdotool) go through
// the X server to the window, through fcitx5's pinyin to the text dialog of
// 新增, and the name lands in the catalogue; cancelled, nothing does.
// Runs on the display, bus and fcitx5 that pinyin_rig.sh starts.
#include "GrainCatalogue.h"
#include "InputDialog.h"
#include "InputMethod.h"
#include "ModalSeam.h"
#include "WindowHelpers.h"
#include "uMain.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// Runs a tool of the rig to its end while the window keeps answering: the
// input method talks to the window over the bus while keys arrive. The
// tool's output, or none when it failed.
std::optional<QString> Run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return std::nullopt;
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000))
        return std::nullopt;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The composition the input method shows in a field (not yet its text).
class Preedit : public QObject {
public:
    QString text;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::InputMethod)
            text = static_cast<QInputMethodEvent *>(event)->preeditString();
        return false;
    }
};

// Keys reach the field through pinyin only once the input method's plugin
// has set up the window's input context with fcitx5; before that they arrive
// as they are. A probe key shows which:
// composed (taken back with BackSpace), pinyin is in the way; typed as it is
// (deleted), not yet. why: what the last probe saw.
bool InputMethodEngaged(QLineEdit *field, QString *why)
{
    Preedit preedit;
    field->installEventFilter(&preedit);
    bool engaged = false;
    int attempt = 0;
    for (; attempt < 40 && !engaged; ++attempt) {
        if (!Run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("a")})) {
            *why = QStringLiteral("xdotool type failed");
            break;
        }
        (void)QTest::qWaitFor([&] { return preedit.text == QLatin1String("a") || !field->text().isEmpty(); }, 2000);
        engaged = preedit.text == QLatin1String("a");
        *why = QStringLiteral("probe %1: preedit '%2', text '%3'").arg(attempt).arg(preedit.text, field->text());
        if (!Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("BackSpace")})) {
            *why += QStringLiteral("; xdotool key failed");
            break;
        }
        if (!QTest::qWaitFor([&] { return preedit.text.isEmpty() && field->text().isEmpty(); }, 2000)) {
            *why += QStringLiteral("; after BackSpace preedit '%1', text '%2'").arg(preedit.text, field->text());
            break;
        }
        if (!engaged)
            QTest::qWait(250);
    }
    field->removeEventFilter(&preedit);
    if (engaged)
        why->clear();
    else
        *why += QStringLiteral("; fcitx5 state %1, input method %2")
                    .arg(Run(QStringLiteral("fcitx5-remote"), {}).value_or(QStringLiteral("?")),
                         Run(QStringLiteral("fcitx5-remote"), {QStringLiteral("-n")}).value_or(QStringLiteral("?")));
    return engaged;
}

struct Typing {
    QString title;      // the dialog's title line
    QString shown;      // the dialog's text after the keys
    QString failure;    // what went wrong on the way, empty when nothing
    bool closed = true; // the dialog was gone after the last key
};

// Answers the text dialog by typing keys through the input method, then
// choosing the first candidate with space and pressing finish (确 定 or 取 消).
void TypeThroughInputMethod(Typing *typing, const QString &keys, const QString &finish)
{
    ModalSeam::SetHandler([=](const ModalSeam::ModalRecord &, QDialog *d) -> int {
        auto *dialog = qobject_cast<TfrmInput *>(d);
        if (!dialog) {
            typing->failure = QStringLiteral("another dialog opened");
            return QDialog::Rejected;
        }
        typing->title = dialog->lblTitle->text();
        // Focus as a finger on the dialog gives it; the panel's window
        // manager would, the bare X server of the test does not.
        if (!QTest::qWaitForWindowExposed(dialog) ||
            !Run(QStringLiteral("xdotool"),
                 {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(dialog->winId())})) {
            typing->failure = QStringLiteral("the dialog did not get the X focus");
            return QDialog::Rejected;
        }
        dialog->activateWindow();
        dialog->edtInput->setFocus();
        if (!QTest::qWaitFor([&] { return dialog->edtInput->hasFocus(); }, 5000) ||
            !InputMethodEngaged(dialog->edtInput, &typing->failure)) {
            typing->failure.prepend(QStringLiteral("fcitx5 never had the text field: "));
            return QDialog::Rejected;
        }
        for (const QStringList &args : {QStringList{"type", "--delay", "60", keys}, QStringList{"key", "space"}}) {
            if (!Run(QStringLiteral("xdotool"), args)) {
                typing->failure = QStringLiteral("xdotool failed: ") + args.join(QLatin1Char(' '));
                return QDialog::Rejected;
            }
        }
        // The candidate is committed when the window has answered the input method.
        (void)QTest::qWaitFor([&] { return !dialog->edtInput->text().isEmpty(); }, 5000);
        typing->shown = dialog->edtInput->text();
        auto *key = dialog->findChild<QPushButton *>(finish);
        if (!key) {
            typing->failure = QStringLiteral("no key ") + finish;
            return QDialog::Rejected;
        }
        key->click();
        typing->closed = !dialog->isVisible();
        return dialog->result();
    });
}
} // namespace

class TstPinyin : public QObject {
    Q_OBJECT
private slots:
    // One window for every row: a first start is slow (the password hash).
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("fcitx"));
        QVERIFY2(!InputMethodToSet(std::nullopt, QtPluginDirs()).isEmpty(),
                 "the fcitx5 Qt 6 plugin is missing (scripts/setup.sh installs fcitx5-frontend-qt6)");
        QVERIFY(tmp_.isValid());
        const QString dir = tmp_.path() + QLatin1Char('/');
        for (const char *sub : {"config", "log", "core"})
            QVERIFY(QDir().mkpath(dir + QLatin1String(sub)));
        QFile ini(dir + QStringLiteral("config/log4me.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[log4me]\r\npath=log\r\nlevel=info\r\n");
        ini.close();
        QVERIFY(QFile::copy(QStringLiteral(FAKE_PATH), dir + QStringLiteral("core/libActuator.so")));
        window_ = std::make_unique<TfrmMain>(dir);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->ShowPage("tsIntercept");
    }
    void cleanup() { ModalSeam::ClearHandler(); }
    void cleanupTestCase() { window_.reset(); }

    // Cancelled first: the confirmed row then finds the name still free.
    void addVarietyTypedInPinyin_data()
    {
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("stored");
        QTest::newRow("cancelled") << "btnCancel" << false;
        QTest::newRow("confirmed") << "edtReturn" << true;
    }
    void addVarietyTypedInPinyin()
    {
        QFETCH(QString, finish);
        QFETCH(bool, stored);
        const QString name = QStringLiteral("冬小麦");
        TfrmMain &w = *window_;
        auto *status = w.findChild<QLabel *>("lblInter");
        status->clear();
        const QStringList before = FillGrainList();
        QVERIFY(before.contains(QStringLiteral("小麦")));
        QVERIFY(!before.contains(QStringLiteral("小麦-") + name));

        Typing typing;
        TypeThroughInputMethod(&typing, QStringLiteral("dongxiaomai"), finish);
        QVERIFY(Press(&w, "btnAdd"));
        QVERIFY2(typing.failure.isEmpty(), qPrintable(typing.failure));
        QCOMPARE(typing.title, QStringLiteral("粮食名称"));
        QCOMPARE(typing.shown, name); // pinyin became Chinese in the field itself
        QVERIFY(typing.closed);

        const QStringList after = FillGrainList();
        if (stored) {
            QCOMPARE(after.size(), before.size() + 1);
            QVERIFY(after.contains(QStringLiteral("小麦-") + name));
            QCOMPARE(status->text(), QStringLiteral("提示：新增粮种 [小麦-%1] 成功！").arg(name));
            QVERIFY(FindGrain(name, 4));
        } else {
            QCOMPARE(after, before);
            QCOMPARE(status->text(), QString());
        }
    }

    // A path typed on the on-screen keyboard into a file dialog arrives as
    // letters, though pinyin is the only input method.
    void pathTypedInLettersInTheFileDialog()
    {
        TfrmMain &w = *window_;
        w.ShowPage("tsSystem");
        QString typed, failure;
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &, QDialog *d) -> int {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            auto *field = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!field) {
                failure = QStringLiteral("no file dialog with its name field");
                return QDialog::Rejected;
            }
            if (!QTest::qWaitForWindowExposed(dialog) ||
                !Run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(dialog->winId())})) {
                failure = QStringLiteral("the dialog did not get the X focus");
                return QDialog::Rejected;
            }
            dialog->activateWindow();
            field->setFocus();
            if (!QTest::qWaitFor([&] { return field->hasFocus(); }, 5000)) {
                failure = QStringLiteral("the name field never had the focus");
                return QDialog::Rejected;
            }
            if (!Run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                 QStringLiteral("60"), QStringLiteral("/tmp/dryer.tar")}))
                failure = QStringLiteral("xdotool failed");
            (void)QTest::qWaitFor([&] { return field->text().size() >= 14; }, 5000);
            QTest::qWait(300);
            typed = field->text();
            return QDialog::Rejected;
        });
        QVERIFY(Press(&w, "btnRestore"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(typed, QStringLiteral("/tmp/dryer.tar"));
    }

private:
    QTemporaryDir tmp_;
    std::unique_ptr<TfrmMain> window_;
};

QTEST_MAIN(TstPinyin)
#include "tst_pinyin.moc"
