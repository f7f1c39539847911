// The text input dialog against a real catalogue, and the touch keyboard.
#include "AppError.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "InputDialog.h"
#include "ModalSeam.h"
#include "StoreFiles.h"
#include "TouchInput.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
struct Seen {
    int modals = 0; // every box and dialog, ours or not
    int opened = 0;
    ModalSeam::ModalRecord record;
    QPoint pos;
    QSize size;
    bool selectorVisible = false;
    QString text;
    QStringList names;
    int index = -2;
    bool editable = true;
    bool stillOpenAfterConfirm = false;
};

// Opens nothing for real: looks at the dialog, optionally picks a category
// and types, then confirms (or closes it with the close box).
void answerWith(Seen *seen, int pick, const QString &typed, bool confirm)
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
        if (confirm) {
            dlg->edtReturn->click();
            seen->stillOpenAfterConfirm = dlg->isVisible();
        }
        if (dlg->isVisible())
            dlg->close(); // the window's close box
        return dlg->result();
    });
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class TstInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void modes_data();
    void modes();
    void preselection_data();
    void preselection();
    void confirmGrainMode();
    void confirmGrainModeWithoutSelection();
    void confirmWhenCategoryVanished();
    void confirmPlainMode();
    void closeBoxSetsNothing();
    void touchKeyboardStarted();
    void touchKeyboardMissingIsSilent();
    void dialogWithoutTouchKeyboard();

private:
    void useFakeTabTip(bool present);
    QTemporaryDir programDir_;
    QTemporaryDir binDir_;
    QString marker_;
    QByteArray savedPath_;
};

