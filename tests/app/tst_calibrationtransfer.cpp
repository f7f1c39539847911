// Calibration files through the real window on both panel sizes: the
// calibration page's 导出 on one program folder, 导入 on a second one with
// its preview dialog, and the page showing the imported calibration.
#include "CalibrationImportDialog.h"
#include "GrainCatalogue.h"
#include "GrainSave.h"
#include "ModalSeam.h"
#include "MqttSettings.h"
#include "pages/StandardPage.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Read through the lambda set in initTestCase, so a test picks its panel by assigning this before
// it builds a TfrmMain.
QSize g_screen(1024, 768);
// Stays empty while the template folder itself is built, which is how Folder knows there is
// nothing to copy yet.
QString g_template; // a folder after one start: its databases exist

// A program folder with the fake library and the stores of a first start.
struct Folder {
    // QTemporaryDir deletes the folder when the Folder goes, so declare the Folder before the
    // window that uses it: the window is then destroyed first.
    QTemporaryDir tmp;
    QString dir;
    Folder()
    {
        // The trailing slash is relied on wherever a path is made by plain concatenation,
        // g_template included.
        dir = tmp.path() + u'/';
        for (const char *sub : {"config", "data", "log", "core"})
            QDir().mkpath(dir + QLatin1String(sub));
        QFile ini(dir + QStringLiteral("config/log4me.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[log4me]\r\npath=log\r\nlevel=info\r\n");
        ini.close();
        QFile::copy(QStringLiteral(FAKE_PATH), dir + QStringLiteral("core/libActuator.so"));
        // With an empty template the names would be relative and looked up in the working
        // directory. The subfolders must already exist, because QFile::copy does not create them.
        if (!g_template.isEmpty())
            for (const char *db : {"config/config.db", "config/conn.db", "config/grain.db", "config/weight.db",
                                   "config/manager.db", "data/data.db"})
                QFile::copy(g_template + QLatin1String(db), dir + QLatin1String(db));
    }
};

// Global coordinates let widgets with different parents be compared directly.
QRect GlobalRect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

QAbstractButton *KeyWithText(QWidget *d, const QString &text)
{
    for (auto *b : d->findChildren<QAbstractButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Where the dialog's parts stand against the window and each other.
void DialogFaults(QWidget *window, QWidget *d, QStringList *faults)
{
    // A 12 pixel margin on each side if centred: on 1024x600 the dialog has to be 1000x576.
    if (d->size() != window->size() - QSize(24, 24))
        *faults << QStringLiteral("size %1x%2").arg(d->width()).arg(d->height());
    if (!GlobalRect(window).contains(GlobalRect(d)))
        *faults << QStringLiteral("leaves the window");
    // Holds the parts already found, so each pair is compared once and a missing part takes no
    // part in the overlap check.
    QList<QWidget *> parts;
    for (const char *name :
         {"lblImportTitle", "lstImportLines", "lblImportNote", "btnImportApply", "btnImportCancel"}) {
        auto *w = d->findChild<QWidget *>(QLatin1String(name));
        // isVisible is false until the dialog is on screen, so this has to run from a modal
        // handler while the dialog is open.
        if (!w || !w->isVisible()) {
            *faults << QLatin1String(name) + QStringLiteral(" missing");
            continue;
        }
        if (!GlobalRect(d).contains(GlobalRect(w)))
            *faults << QLatin1String(name) + QStringLiteral(" leaves the dialog");
        for (QWidget *other : parts)
            if (GlobalRect(other).intersects(GlobalRect(w)))
                *faults << QLatin1String(name) + QStringLiteral(" meets ") + other->objectName();
        parts << w;
    }
    // Covers every button in the dialog, named or not. A caption 100 pixels wide needs a key at
    // least 112 wide and 64 high.
    for (auto *b : d->findChildren<QAbstractButton *>())
        if (b->height() < 64 || b->fontMetrics().horizontalAdvance(b->text()) + 12 > b->width())
            *faults << QStringLiteral("small key ") + b->objectName();
}

// Without the list the result is empty, so the caller's comparison fails instead of crashing.
QStringList ListTexts(QWidget *d)
{
    QStringList texts;
    if (auto *list = d->findChild<QListWidget *>(QStringLiteral("lstImportLines")))
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
    return texts;
}

void AddScreenRows()
{
    // The column name and type must match the QFETCH(QSize, screen) in both tests.
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1024x600") << QSize(1024, 600);
}

// Compared as text at the end, so the spelling counts: 3E-6 must come back as 3E-6, not 0.000003.
const std::array<QString, 5> kSentCoef{"1", "0.001", "3E-6", "-1E-9", "0"};

} // namespace

class CalibrationTransferWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Static because later folders copy from it long after this function has returned.
        static Folder templateFolder;
        TfrmMain::SetScreenSizeSource([] { return g_screen; });
        {
            // The inner block destroys the window before any test copies the databases it left
            // behind.
            TfrmMain w(templateFolder.dir);
        }
        g_template = templateFolder.dir;
    }
    // Handlers capture test locals by reference. Qt Test calls this after each data row, even a
    // failed one, so no handler outlives what it points to.
    void cleanup() { ModalSeam::ClearHandler(); }