void TstInput::initTestCase()
{
    QVERIFY(programDir_.isValid() && binDir_.isValid());
    InitStorePaths(programDir_.path() + QLatin1Char('/'));
    EnsureFolders();
    CreateMissingStores();
    savedPath_ = qgetenv("PATH");
    marker_ = binDir_.filePath(QStringLiteral("tabtip.marker"));
    const QString script = binDir_.filePath(QStringLiteral("OpenTabTip"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One line per start: "show" without arguments, else the arguments.
    f.write("#!/bin/sh\nif [ $# -eq 0 ]; then echo show >> '" + marker_.toUtf8() + "'; else echo \"$*\" >> '" +
            marker_.toUtf8() + "'; fi\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TstInput::init()
{
    ModalSeam::ClearHandler();
    QFile::remove(marker_);
    useFakeTabTip(false);
    currentGrain = TGrainRec();
}

void TstInput::cleanup()
{
    ModalSeam::ClearHandler();
    qputenv("PATH", savedPath_);
}

void TstInput::useFakeTabTip(bool present)
{
    // Without the fake, PATH names an empty folder only: no OpenTabTip anywhere.
    static QTemporaryDir empty;
    qputenv("PATH", (present ? binDir_.path() : empty.path()).toUtf8());
}

void TstInput::modes_data()
{
    QTest::addColumn<bool>("withCategory");
    QTest::addColumn<int>("screenType");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("grain, 1024x600") << true << 2 << QSize(510, 200) << QPoint(305, 156);
    QTest::newRow("grain, 1024x768") << true << 1 << QSize(510, 200) << QPoint(305, 56);
    QTest::newRow("plain, 1024x600") << false << 2 << QSize(510, 120) << QPoint(305, 156);
    QTest::newRow("plain, 1024x768") << false << 1 << QSize(510, 120) << QPoint(305, 56);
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
    answerWith(&seen, -2, QString(), false);
    QVERIFY(!ShowInputDialog(&mainWindow, QStringLiteral(" 样本 1 "), withCategory, screenType));
    QCOMPARE(seen.opened, 1);
    QCOMPARE(seen.record.kind, ModalSeam::Kind::Dialog);
    QCOMPARE(seen.record.title, QStringLiteral("输入对话框"));
    QCOMPARE(seen.record.objectName, QStringLiteral("frmInput"));
    QCOMPARE(seen.size, size);
    QCOMPARE(seen.pos, pos);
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
    answerWith(&seen, -2, QString(), false);
    ShowInputDialog(nullptr, QString(), true, 1);
    QCOMPARE(seen.index, index);
}

void TstInput::confirmGrainMode()
{
    useFakeTabTip(true);
    currentGrain.cod = 4;
    Seen seen;
    answerWith(&seen, 2, QStringLiteral("  高油 "), true);
    const std::optional<InputDialogResult> typed = ShowInputDialog(nullptr, QString(), true, 1);
    QVERIFY(typed);
    QVERIFY(!seen.stillOpenAfterConfirm);
    QCOMPARE(seen.modals, 1);
    QCOMPARE(typed->inputText, QStringLiteral("  高油 ")); // as typed, not trimmed
    QCOMPARE(typed->inputCategory.cod, 3);
    QCOMPARE(typed->inputCategory.nam, QStringLiteral("大豆"));
    QVERIFY(typed->inputCategory.flag);
    QCOMPARE(typed->inputCategory, LoadGrainByListText(QStringLiteral("大豆")));
    // Confirming hides the touch keyboard.
    QTRY_COMPARE(readAll(marker_), QStringLiteral("close\n"));
}

void TstInput::confirmGrainModeWithoutSelection()
{
    currentGrain.cod = 0; // nothing preselected
    Seen seen;
    answerWith(&seen, -2, QStringLiteral("强筋"), true);
    QVERIFY(!ShowInputDialog(nullptr, QString(), true, 1));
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
    const bool confirmed = ShowInputDialog(nullptr, QString(), true, 1).has_value();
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
    answerWith(&seen, -2, QStringLiteral("P_"), true);
    std::optional<InputDialogResult> typed = ShowInputDialog(nullptr, QStringLiteral("old"), false, 2);
    QVERIFY(typed);
    QCOMPARE(typed->inputText, QStringLiteral("P_"));
    QCOMPARE(typed->inputCategory, TGrainRec()); // the hidden selector is ignored

    // Empty text confirms too.
    answerWith(&seen, -2, QStringLiteral(""), true);
    typed = ShowInputDialog(nullptr, QStringLiteral("old"), false, 2);
    QVERIFY(typed);
    QCOMPARE(typed->inputText, QString());
}

void TstInput::closeBoxSetsNothing()
{
    useFakeTabTip(true);
    currentGrain.cod = 4;
    for (bool withCategory : {true, false}) {
        Seen seen;
        answerWith(&seen, 1, QStringLiteral("typed"), false);
        QVERIFY(!ShowInputDialog(nullptr, QStringLiteral("init"), withCategory, 1));
    }
    // The keyboard was not hidden: the only start is this one.
    ShowTouchKeyboard();
    QTRY_COMPARE(readAll(marker_), QStringLiteral("show\n"));
}

void TstInput::touchKeyboardStarted()
{
    useFakeTabTip(true);
    ShowTouchKeyboard();
    QTRY_COMPARE(readAll(marker_), QStringLiteral("show\n"));
    HideTouchKeyboard();
    QTRY_COMPARE(readAll(marker_), QStringLiteral("show\nclose\n"));
}

void TstInput::touchKeyboardMissingIsSilent()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    ShowTouchKeyboard();
    HideTouchKeyboard();
    QVERIFY(!QFile::exists(marker_));
}

// Without the keyboard program the dialog still opens and confirms.
void TstInput::dialogWithoutTouchKeyboard()
{
    Seen seen;
    answerWith(&seen, -2, QStringLiteral("x"), true);
    const std::optional<InputDialogResult> typed = ShowInputDialog(nullptr, QString(), false, 1);
    QVERIFY(typed);
    QCOMPARE(typed->inputText, QStringLiteral("x"));
    QVERIFY(!QFile::exists(marker_));
}

QTEST_MAIN(TstInput)
#include "tst_input.moc"