    // The preview alone: every line in its list, the parts inside the dialog
    // and apart, 导  入 disabled when nothing would change.
    void previewShowsTheLinesAndFits_data() { AddScreenRows(); }
    void previewShowsTheLinesAndFits()
    {
        QFETCH(QSize, screen);
        QWidget window;
        // A plain widget stands in for the main window here, so g_screen plays no part in this
        // test.
        window.setFixedSize(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList lines;
        for (int code = 1; code <= 20; ++code) // more than the list shows at once
            lines << QStringLiteral("粮种代码[%1][稻谷]：校准系数 0,0.01,0,0,0 → 1.23456789012345,0.00123456789,"
                                    "-3.2E-6,1.5E-9,0；截距 0 → 0.35")
                         .arg(code);
        lines << QStringLiteral("粮种代码[99]在本机没有对应的粮食种类，未导入");
        for (bool importable : {true, false}) {
            QStringList faults, shown;
            QString title, heading;
            // Starts as the opposite of the expected value, so the comparison fails if the handler
            // never runs.
            bool applyEnabled = !importable;
            ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *d) -> int {
                title = r.title;
                DialogFaults(&window, d, &faults);
                shown = ListTexts(d);
                if (auto *l = d->findChild<QLabel *>(QStringLiteral("lblImportTitle")))
                    heading = l->text();
                auto *apply = d->findChild<QAbstractButton *>(QStringLiteral("btnImportApply"));
                applyEnabled = apply && apply->isEnabled();
                // click() does nothing on a disabled key. With importable false the dialog's
                // result therefore stays 0, and the review has to return false.
                if (apply)
                    apply->click();
                return d->result();
            });
            QCOMPARE(ReviewCalibrationImport(&window, QStringLiteral("干燥塔1号"), lines, importable), importable);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
            QCOMPARE(title, QStringLiteral("导入校准"));
            QCOMPARE(heading, QStringLiteral("导入校准 - 来自[干燥塔1号]"));
            QCOMPARE(shown, lines);
            QCOMPARE(applyEnabled, importable);
        }
    }

    // 导出 of the current grain type on one panel, 导入 of that file on a
    // second: the preview lists the change, the page and the catalogue show
    // the first panel's calibration, the history says where it came from.
    void exportOnOnePanelImportOnAnother_data() { AddScreenRows(); }
    void exportOnOnePanelImportOnAnother()
    {
        QFETCH(QSize, screen);
        // Must come before the window is built, since its size is checked right after
        // construction.
        g_screen = screen;
        QTemporaryDir out;
        QString file;
        {
            Folder first;
            TfrmMain w(first.dir);
            QCOMPARE(w.size(), screen);
            // Load, change, save keeps the other settings. The panel name set here is what the
            // second panel's history must show at the end.
            MqttConfig mqtt = LoadMqttConfig();
            mqtt.panel = QStringLiteral("干燥塔1号");
            SaveMqttConfig(mqtt);
            QVERIFY(SaveRowCoefficients(LoadCategoryByCode(4), kSentCoef, {}).saved);
            // The category is loaded again so that this save starts from the row with the new
            // coefficients.
            QVERIFY(SaveRowIntercept(LoadCategoryByCode(4), QStringLiteral("0.35"), {}).saved);
            w.ShowPage("tsStandard");
            QStringList seen;
            // One handler answers three dialogs in turn: the scope question, the folder choice and
            // the closing message, which falls through to Ok.
            ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *d) -> int {
                auto *box = qobject_cast<QMessageBox *>(d);
                seen << r.objectName + u':' + r.title + u':' + (box ? box->text() : QString());
                if (r.objectName == QLatin1String("boxExportScope")) {
                    if (auto *current = KeyWithText(d, QStringLiteral("导出当前粮种")))
                        current->click();
                    return 0;
                }
                if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                    fd->setDirectory(out.path());
                    fd->selectFile(out.path());
                    d->accept(); // as its own key would
                    return d->result();
                }
                return QMessageBox::Ok;
            });
            w.findChild<QAbstractButton *>(QStringLiteral("btnCalibExport"))->click();
            const QStringList files = QDir(out.path()).entryList(QDir::Files);
            // QCOMPARE leaves the test on a mismatch, so files[0] below is only reached when there
            // is exactly one file.
            QCOMPARE(files.size(), 1);
            file = out.path() + u'/' + files[0];
            QCOMPARE(seen.size(), 3);
            QVERIFY2(seen[0].startsWith(QStringLiteral("boxExportScope:导出校准:导出当前粮种[小麦]的校准")),
                     qPrintable(seen[0]));
            QVERIFY2(seen[1].startsWith(QStringLiteral("dlgFolder:")), qPrintable(seen[1]));
            QCOMPARE(seen[2], QStringLiteral("MessageBox:对话框:校准文件已导出：") + file);
        }
        // Copied from the template, not from the first panel. The exported file is in out, so it
        // survives the first folder's removal.
        Folder second;
        TfrmMain w(second.dir);
        w.ShowPage("tsStandard");
        w.findChild<StandardPage *>(QStringLiteral("tsStandard"))->Refresh(); // as the start fills the pages
        // The second panel still has 0.01 where the first now has 0.001, so a later match can only
        // come from the import.
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("edtAutoCoef2"))->text(), QStringLiteral("0.01"));
        QStringList seen, preview, faults;
        // Replaces the export handler, whose captured list went out of scope with the block above.
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *d) -> int {
            seen << r.objectName + u':' + r.title;
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                if (!fd->nameFilters().contains(QStringLiteral("校准文件 (*.json)")))
                    faults << QStringLiteral("filter ") + fd->nameFilters().join(u';');
                // A path typed on the on-screen keyboard arrives as letters, not
                // pinyin: every field says it takes no input method.
                for (QLineEdit *field : fd->findChildren<QLineEdit *>()) {
                    // Sent straight to the field, the query gets the answer an input method would
                    // get, without needing focus.
                    QInputMethodQueryEvent query(Qt::ImEnabled);
                    QCoreApplication::sendEvent(field, &query);
                    if (query.value(Qt::ImEnabled).toBool())
                        faults << QStringLiteral("input method on ") + field->objectName();
                }
                fd->selectFile(file);
                d->accept(); // as its own key would
                return d->result();
            }
            if (r.objectName == QLatin1String("frmCalibrationImport")) {
                DialogFaults(&w, d, &faults);
                preview = ListTexts(d);
                d->findChild<QAbstractButton *>(QStringLiteral("btnImportApply"))->click();
                return d->result();
            }
            // Only the message box gets its text appended, which is why the first two expected
            // entries end at the title.
            seen.last() += u':' + r.text;
            return QMessageBox::Ok;
        });
        w.findChild<QAbstractButton *>(QStringLiteral("btnCalibImport"))->click();
        // Checked first, so a layout or input fault is reported by name before any text mismatch.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QCOMPARE(preview,
                 QStringList{"粮种代码[4][小麦]：校准系数 0,0.01,0,0,0 → 1,0.001,3E-6,-1E-9,0；截距 0 → 0.35"});
        QCOMPARE(seen, (QStringList{"dlgCalibrationFile:请选择校准文件", "frmCalibrationImport:导入校准",
                                    "MessageBox:对话框:校准导入完成：\n粮种代码[4][小麦]：已导入校准系数和截距"}));
        // Loaded afresh from the catalogue, so this tests what was stored apart from what the page
        // shows.
        QCOMPARE(LoadCategoryByCode(4).coef, kSentCoef);
        // Field names count from 1 and the array from 0: edtAutoCoef2 must now show kSentCoef[1],
        // 0.001.
        for (int n = 1; n <= 5; ++n)
            QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("edtAutoCoef%1").arg(n))->text(), kSentCoef[n - 1]);
        QCOMPARE(LastCalibrationRecords(4, QStringLiteral("小麦"), 1).at(0).reason, QStringLiteral("导入自 干燥塔1号"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source
// file, not in a header.
QTEST_MAIN(CalibrationTransferWindowTest)
#include "tst_calibrationtransfer.moc"
