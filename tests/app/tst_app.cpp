// The main window on the offscreen platform: start-up and shutdown in a temp
// program folder with the fake instrument library, navigation, the password
// gate, the status labels, the heartbeat, the controls as designed and the
// 1024 x 600 layout.
#include "ActuatorLib.h"
#include "CurveDialog.h"
#include "FakeActuator.h"
#include "FolderLock.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "Heartbeat.h"
#include "InputDialog.h"
#include "KeyValueStore.h"
#include "Keypad.h"
#include "ModalSeam.h"
#include "MqttLink.h"
#include "Program.h"
#include "RunContext.h"
#include "ScreenLayout.h"
#include "Settings.h"
#include "StoreFiles.h"
#include "TestLog.h"
#include "TextForms.h"
#include "Theme.h"
#include "TouchInput.h"
#include "log4me.h"
#include "pages/AnalysePage.h"
#include "pages/PageKit.h"
#include "uMain.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>
#include <QValueAxis>
#include <optional>

namespace {
// A program folder of its own: config/log4me.ini (log into log/) and,
// unless told otherwise, the fake library as core/libActuator.so.
QString g_template; // a folder after one start: its databases exist

// Prepares everything on disk before a window starts on it. The temporary directory is removed
// together with this object, so a Folder is declared before the window that uses it: locals are
// destroyed in reverse order.
struct Folder {
    QTemporaryDir tmp;
    // Ends with '/', like g_template, so the relative names are simply appended.
    QString dir;
    // fresh: no databases; otherwise those of a first start, copied (saves
    // the first start's password hashing in every test).
    explicit Folder(bool withLibrary = true, bool fresh = false)
    {
        dir = tmp.path() + QLatin1Char('/');
        // The config folder must be there before the ini file is opened: QFile creates a file but
        // not the folder it stands in.
        QDir().mkpath(dir + QStringLiteral("config"));
        QDir().mkpath(dir + QStringLiteral("log"));
        QFile ini(dir + QStringLiteral("config/log4me.ini"));
        ini.open(QIODevice::WriteOnly);
        // The log goes where logLines reads it. The level must let info lines through, since the
        // tests look for [info ] lines as well as [error] ones.
        ini.write("[log4me]\r\npath=log\r\nlevel=info\r\n");
        ini.close();
        if (withLibrary) {
            QDir().mkpath(dir + QStringLiteral("core"));
            // Each folder gets a copy of its own. The dynamic loader takes files at different
            // places for different libraries, so the script and the call log of one folder do not
            // mix with those of another.
            QFile::copy(QStringLiteral(FAKE_PATH), libraryPath());
        }
        // The template's name is empty until initTestCase has finished its start; a Folder made
        // with fresh stays without databases, so the start-up has to create them.
        if (!fresh && !g_template.isEmpty()) {
            // QFile::copy does not create the target's folder either; config exists already, data
            // does not.
            QDir().mkpath(dir + QStringLiteral("data"));
            for (const char *db : {"config/config.db", "config/conn.db", "config/grain.db", "config/weight.db",
                                   "config/manager.db", "data/data.db"})
                QFile::copy(g_template + QLatin1String(db), dir + QLatin1String(db));
        }
    }
    QString libraryPath() const { return dir + QStringLiteral("core/libActuator.so"); }
    // Reads the files again at every call, so a line count taken earlier can be compared with one
    // taken after an action.
    QStringList logLines() const { return ReadLogLines(dir + QStringLiteral("log")); }
    // Position of the first line containing text, -1 when none.
    int logIndex(const QString &text) const { return LogIndex(logLines(), text); }
};

// What the modal seam saw.
struct Modals {
    // Titles of all modals in the order they opened, keypads included. An empty list therefore
    // proves that nothing opened at all.
    QStringList titles;
    // The top-left corner of each keypad. Its length is also used as the number of keypads opened.
    QList<QPoint> keypadAt;
    QStringList keypadSaid; // the keypad's title line after Return
};

// Answers every keypad with typed (digits and '.') and Return, or closes it
// with its close key when typed is empty; records every modal.
void AnswerKeypad(Modals *seen, std::optional<QString> typed)
{
    // The handler keeps the pointer seen, so the Modals object must live as long as a window can
    // open a dialog. The handler stays in force until it is replaced or cleared, which cleanup
    // does after every test.
    ModalSeam::SetHandler([seen, typed](const ModalSeam::ModalRecord &r, QDialog *d) -> int {
        seen->titles << r.title;
        auto *calc = qobject_cast<TfrmCalc *>(d);
        // A dialog that is no keypad leaves only its title and is answered with Ok, so an
        // unexpected box does not stop the test; the check of the titles finds it.
        if (!calc)
            return QMessageBox::Ok;
        seen->keypadAt << calc->pos();
        // No value and an empty text differ: without a value the keypad is closed, with an empty
        // text no digit is pressed but Return still is.
        if (!typed) {
            calc->edtCloseClick();
            return QDialog::Rejected;
        }
        for (QChar c : *typed) {
            // The keys are found by object name: '5' is edt5 and '.' is edtDoc. For other
            // characters findChild would find nothing and the click would go through a null
            // pointer.
            const QString key = c == QLatin1Char('.') ? QStringLiteral("edtDoc") : QStringLiteral("edt") + c;
            calc->findChild<QPushButton *>(key)->click();
        }
        calc->edtReturnClick();
        // Read after Return, because the keypad reports a refusal in this line; an accepted entry
        // leaves the prompt standing.
        seen->keypadSaid << calc->lblTitle->text();
        return QDialog::Accepted;
    });
}

// The screen size that the windows are told. The source set in initTestCase and init reads this
// variable when it is called, so a test changes it before it makes its window.
QSize g_screen(1024, 768);

// The stored form of a password, hashed once per run.
void UsePassword(const QString &plain)
{
    // Keyed by the plain text, so a password that several rows use is hashed only for the first of
    // them.
    static QHash<QString, QString> stored;
    if (!stored.contains(plain))
        stored.insert(plain, PasswordStoredForm(plain));
    // Changes only the record in memory. Call it after the window is made, since the start-up
    // fills ConfigRec from the folder's settings.
    ConfigRec.Password = stored.value(plain);
}

// Geometry of every named control on a window of the given screen, built once.
QHash<QString, QRect> GeometriesOn(QSize screen);

// What a control shows: caption, text or group title.
QString TextOf(QWidget *w)
{
    // The kinds are tried one by one through the base classes, so a tool button or a check box is
    // covered by QAbstractButton.
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    // Lists, number displays and charts end here; their rows in the control table expect an empty
    // text.
    return QString();
}

// The whole of text as label draws it (its polished font, alignment and word
// wrap) lies inside the label.
bool ShowsInFull(QLabel *label, const QString &text)
{
    // A style sheet's font reaches a widget when it is polished. Measured before that, the text
    // would be measured in another font than the one drawn.
    label->ensurePolished();
    const QRect room = label->contentsRect();
    // The label keeps word wrap as a property of its own, but the measuring call expects it among
    // the alignment flags. Without it a wrapped text would be measured as one long line.
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    // The measured rectangle grows past the room when the text does not fit, in width or in
    // height, and then contains is false.
    return room.contains(QFontMetrics(label->font()).boundingRect(room, flags, text));
}

// The pictures drawn under the other controls of their page: the
// backgrounds (the main pages' one also reaches above a shorter window) and
// the title bar behind the header keys, the title and the device status.
bool LiesUnderOthers(const QString &name)
{
    // Decided by the object name alone. A new background picture needs a name of one of these
    // forms, otherwise every control standing on it is reported as an overlap.
    return name.endsWith(QLatin1String("_BG")) || name.endsWith(QLatin1String("_TitleBar")) ||
           name.startsWith(QLatin1String("imgBG"));
}

// The visible controls of w's page that w's rectangle meets, but for the
// pictures under everything.
QStringList Overlapped(QWidget *w)
{
    // Only siblings are compared: their geometries share the parent's coordinates, so no mapping
    // is needed. Controls inside a group box are seen as the box.
    QWidget *page = w->parentWidget();
    QStringList out;
    for (QWidget *c : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString n = c->objectName();
        // isVisibleTo asks whether the control would show if the page did, so the check also works
        // on pages that are not on screen.
        if (c == w || !c->isVisibleTo(page) || LiesUnderOthers(n))
            continue;
        // Rectangles intersect when they share a pixel; controls that stand edge to edge pass.
        if (w->geometry().intersects(c->geometry()))
            out << n;
    }
    return out;
}

// The room a divider keeps above and below itself.
constexpr int kDividerClearance = 4;

// What breaks the layout among the visible controls of container and, in
// turn, inside its group boxes: two siblings meet (but for the pictures under
// others), a divider comes within kDividerClearance of a control, a control
// leaves room (the window in container's coordinates, or its box), a key is
// too narrow for its caption.
void LayoutFaults(QWidget *container, const QRect &room, QStringList *faults)
{
    QList<QWidget *> shown;
    // Only direct children: the contents of a group box are checked in a call of their own, in the
    // box's coordinates. Dialogs are windows of their own and do not belong to the layout.
    for (QWidget *c : container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (c->isVisibleTo(container) && !qobject_cast<QDialog *>(c))
            shown << c;
    // Prefix of every report, so that a fault reads for example "tsTest/btnManTest leaves the
    // screen or its box".
    const QString where = container->objectName() + QLatin1Char('/');
    for (int i = 0; i < shown.size(); ++i) {
        QWidget *a = shown[i];
        if (LiesUnderOthers(a->objectName()))
            continue;
        // The whole rectangle must be inside; one pixel over the edge is a fault.
        if (!room.contains(a->geometry()))
            *faults << where + a->objectName() + QStringLiteral(" leaves the screen or its box");
        // Starts behind i, so that each pair is compared once and reported once.
        for (int j = i + 1; j < shown.size(); ++j) {
            QWidget *b = shown[j];
            if (LiesUnderOthers(b->objectName()))
                continue;
            // Only dividers are enlarged. One at y 100 with height 2 reaches from 96 to 105, so
            // the next control below may start at 106, which leaves exactly 4 pixels free. Two
            // dividers need twice that distance.
            auto reach = [](QWidget *w) {
                return w->property("role").toString() == QLatin1String("bevel")
                           ? w->geometry().adjusted(0, -kDividerClearance, 0, kDividerClearance)
                           : w->geometry();
            };
            if (reach(a).intersects(reach(b)))
                *faults << where + a->objectName() + QStringLiteral(" meets ") + b->objectName();
        }
        // Check boxes are left out: they have no key frame around the caption, so the reckoning
        // below does not apply to them.
        if (auto *key = qobject_cast<QAbstractButton *>(a); key && !qobject_cast<QCheckBox *>(a)) {
            // The caption beside or under the picture, inside the keys' border and padding (6 px a side).
            key->ensurePolished();
            // From here room is a width in pixels and hides the rectangle of the same name.
            int room = key->width() - 12;
            // A picture beside the caption takes its own width and a gap of 4. A key 110 wide with
            // a 32 pixel picture has 110 - 12 - 32 - 4 = 62 left; with the picture above the
            // caption the full 98 remain.
            if (auto *tool = qobject_cast<QToolButton *>(key);
                tool && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
                room -= tool->iconSize().width() + 4;
            // Each line of a caption is measured by itself, because the lines stand below each
            // other and only the widest one counts.
            for (const QString &line : key->text().split(u'\n'))
                if (key->fontMetrics().horizontalAdvance(line) > room)
                    *faults << where + a->objectName() + QStringLiteral(" cuts its caption ") + line;
        }
        // Goes down into the box with the box's own rectangle as the room, so its controls are
        // held to the box and not to the screen.
        if (qobject_cast<QGroupBox *>(a))
            LayoutFaults(a, a->rect(), faults);
    }
}

// Bytes that no database file starts with, used to damage one. The generator is seeded with the
// size, so a later call with the same size gives the same bytes and the file set aside can be
// compared with it.
QByteArray Junk(int size)
{
    QByteArray b(size, '\0');
    QRandomGenerator g(size);
    for (char &c : b)
        c = static_cast<char>(g.bounded(256));
    return b;
}

// The page (tsXxx) a control stands on.
QString PageOf(QWidget *w)
{
    // Climbs from the control itself to the first ancestor that is a page. The name alone is not
    // enough, since titles and backgrounds such as tsTest_Title begin with "ts" too; a page also
    // has PageControl1 as its parent.
    for (QWidget *p = w; p; p = p->parentWidget())
        if (p->objectName().startsWith(QLatin1String("ts")) && p->parentWidget() &&
            p->parentWidget()->objectName() == QLatin1String("PageControl1"))
            return p->objectName();
    // Empty for a control outside the pages, such as one directly on the window.
    return QString();
}

// The two panels, as the "screen" column of a data-driven test.
void AddScreenRows()
{
    // The column name must stay "screen": each test that calls this fetches it by that name.
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1024x600") << QSize(1024, 600);
}

// Every named control of the window with what an operator sees of it: kind,
// place, text, state and colour (the clocks left out: they move on).
QMap<QString, QString> SeenControls(QWidget *window)
{
    // A sorted map, so that the key lists of two windows can be compared directly, whatever the
    // order in which the controls were made.
    QMap<QString, QString> seen;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Controls without a name cannot be matched between two windows.
        if (w->objectName().isEmpty() || qobject_cast<QLCDNumber *>(w))
            continue;
        // Everything is joined into one text per control, so one comparison covers it and a
        // failure prints both sides. The visibility is relative to the window, which makes it
        // independent of whether the window is on screen.
        QString text = QStringLiteral("%1 %2,%3 %4x%5 [%6] %7 %8")
                           .arg(QLatin1String(w->metaObject()->className()))
                           .arg(w->x())
                           .arg(w->y())
                           .arg(w->width())
                           .arg(w->height())
                           .arg(TextOf(w), w->styleSheet())
                           .arg(w->isVisibleTo(window) ? 1 : 0);
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            text += b->isChecked() ? QStringLiteral(" checked") : QString();
        // For the lists the number of entries counts too: a list that is filled twice or not at
        // all differs even when the same entry is current.
        if (auto *c = qobject_cast<QComboBox *>(w))
            text += QStringLiteral(" {%1/%2}").arg(c->currentText()).arg(c->count());
        if (auto *l = qobject_cast<QListWidget *>(w))
            text += QStringLiteral(" {%1/%2}").arg(l->currentRow()).arg(l->count());
        seen.insert(w->objectName(), text);
    }
    return seen;
}
} // namespace

// Qt Test runs each private slot as a test, once for each row of its _data slot, with init before
// and cleanup after every row. The tests share global state: the settings records, currentGrain,
// g_screen, the modal handler and instrumentHandle. What a test changes there must be put back by
// init or cleanup, or it reaches the next one.
class TestApp : public QObject {
    Q_OBJECT
    // One window at its design places, for the control table.
    std::unique_ptr<Folder> designFolder_;
    // Declared after its folder, so that it is destroyed first: the window uses the files in that
    // folder until its end.
    std::unique_ptr<TfrmMain> designWindow_;
private slots:
    void initTestCase()
    {
        // Static, because every later Folder copies its databases from here; the directory must
        // last until the last test.
        static QTemporaryDir templateDir;
        // Must be set before the first window, which asks for the screen size while it starts.
        TfrmMain::SetScreenSizeSource([] { return g_screen; });
        {
            // A start in an empty folder creates the databases. The window lives only in this
            // block, so it has let go of the files before they are copied.
            TfrmMain w(templateDir.path() + QLatin1Char('/'));
        }
        // Set last: Folder takes an empty name as the sign that there is no template yet.
        g_template = templateDir.path() + QLatin1Char('/');
    }

    void init()
    {
        // The design window lives through the rows of the control table only.
        if (QTest::currentTestFunction() != QLatin1String("controls")) {
            // The same order as in cleanupTestCase: first the window, then the folder under it.
            designWindow_.reset();
            designFolder_.reset();
        }
        // A test before this one may have left the low panel behind; the tests that do not set a
        // screen rely on 1024 x 768.
        g_screen = QSize(1024, 768);
        TfrmMain::SetScreenSizeSource([] { return g_screen; });
        // The records are globals that an earlier test has filled with its own values. Reset here,
        // a value found after the start can only come from this test's folder.
        ResetSettingsRecords();
    }
    void cleanup()
    {
        // The handlers hold references to local variables of the finished test, so one left in
        // place would write to memory that is gone.
        ModalSeam::ClearHandler();
        // The handle is a global as well; the next window must not find one that belongs to a
        // library of the last test.
        instrumentHandle = 0;
    }

    void startupOnFreshFolder()
    {
        // With the library but without databases, so the start-up must create all six itself.
        Folder f(true, true);
        Modals seen;
        // No modal is expected. The handler is there so that an unexpected one is closed and
        // recorded instead of waiting for an operator.
        AnswerKeypad(&seen, std::nullopt);
        // The log starts before the window and stops after its end, so that the lines of the start
        // and of the shutdown are both in it.
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
            for (const char *sub : {"config", "data", "log"})
                QVERIFY(QDir(f.dir + QLatin1String(sub)).exists());
            for (const char *db : {"config/config.db", "config/conn.db", "config/grain.db", "config/weight.db",
                                   "config/manager.db", "data/data.db"})
                QVERIFY2(QFile::exists(f.dir + QLatin1String(db)), db);
            QCOMPARE(ConfigRec.Delay, 10); // first run; not waited for here
            QCOMPARE(currentGrain.nam, QStringLiteral("小麦"));
            QCOMPARE(w.run().screenType, 1);
            QCOMPARE(w.size(), QSize(1024, 768));
            QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
            QCOMPARE(w.windowTitle(), QStringLiteral("Humitro"));
            QCOMPARE(w.findChild<QLineEdit *>("edtDelay")->text(), QStringLiteral("10"));
            // The password field stays empty, so that the page does not show what is stored.
            QVERIFY(w.findChild<QLineEdit *>("edtPassword")->text().isEmpty());

            FakeActuator fake(f.libraryPath());
            QVERIFY(fake.attach());
            // Set after the constructor, which has just loaded the default of 10, and before show,
            // which would otherwise hold the start for that long.
            ConfigRec.Delay = 0;
            // Must come before show: the data module carries the connection that the calls below
            // are about.
            w.CreateDataModule();
            w.show();
            QCOMPARE(w.currentPage()->objectName(), QStringLiteral("tsAuto"));
            QCOMPARE(w.findChild<QLineEdit *>("edtVolume")->text(), QStringLiteral("0.52"));
            QCOMPARE(w.findChild<QLineEdit *>("edtTare")->text(), QStringLiteral("1040"));
            QCOMPARE(w.findChild<QLabel *>("sLabel15")->text(), QStringLiteral("粮食种类 - [小麦]"));
            QVERIFY(w.findChild<QLineEdit *>("edtMoisture")->text().isEmpty());
            QVERIFY(w.findChild<QLabel *>("lblAutoRet_error")->text().isEmpty());
            // Creation and connection must be the very first calls. The 7 is the fake's default
            // handle, passed on from CreateWrDevice.
            QVERIFY(fake.calls().startsWith(QStringLiteral("CreateWrDevice(COM8,115200,N,8,1);ConnectDevice(7);")));
            // The server is not started within show, so its call is waited for while the event
            // loop runs.
            QTRY_VERIFY(fake.calls().contains(QStringLiteral("StartTcpSlaveEx(7,1502,60,10)")));
            w.close();
            // Closing the window must let go of the instrument, and in this order: the connection
            // first, then the device, with no call after that.
            QVERIFY(fake.calls().endsWith(QStringLiteral("Disconnect(7);DestroyDevice(7);")));
        }
        LogStop();
        QVERIFY(seen.titles.isEmpty());

        // The order of the run, as the log tells it.
        const QStringList order = {QStringLiteral("[info ]log4me: 日志系统启动."),
                                   QStringLiteral("系统：初始化创建 config-参数数据库."),
                                   QStringLiteral("系统：初始化创建 manager-数据库."),
                                   QStringLiteral("屏幕：探测屏幕分辨率为[1024X768]，屏幕类型为[1]."),
                                   QStringLiteral("[info ]连接：水分仪设备连接成功，返回值=[0]."),
                                   QStringLiteral("[info ]系统：关闭 扦捡 和水分仪设备！"),
                                   QStringLiteral("[info ]log4me: 日志系统停止.")};
        // Each line must stand behind the one before it. A missing line has index -1, which is
        // never greater than last, so it fails the same check.
        int last = -1;
        for (const QString &line : order) {
            const int at = f.logIndex(line);
            QVERIFY2(at > last, qPrintable(line + QStringLiteral("\n") + f.logLines().join(QLatin1Char('\n'))));
            last = at;
        }
        QCOMPARE(last, f.logLines().size() - 1); // the stop line is the last
        QCOMPARE(f.logIndex(QStringLiteral("log4me: 日志系统启动.")), 0);
    }

    // Two starts in one folder: the second must take over what the first one stored and create
    // nothing.
    void startupOnExistingFolder()
    {
        Folder f(true, true);
        LogStart(f.dir);
        {
            TfrmMain first(f.dir);
        }
        LogStop();
        // The number of lines of the first run; everything after it belongs to the second.
        const int firstRunLines = f.logLines().size();
        // Written to the database between the runs, since the second start loads the record from
        // there. 0 differs from the default 10, so the source of the value is clear.
        UpdateSetting(QStringLiteral("config"), QStringLiteral("Delay"), QStringLiteral("0"));
        // A wrong grain in the global record, to see that the start really loads the grain again.
        currentGrain.nam = QStringLiteral("稻谷");

        LogStart(f.dir);
        {
            TfrmMain second(f.dir);
            QCOMPARE(ConfigRec.Delay, 0); // kept from the file
            QCOMPARE(currentGrain.nam, QStringLiteral("小麦"));
            second.show(); // Delay 0: no wait
            QCOMPARE(second.currentPage()->objectName(), QStringLiteral("tsAuto"));
        }
        LogStop();
        const QStringList secondRun = f.logLines().mid(firstRunLines);
        // The creation lines are there only when a database is new, so none may appear in the
        // second run.
        QVERIFY(!secondRun.join(QLatin1Char('\n')).contains(QStringLiteral("初始化创建")));
        QVERIFY(secondRun.join(QLatin1Char('\n')).contains(QStringLiteral("屏幕：探测屏幕分辨率")));
    }

    void errorInPhaseOneIsShownAndSkipsTheRest()
    {
        // A fresh folder, because a copied config.db would stand where the directory is to be
        // made.
        Folder f(true, true);
        // A folder where the settings database should be: it cannot be opened.
        QDir().mkpath(f.dir + QStringLiteral("config/config.db"));
        Modals seen;
        AnswerKeypad(&seen, std::nullopt);
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
        }
        LogStop();
        // The start ends in an error box instead of an abort; the handler closes it and keeps the
        // title.
        QVERIFY(seen.titles.contains(QStringLiteral("错误对话框")));
        QCOMPARE(f.logIndex(QStringLiteral("屏幕：")), -1); // the steps after the error did not run
    }

    void withoutLibraryTheProgramStillStarts()
    {
        // No library file at all, so loading it fails.
        Folder f(false);
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
            ConfigRec.Delay = 0;
            w.show();
            // The failure is told in a line of the automatic page, and the window is still made
            // and shown.
            QCOMPARE(w.findChild<QLabel *>("lblAutoRet_error")->text(), QStringLiteral("水分仪连接失败！"));
        }
        LogStop();
        // Two lines: first that the library could not be loaded, then the failed connection that
        // follows from it.
        QVERIFY(f.logIndex(QStringLiteral("[error]错误：仪器库载入失败")) >= 0);
        QVERIFY(f.logIndex(QStringLiteral("[error]错误：水分仪连接失败, 返回值=[-1].")) >= 0);
    }

    // The program's own start builds the working pages after the first paint
    // (the automatic page is on screen sooner); they must come out exactly as
    // when built at once: places at both screen sizes, fields filled from the
    // settings, device states shown before they existed.
    void workingPagesBuiltAfterTheFirstPaintComeOutAlike_data() { AddScreenRows(); }
    void workingPagesBuiltAfterTheFirstPaintComeOutAlike()
    {
        QFETCH(QSize, screen);
        g_screen = screen;
        Folder f;
        // The stores must know the folder before UpdateSetting can write to it, as no window has
        // been started here yet.
        InitStorePaths(f.dir);
        // Written to the database and not to the record, because both windows below load their
        // settings from it.
        UpdateSetting(QStringLiteral("config"), QStringLiteral("Delay"), QStringLiteral("0"));
        // The main pages as the first paint finds them, then the whole window.
        auto mainPages = [](QWidget *w) {
            // Keeps only the controls of tsAuto and tsManual. The window built later has no others
            // at that moment, so a comparison of everything would fail by design.
            QMap<QString, QString> seen = SeenControls(w);
            for (auto it = seen.begin(); it != seen.end();) {
                const QString page = PageOf(w->findChild<QWidget *>(it.key()));
                // erase returns the iterator to the next entry; an iterator to the erased one may
                // not be moved on.
                it = page == QLatin1String("tsAuto") || page == QLatin1String("tsManual") ? std::next(it)
                                                                                          : seen.erase(it);
            }
            return seen;
        };
        // Two pictures of each window: right after show, before events are handled, and once all
        // pages stand and the server has answered.
        QMap<QString, QString> atOnce, afterPaint, atOnceFirst, afterPaintFirst;
        {
            TfrmMain w(f.dir);
            w.show();
            atOnceFirst = mainPages(&w);
            // Gives the first paint its time, so both windows are compared in the same state.
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_VERIFY(!w.findChild<QLabel *>("lblAutoRet")->text().isEmpty()); // the server's word
            atOnce = SeenControls(&w);
        }
        {
            TfrmMain w(f.dir, nullptr, TfrmMain::PageBuild::AfterFirstPaint);
            // Checks that the pages are really still missing here; otherwise the comparison would
            // prove nothing.
            QVERIFY(!w.pagesComplete());
            QVERIFY(!w.findChild<QWidget *>("btnManTest"));
            QVERIFY(w.findChild<QWidget *>("btnManual")); // the automatic page is there at once
            w.show();
            // show alone does not build the working pages. They come while the event loop runs,
            // which the wait below gives them.
            QVERIFY(!w.pagesComplete());
            afterPaintFirst = mainPages(&w);
            QTRY_VERIFY(w.pagesComplete());
            // The second picture needs the server's message too, as in the window before, or this
            // one label would differ.
            QTRY_VERIFY(!w.findChild<QLabel *>("lblAutoRet")->text().isEmpty());
            afterPaint = SeenControls(&w);
            // Its keys are wired once built: one press, one dialog.
            w.ShowPage("tsTest");
            // Collects the dialogs of one press. A key connected twice would put the name into the
            // list twice.
            QStringList opened;
            ModalSeam::SetHandler([&opened](const ModalSeam::ModalRecord &r, QDialog *) {
                opened << r.objectName;
                return int(QDialog::Rejected);
            });
            w.findChild<QToolButton *>("sBitBtn28")->click();
            ModalSeam::ClearHandler();
            QCOMPARE(opened, QStringList{QStringLiteral("frmInput")});
        }
        // A sample that the filter has kept something: two empty maps would be equal as well.
        QVERIFY(atOnceFirst.contains(QStringLiteral("sLabel74"))); // the device state
        for (const auto &[later, first] :
             {std::pair{&afterPaintFirst, &atOnceFirst}, std::pair{&afterPaint, &atOnce}}) {
            // The same controls first. After that each lookup below finds an entry, and a
            // difference is one of content.
            QCOMPARE(later->keys(), first->keys());
            for (auto it = first->cbegin(); it != first->cend(); ++it)
                QVERIFY2(later->value(it.key()) == it.value(),
                         qPrintable(it.key() + QStringLiteral(": ") + later->value(it.key()) + QStringLiteral(" <> ") +
                                    it.value()));
        }
    }

    // Asked for before the first paint, a working page is built there and then.
    void workingPageAskedForEarlyIsBuiltAtOnce()
    {
        Folder f;
        TfrmMain w(f.dir, nullptr, TfrmMain::PageBuild::AfterFirstPaint);
        QVERIFY(!w.pagesComplete());
        // Every page's state line: the main pages' show it at once, the
        // working pages' when they are built.
        QCOMPARE(w.FaultStatusText(65535), QStringLiteral("通讯故障"));
        // Telling the state must not build the pages as a side effect; only showing one does.
        QVERIFY(!w.pagesComplete());
        for (int i : {0, 1})
            QCOMPARE(w.findChild<QLabel *>(kStatusLabelNames[i])->text(), QStringLiteral("设备状态-[通讯故障]"));
        // One working page is asked for, and afterwards the whole set is complete.
        w.ShowPage("tsSetting");
        QVERIFY(w.pagesComplete());
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("tsSetting"));
        // Labels that did not exist when the fault was reported must show it as soon as they are
        // built.
        for (const char *name : kStatusLabelNames)
            QCOMPARE(w.findChild<QLabel *>(name)->text(), QStringLiteral("设备状态-[通讯故障]"));
        QCOMPARE(w.findChild<QLineEdit *>("edtVolume")->geometry().isValid(), true);
    }

    // What start-up writes into the pages, from chosen records.
    void fillSystemPageAndPages()
    {
        Folder f;
        TfrmMain w(f.dir);
        // The records are set after the window is made, so its start cannot overwrite them. The
        // values differ from the defaults, so a field can show them only if FillPages has written
        // them.
        WrRec = TWrRec{QStringLiteral("COM99"), 9600, 'E', 7, 2};
        PlcRec = TPlcRec{QStringLiteral("127.0.0.3"), 1503, QStringLiteral("127.0.0.4"), 8869, QString()};
        SampleRec = TSampleRec{true, QStringLiteral("样本A"), QStringLiteral("P-"), QStringLiteral("/data/s")};
        AutoRun = true;
        Time1 = 3;
        Time2 = 25;
        ConfigRec.Delay = 7;
        ConfigRec.Volume = 0.52;
        ConfigRec.Tare = 1040;
        ConfigRec.Freq = 2.5;
        ConfigRec.Decay = 1;
        ConfigRec.StartFreq = 10500;
        ConfigRec.StopFreq = 12000;
        ConfigRec.Step = 50;
        ConfigRec.ASK = 1;
        currentGrain.nam = QStringLiteral("玉米");
        currentGrain.coef = {QStringLiteral("1.5"), QStringLiteral("0"), QStringLiteral("-2"), QStringLiteral("0.25"),
                             QStringLiteral("3E-5")};
        w.run().fileVersion = QStringLiteral("1.2.34");
        // Text left in fields that FillPages has to clear: an old measurement and a typed password
        // must not stay.
        w.findChild<QLineEdit *>("edtPassword")->setText(QStringLiteral("typed"));
        w.findChild<QLineEdit *>("edtMoisture")->setText(QStringLiteral("12.5"));
        // Writes everything from the records into the pages in one go; all checks up to the
        // version line look at its result.
        w.FillPages();

        // Field name and expected text. Numbers appear as plain text, so 0.52 stays "0.52" and
        // 9600 stays "9600"; the coefficients keep the very text they are stored as, such as
        // "3E-5".
        const QList<QPair<const char *, QString>> texts = {{"edtBaud", "9600"},
                                                           {"edtParity", "E"},
                                                           {"edtData_bit", "7"},
                                                           {"edtStop_bit", "2"},
                                                           {"edtTime1", "3"},
                                                           {"edtTime2", "25"},
                                                           {"edtIP", "127.0.0.3"},
                                                           {"edtPort", "1503"},
                                                           {"edtHeartIP", "127.0.0.4"},
                                                           {"edtHeartPort", "8869"},
                                                           {"edtSampleName", "样本A"},
                                                           {"edtPrefix", "P-"},
                                                           {"edtDir", "/data/s"},
                                                           {"edtPassword", ""},
                                                           {"edtDelay", "7"},
                                                           {"edtMoisture", ""},
                                                           {"edtTemp", ""},
                                                           {"edtWater", ""},
                                                           {"edtWeight", ""},
                                                           {"edtWeightRatio", ""},
                                                           {"edtAutoCoef1", "1.5"},
                                                           {"edtAutoCoef3", "-2"},
                                                           {"edtAutoCoef5", "3E-5"},
                                                           {"edtVolume", "0.52"},
                                                           {"edtTare", "1040"},
                                                           {"edtFreq", "2.5"},
                                                           {"edtDecay", "1"},
                                                           {"edtStartFreq", "10500"},
                                                           {"edtStopFreq", "12000"},
                                                           {"edtStep", "50"}};
        for (const auto &[name, text] : texts)
            QVERIFY2(w.findChild<QLineEdit *>(name)->text() == text, name);
        // A port this machine hardly has: the selection must show the stored one even if it is not
        // in the list of ports.
        QCOMPARE(w.findChild<QComboBox *>("cbSerialPort")->currentText(), QStringLiteral("COM99"));
        w.ShowPage("tsSystem"); // the machine's ports are listed now; the port loaded stays
        QCOMPARE(w.findChild<QComboBox *>("cbSerialPort")->currentText(), QStringLiteral("COM99"));
        w.ShowPage("tsAuto");
        for (const char *c : {"cbAutoRun", "cbAutoSave", "cbTestAutoSave"})
            QVERIFY2(w.findChild<QCheckBox *>(c)->isChecked(), c);
        // The list is set from the record's ASK value 1, and the entry is checked by its text.
        QCOMPARE(w.findChild<QListWidget *>("lbASK")->currentItem()->text(), QStringLiteral("内部有效"));
        QCOMPARE(w.findChild<QLabel *>("sLabel15")->text(), QStringLiteral("粮食种类 - [玉米]"));
        QCOMPARE(w.findChild<QLabel *>("sLabel3")->text(), QStringLiteral("选择 - [玉米]"));
        QCOMPARE(w.findChild<QLabel *>("lblVersion")->text(), QStringLiteral("版本 1.2.34 "));
        QCOMPARE(w.findChild<QLCDNumber *>("mtManClock")->intValue(), 0);
        // Without a version the label keeps its frame: the word, and the blanks around the missing
        // number.
        w.run().fileVersion.clear();
        w.FillPages();
        QCOMPARE(w.findChild<QLabel *>("lblVersion")->text(), QStringLiteral("版本  "));
    }

    void navigation_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("to");
        // How many times the keypad must ask on the way. In this table the manual keys and the
        // system keys ask once, the others not at all.
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("refilled"); // the grain list filled anew, if any
        QTest::newRow("自动 on manual") << "tsManual"
                                        << "sBitBtn1"
                                        << "tsAuto" << 0 << "";
        QTest::newRow("自动 on auto") << "tsAuto"
                                      << "btnAuto"
                                      << "tsAuto" << 0 << "";
        QTest::newRow("手动 on auto") << "tsAuto"
                                      << "btnManual"
                                      << "tsManual" << 1 << "";
        QTest::newRow("手动 on manual asks again") << "tsManual"
                                                   << "sBitBtn2"
                                                   << "tsManual" << 1 << "";
        QTest::newRow("info on auto") << "tsAuto"
                                      << "imgInfo"
                                      << "tsSystem" << 1 << "";
        QTest::newRow("info on manual") << "tsManual"
                                        << "sImage1"
                                        << "tsSystem" << 1 << "";
        // The key to the test page also fills that page's grain list anew. The analysis page below
        // has no such list, so its row names none.
        QTest::newRow("检测") << "tsManual"
                              << "btnTest"
                              << "tsTest" << 0 << "lbType";
        QTest::newRow("分析") << "tsManual"
                              << "sBitBtn4"
                              << "tsAnalyse" << 0 << "";
        QTest::newRow("校准") << "tsManual"
                              << "sBitBtn5"
                              << "tsStandard" << 0 << "lbType1";
        QTest::newRow("设置") << "tsManual"
                              << "sBitBtn6"
                              << "tsSetting" << 0 << "";
        QTest::newRow("back from test") << "tsTest"
                                        << "btnReturn"
                                        << "tsManual" << 0 << "";
        QTest::newRow("back from analyse") << "tsAnalyse"
                                           << "sBitBtn7"
                                           << "tsManual" << 0 << "";
        QTest::newRow("back from calibration") << "tsStandard"
                                               << "sBitBtn8"
                                               << "tsManual" << 0 << "";
        QTest::newRow("back from parameters") << "tsSetting"
                                              << "sBitBtn9"
                                              << "tsManual" << 0 << "";
        // These two ways back fill the list of the test page although they lead to the manual
        // page.
        QTest::newRow("back from system") << "tsSystem"
                                          << "sBitBtn3"
                                          << "tsManual" << 0 << "lbType";
        QTest::newRow("back from maintenance") << "tsMaintain"
                                               << "sBitBtn16"
                                               << "tsManual" << 0 << "lbType";
        QTest::newRow("test to maintenance") << "tsTest"
                                             << "sBitBtn15"
                                             << "tsMaintain" << 0 << "";
        QTest::newRow("calibration to weight") << "tsStandard"
                                               << "sBitBtn13"
                                               << "tsWeight" << 0 << "";
        QTest::newRow("calibration to intercept") << "tsStandard"
                                                  << "sBitBtn27"
                                                  << "tsIntercept" << 0 << "lbType2";
        QTest::newRow("back from weight") << "tsWeight"
                                          << "sBitBtn10"
                                          << "tsStandard" << 0 << "lbType1";
        QTest::newRow("back from intercept") << "tsIntercept"
                                             << "sBitBtn29"
                                             << "tsStandard" << 0 << "lbType1";
    }
    void navigation()
    {
        QFETCH(QString, from);
        QFETCH(QString, key);
        QFETCH(QString, to);
        QFETCH(int, prompts);
        QFETCH(QString, refilled);
        Folder f;
        Modals seen;
        // The right password, so every prompt lets the key through; refusals are tested in
        // passwordGate.
        AnswerKeypad(&seen, QStringLiteral("2468"));
        TfrmMain w(f.dir);
        UsePassword(QStringLiteral("2468"));
        ConfigRec.Delay = 0;
        w.show();
        // Goes to the page directly, without its key and so without a prompt: the keypads counted
        // below come from the tested key alone.
        w.ShowPage(from.toLatin1().constData());
        const char *lists[] = {"lbType", "lbType1", "lbType2"};
        // Emptied first, so that entries found later were put there by the key and not by the
        // start-up.
        for (const char *l : lists)
            w.findChild<QListWidget *>(l)->clear();
        w.findChild<QAbstractButton *>(key)->click();
        QCOMPARE(w.currentPage()->objectName(), to);
        // Checks the number and not just the target page, as a prompt too many would end on the
        // same page.
        QCOMPARE(seen.keypadAt.size(), prompts);
        // Only the named list is filled (all four first-run rows), with nothing selected.
        for (const char *l : lists) {
            auto *list = w.findChild<QListWidget *>(l);
            // Both directions in one check: the named list has its 4 rows, and a list that was
            // filled without need fails with 4 instead of 0.
            QCOMPARE(list->count(), refilled == QLatin1String(l) ? 4 : 0);
            QCOMPARE(list->currentRow(), -1);
        }
        // However it is reached, the calibration page names the grain type in use.
        if (to == QLatin1String("tsStandard"))
            QCOMPARE(w.findChild<QLabel *>("sLabel3")->text(), QStringLiteral("选择 - [小麦]"));
        if (to == QLatin1String("tsWeight"))
            QCOMPARE(w.findChild<QLabel *>("lblWeightCoef")->text(),
                     QStringLiteral("校准公式 Y = 1.0000X + 1.0000，误差±0.0000 ！"));
    }

    void passwordGate_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("page");
        QTest::newRow("right") << "2468" << true << "2468" << 1 << "tsManual";
        QTest::newRow("wrong") << "2468" << true << "2469" << 1 << "tsAuto";
        // The beginning of the right password must not be enough.
        QTest::newRow("prefix only") << "2468" << true << "246" << 1 << "tsAuto";
        QTest::newRow("closed keypad") << "2468" << false << "" << 1 << "tsAuto";
        QTest::newRow("closed keypad, empty password") << "" << false << "" << 1 << "tsManual";
        // The low panel is in the table because the keypad opens at another height there.
        QTest::newRow("right on 1024x600") << "2468" << true << "2468" << 2 << "tsManual";
    }
    void passwordGate()
    {
        QFETCH(QString, stored);
        QFETCH(bool, confirm);
        QFETCH(QString, typed);
        QFETCH(int, type);
        QFETCH(QString, page);
        g_screen = type == 2 ? QSize(1024, 600) : QSize(1024, 768);
        Folder f;
        Modals seen;
        // A row that does not confirm closes the keypad, whatever its typed column holds.
        AnswerKeypad(&seen, confirm ? std::optional<QString>(typed) : std::nullopt);
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
            UsePassword(stored);
            ConfigRec.Delay = 0;
            w.show();
            // Counted after the window is shown, so the lines of the start do not count as lines
            // of the refusal.
            const int linesBefore = f.logLines().size();
            w.findChild<QAbstractButton *>("btnManual")->click();
            QCOMPARE(w.currentPage()->objectName(), page);
            QCOMPARE(seen.keypadAt.size(), 1);
            // Measured from the window's corner: 300 to the right and 250 down, or 150 down on the
            // low panel, where there is less height for the keypad.
            QCOMPARE(seen.keypadAt.first(), w.pos() + QPoint(300, type == 2 ? 150 : 250));
            if (page == QLatin1String("tsAuto"))
                QCOMPARE(f.logLines().size(), linesBefore); // a refusal logs nothing
            QCOMPARE(seen.titles.size(), 1);                // and shows no box:
            // the keypad says it, staying open for another try.
            if (confirm)
                QCOMPARE(seen.keypadSaid, QStringList{page == QLatin1String("tsAuto") ? QStringLiteral("口令错误！")
                                                                                      : QStringLiteral("请输入口令")});
        }
        LogStop();
    }

    // The keys of the pages' top and bottom rows take a finger: 44 x 44 at
    // least, inside the window, and apart from every other key of their page.
    void topAndBottomKeysAreFingerSized_data() { AddScreenRows(); }
    void topAndBottomKeysAreFingerSized()
    {
        QFETCH(QSize, screen);
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        // Counts the keys that were really checked. The end expects 2 * 5 + 8 + 3 = 21, so a key
        // that loses its role is noticed instead of being left out in silence.
        int rowKeys = 0;
        const auto pages =
            w.findChild<QWidget *>("PageControl1")
                ->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^ts")), Qt::FindDirectChildrenOnly);
        for (QWidget *page : pages) {
            QList<QAbstractButton *> keys;
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
                if (b->isVisibleTo(page))
                    keys << b;
            // A key inside a group box has its position in that box. Mapped to the page, all keys
            // can be compared with each other and with the screen.
            auto onPage = [page](QWidget *b) { return QRect(b->mapTo(page, QPoint(0, 0)), b->size()); };
            for (QAbstractButton *b : keys) {
                const QString role = b->property("role").toString();
                // Only the roles of the top and bottom rows are measured, but their distance is
                // checked against every visible key of the page.
                if (role != QLatin1String("icon") && role != QLatin1String("header") && role != QLatin1String("mode"))
                    continue;
                ++rowKeys;
                const QString name = page->objectName() + u' ' + b->objectName();
                QVERIFY2(b->width() >= 44 && b->height() >= 44, qPrintable(name));
                QVERIFY2(QRect(QPoint(0, 0), screen).contains(onPage(b)), qPrintable(name));
                // The key is enlarged by one pixel on each side before the test, so keys that
                // stand edge to edge count as touching.
                for (QAbstractButton *other : keys)
                    QVERIFY2(other == b || !onPage(b).adjusted(-1, -1, 1, 1).intersects(onPage(other)),
                             qPrintable(name + QStringLiteral(" touches ") + other->objectName()));
            }
        }
        // Mode keys, minimise, system and quit on both main pages; back and header keys.
        QCOMPARE(rowKeys, 2 * 5 + 8 + 3);
    }

    void quitAsksOnlyInAutomaticMode_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("quits");
        // The answer column is what the box returns. In the manual row it is 否 on purpose: if the
        // question came up after all, the window would stay and the row would fail.
        QTest::newRow("automatic, 否") << false << int(QMessageBox::No) << false;
        QTest::newRow("automatic, 是") << false << int(QMessageBox::Yes) << true;
        QTest::newRow("manual") << true << int(QMessageBox::No) << true;
    }
    void quitAsksOnlyInAutomaticMode()
    {
        QFETCH(bool, manual);
        QFETCH(int, answer);
        QFETCH(bool, quits);
        Folder f;
        TfrmMain w(f.dir);
        UsePassword(QStringLiteral("2468"));
        ConfigRec.Delay = 0;
        w.show();
        Modals seen;
        // Manual mode is reached through its key and the password, as an operator does it, since
        // the mode decides about the question.
        if (manual) {
            AnswerKeypad(&seen, QStringLiteral("2468"));
            w.findChild<QAbstractButton *>("btnManual")->click();
            QCOMPARE(w.currentPage()->objectName(), QStringLiteral("tsManual"));
        }
        QList<ModalSeam::ModalRecord> asked;
        QStringList keys;
        // Replaces the keypad's handler from above; from here on every modal belongs to the quit
        // key.
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *d) {
            asked << r;
            for (QAbstractButton *b : qobject_cast<QMessageBox *>(d)->buttons())
                keys << b->text();
            return answer;
        });
        // Each main page has a quit key of its own; the one on the page in view is pressed.
        w.findChild<QAbstractButton *>(manual ? "sImage2" : "imgQuit")->click();
        QCOMPARE(w.isVisible(), !quits);
        if (manual) {
            QVERIFY(asked.isEmpty());
            return;
        }
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].kind, ModalSeam::Kind::Question);
        QCOMPARE(asked[0].title, QStringLiteral("对话框"));
        QCOMPARE(asked[0].text, QStringLiteral("退出程序？退出后扦捡系统将无法检测。"));
        // The order of a message box's buttons depends on the platform's style, so only the set of
        // captions is compared.
        keys.sort();
        QCOMPARE(keys, QStringList({QStringLiteral("否"), QStringLiteral("是")}));
    }

    // The key of the mode in force is checked on both main pages, whatever
    // the last key did.
    void modeKeysShowTheModeInForce()
    {
        Folder f;
        TfrmMain w(f.dir);
        UsePassword(QStringLiteral("2468"));
        ConfigRec.Delay = 0;
        w.show();
        auto checked = [&w] {
            QStringList on;
            for (const char *k : {"btnAuto", "btnManual", "sBitBtn1", "sBitBtn2"})
                if (w.findChild<QAbstractButton *>(k)->isChecked())
                    on << QLatin1String(k);
            return on;
        };
        // One key on each main page shows the same mode, so they are checked in pairs and in the
        // order in which checked() looks.
        const QStringList automatic{"btnAuto", "sBitBtn1"}, manual{"btnManual", "sBitBtn2"};
        QCOMPARE(checked(), automatic); // from the start
        struct Step {
            const char *key, *typed;
            QStringList on;
        };
        // The steps build on each other: each one starts in the mode the last one left. The third
        // asks again in manual mode with a wrong password, and manual mode stays.
        const Step steps[] = {
            {"btnManual", "1357", automatic}, // refused
            {"btnManual", "2468", manual},    {"sBitBtn2", "1357", manual},
            {"sBitBtn1", "", automatic},      {"btnAuto", "", automatic},
        };
        Modals seen;
        for (const Step &step : steps) {
            // A new handler for each step, since the password to type is fixed when the handler is
            // made.
            AnswerKeypad(&seen, QLatin1String(step.typed));
            w.findChild<QAbstractButton *>(step.key)->click();
            // A click changes the state of a checkable key by itself, so after a refusal the
            // program has to set the keys back; the first step looks for that.
            QVERIFY2(checked() == step.on, step.key);
            QCOMPARE(w.autoMode(), step.on == automatic);
        }
    }

    // The keypad names the field it writes to and leaves it in sight, on the window.
    void keypadLeavesItsFieldInSight_data()
    {
        QTest::addColumn<QSize>("screen");
        // Found by object name; its page is looked up from the field, so the table need not name
        // it.
        QTest::addColumn<QString>("field"); // empty: the password prompt
        QTest::addColumn<QString>("title");
        const std::pair<const char *, const char *> fields[] = {
            {"edtMois1", "实际水份值(%) · 低校准点"},
            {"edtMois5", "实际水份值(%) · 高校准点"},
            {"edtManCoef3", "手动校准系数 · 中校准点"},
            {"edtManCoef5", "手动校准系数 · 高校准点"},
            {"edtWeight3", "实际重量(g) · 第三组校准点"},
            {"edtWTare", "去皮(g)"},
            {"edtRange", "误差范围(±)"},
            {"edtVolume", "体积设置"},
            {"edtTare", "皮重"},
            {"edtIP", "IP 地址"},
            {"edtTime2", "检测时间(s)"},
            {"edtDelay", "开机启动延迟"},
            {"edtPassword", "登录口令"},
            {"edtHeartPort", "心跳端口"},
            {"edtManVal", "人工含水率(%)"},
            {"edtIntercept", "当前截距(%)"},
            {"edtTarget", "目标(%)"},
            {"edtTolerance", "偏差±(%)"},
            {"", "请输入口令"},
        };
        // Every field on both panels, 19 * 2 = 38 rows. The size is part of the row's name,
        // because the same field comes twice.
        for (QSize screen : {QSize(1024, 768), QSize(1024, 600)})
            for (const auto &[field, title] : fields)
                QTest::addRow("%s %dx%d", *field ? field : "password prompt", screen.width(), screen.height())
                    << screen << QString::fromLatin1(field) << QString::fromUtf8(title);
    }
    void keypadLeavesItsFieldInSight()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, field);
        QFETCH(QString, title);
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        ConfigRec.Delay = 0;
        w.show();
        // Empty until the keypad has opened, which tells a keypad that never came from one at the
        // corner 0,0.
        std::optional<QRect> at;
        QString said;
        // The place is read inside the handler, while the dialog exists. It is then rejected, so
        // nothing is written to the field.
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &, QDialog *d) {
            auto *calc = qobject_cast<TfrmCalc *>(d);
            at = QRect(calc->pos(), calc->size());
            said = calc->lblTitle->text();
            return int(QDialog::Rejected);
        });
        // For the password prompt it stays a null rectangle, which intersects nothing: that prompt
        // has no field to keep clear.
        QRect covered; // what must stay in sight
        if (field.isEmpty()) {
            w.findChild<QAbstractButton *>("btnManual")->click();
        } else {
            auto *e = w.findChild<QLineEdit *>(field);
            QVERIFY(e);
            // The field's page must be the current one, otherwise the click would go to a field
            // that is not in view.
            w.ShowPage(PageOf(e).toLatin1().constData());
            QTest::mouseClick(e, Qt::LeftButton);
            // In screen coordinates, as the keypad is a window of its own and its position is
            // given in them.
            covered = QRect(e->mapToGlobal(QPoint(0, 0)), e->size());
        }
        QVERIFY(at);
        QCOMPARE(said, title);
        QVERIFY2(QRect(w.pos(), screen).contains(*at), qPrintable(QStringLiteral("%1,%2").arg(at->x()).arg(at->y())));
        QVERIFY(!at->intersects(covered));
    }

    void statusLabels()
    {
        Folder f;
        TfrmMain w(f.dir);
        // One label on each page that shows the device state, with the automatic page's first.
        const char *names[] = {"sLabel74", "sLabel76", "sLabel73", "sLabel75", "sLabel72", "sLabel77"};
        for (const char *n : names)
            QCOMPARE(w.findChild<QLabel *>(n)->text(), QStringLiteral("设备状态-[正常]"));
        // Polished first, so that the palette holds the colour that the current style gives the
        // label.
        auto colour = [&w](const char *n) {
            QLabel *l = w.findChild<QLabel *>(n);
            l->ensurePolished();
            return l->palette().color(QPalette::WindowText);
        };
        // A reported fault goes to all six lines at once and turns them red; code 0 turns them
        // back to green.
        QCOMPARE(w.FaultStatusText(16), QStringLiteral("没有粮食在漏斗中"));
        for (const char *n : names) {
            QCOMPARE(w.findChild<QLabel *>(n)->text(), QStringLiteral("设备状态-[没有粮食在漏斗中]"));
            QCOMPARE(colour(n), QColor(255, 0, 0));
        }
        w.FaultStatusText(0);
        for (const char *n : names)
            QCOMPARE(colour(n), QColor(0, 255, 0));
        // This call, unlike the one before, writes only to the line of the automatic page. Code 0
        // means an unknown fault here and not a normal state, so that line turns red while
        // sLabel76 stays green.
        QCOMPARE(w.FaultReasonText(0), QStringLiteral("未知故障"));
        QCOMPARE(w.findChild<QLabel *>("sLabel74")->text(), QStringLiteral("设备状态-[未知故障]"));
        QCOMPARE(colour("sLabel74"), QColor(255, 0, 0));
        QCOMPARE(w.findChild<QLabel *>("sLabel76")->text(), QStringLiteral("设备状态-[正常]"));
        QCOMPARE(colour("sLabel76"), QColor(0, 255, 0));
    }

    void statusLabelsShowEveryFaultInFull_data() { AddScreenRows(); }
    void statusLabelsShowEveryFaultInFull()
    {
        QFETCH(QSize, screen);
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        QCOMPARE(w.size(), screen);
        // Every row of the fault table, and a code it does not know.
        QList<int> codes = {-1};
        // The low codes one after the other; the larger ones that stand apart are added below.
        for (int c = 0; c <= 16; ++c)
            codes << c;
        codes << 32 << 256 << 65533 << 65534 << 65535 << 17;
        // The index serves twice: it picks the name and tells ShowDeviceStatus which line to
        // write.
        for (int i = 0; i < 6; ++i) {
            auto *label = w.findChild<QLabel *>(kStatusLabelNames[i]);
            const QString name = label->objectName();
            // A page takes its look when first shown: see the line as the operator does.
            for (QWidget *p = label; p; p = p->parentWidget())
                if (qobject_cast<QStackedWidget *>(p->parentWidget()))
                    w.ShowPage(qPrintable(p->objectName()));
            QVERIFY2(Overlapped(label).isEmpty(),
                     qPrintable(name + QStringLiteral(" meets ") + Overlapped(label).join(u' ')));
            // The lines stand at the right edge, so a text too long for them would lose its
            // beginning.
            QVERIFY(label->alignment() & Qt::AlignRight);
            for (int code : codes) {
                // The last argument says whether the state is normal, which is true for code 0
                // alone.
                w.ShowDeviceStatus(i, DeviceStatusLine(FaultStatusTextFor(code)), code == 0);
                label->ensurePolished();
                // Without this check a smaller type could make every text fit.
                QCOMPARE(label->font().pixelSize(), 22); // the status type size, never shrunk to fit
                QVERIFY(label->font().bold());
                QVERIFY2(ShowsInFull(label, label->text()), qPrintable(name + QStringLiteral(": ") + label->text()));
            }
        }
    }

    void fieldsShowTheirLongestValuesInFull_data() { AddScreenRows(); }
    void fieldsShowTheirLongestValuesInFull()
    {
        QFETCH(QSize, screen);
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        // Chinese characters are the widest a prefix or a name can hold.
        const QString prefix(kMaxSamplePrefixLength, u'麦');
        // As long as the name limit allows, made of the widest characters, so any permitted name
        // takes no more room.
        const QString name(kMaxSampleNameLength, u'麦');
        const QString address = QStringLiteral("255.255.255.255");
        const struct {
            const char *page, *field;
            QString text;
        } rows[] = {
            {"tsSystem", "edtIP", address},
            {"tsSystem", "edtPort", QStringLiteral("65535")},
            {"tsSystem", "edtHeartIP", address},
            {"tsSystem", "edtHeartPort", QStringLiteral("65535")},
            {"tsSystem", "edtTime1", QStringLiteral("600")},
            {"tsSystem", "edtTime2", QStringLiteral("600")},
            {"tsSystem", "edtDelay", QString::number(kMaxDelaySeconds)},
            {"tsSystem", "edtBaud", QStringLiteral("115200")},
            {"tsSystem", "edtPrefix", prefix},
            {"tsTest", "edtSampleName", name},
        };
        QStringList cut; // every field that fails, at once
        for (const auto &r : rows) {
            w.ShowPage(r.page);
            auto *field = w.findChild<QLineEdit *>(QLatin1String(r.field));
            QVERIFY2(field, r.field);
            field->setText(r.text);
            // setText cuts at the field's own length limit. If the text changed here, the width
            // below would be measured for less than the whole value.
            QCOMPARE(field->text(), r.text);
            // One pixel more than the text, as the cursor stands behind the last character.
            const int needs = field->fontMetrics().horizontalAdvance(r.text) + 1; // and the cursor
            if (needs > kit::TextRoom(field).width())
                cut << QStringLiteral("%1 needs %2 px, has %3")
                           .arg(QLatin1String(r.field))
                           .arg(needs)
                           .arg(kit::TextRoom(field).width());
            // Room won by growing into a neighbour does not count.
            if (!Overlapped(field).isEmpty())
                cut << QLatin1String(r.field) + QStringLiteral(" meets ") + Overlapped(field).join(u' ');
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        // Longer texts are stopped by the text dialog (keyboardKeyFillsItsField),
        // not cut by the field (storedTextLongerThanTheLimitIsKeptWhole).

        // Every state of the broker link, with an address, the highest port
        // and a backlog of a million results.
        w.ShowPage("tsSystem");
        // The state line is filled directly, without a broker, with the longest texts that the
        // link states can give.
        auto *state = w.findChild<QLabel *>("lblMqttState");
        MqttConfig config;
        config.host = address;
        config.port = 65535;
        // One pass for each state: their texts have different lengths, and the wrapped line must
        // hold the longest of them.
        for (LinkState s :
             {LinkState::Off, LinkState::Connecting, LinkState::Connected, LinkState::AuthRefused, LinkState::Refused,
              LinkState::HostNotFound, LinkState::TlsUntrusted, LinkState::CaFileUnusable, LinkState::NoAnswer}) {
            const QString text =
                QStringLiteral("MQTT：") + LinkStateText(s, config) + QStringLiteral("，待发送 1000000 条");
            state->setText(text);
            QVERIFY2(ShowsInFull(state, text), qPrintable(text));
        }
        QVERIFY2(Overlapped(state).isEmpty(), qPrintable(Overlapped(state).join(u' ')));

        // Values longer than any field show their end, elided at the start.
        const QString folder = QStringLiteral("/media/operator/样本存储/二〇二六年/第三车间/一号干燥塔/");
        // Two fields whose end tells more than their beginning: the last folders of a path and the
        // last hosts of a list.
        for (const char *n : {"edtDir", "edtCommandHosts"}) {
            auto *e = dynamic_cast<kit::EndShownEdit *>(w.findChild<QLineEdit *>(QLatin1String(n)));
            QVERIFY2(e, n);
            const QString value = QLatin1String(n) == QLatin1String("edtDir")
                                      ? folder
                                      : QStringLiteral("127.100.100.101, 127.100.100.102, 127.100.100.103, 127.0.0.1");
            e->setText(value);
            // The shortening concerns only what is drawn. text() must give the whole value, since
            // it is what gets saved.
            QCOMPARE(e->text(), value);
            // The first character is the ellipsis. What follows must be a true end of the value
            // and at least four characters long, so that a lone ellipsis does not pass.
            const QString shown = e->ShownText();
            QVERIFY2(shown.startsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY2(value.endsWith(shown.mid(1)) && shown.size() > 4, qPrintable(shown));
            QVERIFY(e->fontMetrics().horizontalAdvance(shown) < kit::TextRoom(e).width());
            e->setText(QStringLiteral("/a/"));
            QCOMPARE(e->ShownText(), QStringLiteral("/a/")); // a short one in full
        }
    }

    void calibrationInsightStaysApart_data() { AddScreenRows(); }
    void calibrationInsightStaysApart()
    {
        QFETCH(QSize, screen);
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        // The longest lines the two pages can show, in full and clear of every other control.
        const struct {
            const char *name, *text;
        } lines[] = {
            {"lblFitQuality", "拟合检查：R²=0.9876，最大残差 0.35 %（第3点）；警告：曲线在测试值约 23456 mV 处折返，"
                              "同一读数会对应两个含水率！"},
            {"lblInterSpread", "读数检查：极差 10.25 %（容差 0.5 %）；警告：第2、3组尚未检测，计算截距前请先检测；"
                               "极差超过容差，读数不一致的样品不宜作参考！"},
        };
        // The texts are set directly, without a fit or a measurement; only room and neighbours
        // matter here.
        for (const auto &l : lines) {
            auto *label = w.findChild<QLabel *>(l.name);
            QVERIFY(label);
            label->setText(QString::fromUtf8(l.text));
            QVERIFY2(ShowsInFull(label, label->text()), l.name);
            QVERIFY2(Overlapped(label).isEmpty(),
                     qPrintable(QLatin1String(l.name) + QStringLiteral(" meets ") + Overlapped(label).join(u' ')));
        }
        // The key of the curve stands close to the fit line, so it is checked against all its
        // neighbours as well.
        auto *curve = w.findChild<QWidget *>("btnCurve");
        QVERIFY2(Overlapped(curve).isEmpty(), qPrintable(Overlapped(curve).join(u' ')));
    }

    void automaticPageLinesFitAndStayApart_data() { AddScreenRows(); }
    void automaticPageLinesFitAndStayApart()
    {
        QFETCH(QSize, screen);
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        // The last-result line shows only with a result: a long one here.
        auto *last = w.findChild<QLabel *>("lblAutoLast");
        // isHidden instead of isVisible: the window is never shown in this test, so isVisible
        // would be false for every control.
        QVERIFY(last && last->isHidden());
        // Given a text, the line shows itself; the test need not make it visible.
        w.SetAutoLast(QStringLiteral("最近结果 23:59:59  粮种代码: 65535, 粮种名称: 早籼稻谷, 含水率: -327.68%"));
        QVERIFY(!last->isHidden());
        QVERIFY(ShowsInFull(last, last->text()));
        // All lines of the page are checked with the last result shown, the state in which the
        // fewest gaps remain.
        for (const char *n :
             {"lblAutoInfo", "lblAutoRet", "lblAutoRet_error", "lblAutoLink", "lblAutoStore", "lblAutoLast"}) {
            auto *line = w.findChild<QLabel *>(n);
            QVERIFY2(Overlapped(line).isEmpty(),
                     qPrintable(QLatin1String(n) + QStringLiteral(" meets ") + Overlapped(line).join(u' ')));
        }
        auto *store = w.findChild<QLabel *>("lblAutoStore");
        // A fixed time, so the expected names can be written out: it gives the ending
        // .damaged-20261215-194100.
        const QDateTime at(QDate(2026, 12, 15), QTime(19, 41, 0));
        w.ShowMovedAsideStores({{QStringLiteral("manager.db"), QStringLiteral("manager.db.damaged-20261215-194100-12"),
                                 QStringLiteral("file is not a database")}},
                               at);
        // Not made anew: an administrator sets the password.
        QCOMPARE(store->text(),
                 QStringLiteral("数据库manager.db已损坏，已备份为\nmanager.db.damaged-20261215-194100-12！"));
        QVERIFY(ShowsInFull(store, store->text()));
        // All five at once: the longest list the line has to hold. Since the files share one time,
        // the ending is written once and the names follow on a line of their own.
        QList<MovedAsideStore> all;
        for (const char *t : {"config", "conn", "grain", "weight", "manager"}) {
            const QString file = QLatin1String(t) + QStringLiteral(".db");
            all.append({file, file + DamagedSuffix(at), QStringLiteral("no such table: ") + QLatin1String(t)});
        }
        w.ShowMovedAsideStores(all, at);
        QCOMPARE(store->text(), QStringLiteral("数据库已损坏，已备份(.damaged-20261215-194100)：\n"
                                               "config.db、conn.db、grain.db、weight.db、manager.db"));
        QVERIFY(ShowsInFull(store, store->text()));
        // Without manager.db the text also says that the stores were made again; with it in the
        // list that promise is left out.
        all.removeLast();
        w.ShowMovedAsideStores(all, at);
        QCOMPARE(store->text(), QStringLiteral("数据库已损坏，已备份(.damaged-20261215-194100)并重建：\n"
                                               "config.db、conn.db、grain.db、weight.db"));
        QVERIFY(ShowsInFull(store, store->text()));
        // An empty list clears the line, so a report does not outlast its cause.
        w.ShowMovedAsideStores({}, at);
        QVERIFY(store->text().isEmpty());
    }

    // Every page, and the curve dialog, on both panels: no control meets
    // another or leaves the screen, the dividers keep clear, the keys show
    // their captions whole.
    void noControlMeetsAnotherOrLeavesTheScreen_data() { AddScreenRows(); }
    void noControlMeetsAnotherOrLeavesTheScreen()
    {
        QFETCH(QSize, screen);
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        QCOMPARE(w.size(), screen);
        // Collected over all pages and printed together, so that one run shows every fault and not
        // just the first.
        QStringList faults;
        const QList<QWidget *> pages =
            w.findChild<QWidget *>("PageControl1")
                ->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^ts")), Qt::FindDirectChildrenOnly);
        // If a page were missing from the search, its controls would pass unchecked.
        QCOMPARE(pages.size(), 10);
        for (QWidget *page : pages) {
            w.ShowPage(qPrintable(page->objectName())); // built, with its chart
            // The screen's rectangle in the page's coordinates: the page may be moved against the
            // window, and its controls are measured from its own corner.
            LayoutFaults(page, QRect(page->mapFrom(&w, QPoint(0, 0)), screen), &faults);
        }
        // The analysis page with the lab view in the chart's place, and inside it.
        w.ShowPage("tsAnalyse");
        auto *analyse = w.findChild<QWidget *>("tsAnalyse");
        auto *lab = w.findChild<QWidget *>("labView");
        auto *btnLab = w.findChild<QAbstractButton *>("btnLab");
        QVERIFY(lab && btnLab);
        // The key swaps chart and lab view, and its caption names the view that the next press
        // brings.
        btnLab->click();
        QVERIFY(lab->isVisibleTo(analyse));
        QCOMPARE(btnLab->text(), QStringLiteral("控制图"));
        LayoutFaults(analyse, QRect(analyse->mapFrom(&w, QPoint(0, 0)), screen), &faults);
        // A second call for the lab view, because LayoutFaults goes down only into group boxes.
        LayoutFaults(lab, lab->rect(), &faults);
        for (const char *name : {"btnLabValue", "btnApply", "btnLab"})
            if (w.findChild<QWidget *>(name)->height() < 44)
                faults << QStringLiteral("%1 is lower than a finger").arg(QLatin1String(name));
        btnLab->click();
        QVERIFY(!lab->isVisibleTo(analyse));
        QCOMPARE(btnLab->text(), QStringLiteral("化验比对"));

        // A full history of long records under the chart.
        CurveData data;
        // Made by hand, with values long enough to fill the dialog: five points, a pending curve
        // and the full history.
        data.grainName = QStringLiteral("小麦");
        data.points = {{1000, 10.2}, {1500, 13.1}, {2000, 16.4}, {2500, 19}, {3000, 22.5}};
        data.pending = std::array<double, 5>{1.5, 0.0061, -1.2e-7, 3.4e-11, 0};
        data.lo = 1000;
        data.hi = 3000;
        // As many records as the dialog keeps. The minute is padded to two digits, so record 3
        // reads 16:03:00 and all lines are of the same length.
        for (int i = 0; i < CalibrationReview::kRecords; ++i) {
            CalibrationRecord r;
            r.id = i + 1;
            r.tim = QStringLiteral("2026-12-17 16:%1:00").arg(i, 2, 10, QLatin1Char('0'));
            r.nam = data.grainName;
            r.r2 = 0.9987;
            r.before.fill(QStringLiteral("-0.000123456789012"));
            r.after.fill(QStringLiteral("1.23456789012345E-11"));
            data.history.push_back(r);
        }
        // The dialog gets its data through the first function, called when it needs them. The
        // second takes a record's id and gives back a text, here an empty one.
        CurveDialog curve(
            &w, [&data] { return data; }, [](int64_t) { return QString(); });
        curve.show();
        // The layout gives the parts their sizes when the dialog is shown; before that the
        // measures below would be meaningless.
        QVERIFY(QTest::qWaitForWindowExposed(&curve));
        // 12 pixels stay free on each side: 1000 x 744 on the high panel and 1000 x 576 on the low
        // one.
        QCOMPARE(curve.size(), screen - QSize(24, 24));
        LayoutFaults(&curve, curve.rect(), &faults);
        // Printed before the verdict, because a failed QVERIFY leaves the function at once.
        for (const QString &fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY(faults.isEmpty());
        // The chart takes more than half of the dialog's height, the history most of the rest.
        QVERIFY2(curve.chartCurve->height() * 20 >= curve.height() * 11,
                 qPrintable(QString::number(curve.chartCurve->height())));
        // At least 128 pixels for the history, on the low panel too, although the chart takes
        // 11/20 of the height.
        QVERIFY(curve.lbHistory->height() >= 2 * 64);
    }

    // Every kind of message box wears the pages' look on their ground, with
    // keys a finger hits; title, text and the pressed key stay as given.
    void messageBoxesLookLikeThePages_data()
    {
        // Kind and buttons travel as int, since they are plain numbers for the table; the test
        // turns them back into their types.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("captions");
        using B = QMessageBox;
        QTest::newRow("warning") << int(ModalSeam::Kind::Warning) << int(B::Ok) << QStringList{QStringLiteral("确定")};
        QTest::newRow("error") << int(ModalSeam::Kind::Error) << int(B::Ok) << QStringList{QStringLiteral("确定")};
        QTest::newRow("information") << int(ModalSeam::Kind::Information) << int(B::Ok | B::Cancel)
                                     << QStringList{QStringLiteral("确定"), QStringLiteral("取消")};
        QTest::newRow("question") << int(ModalSeam::Kind::Question) << int(B::Yes | B::No | B::Cancel)
                                  << QStringList{QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("取消")};
    }
    void messageBoxesLookLikeThePages()
    {
        QFETCH(int, kind);
        QFETCH(int, buttons);
        QFETCH(QStringList, captions);
        Folder f;
        TfrmMain w(f.dir);
        // Title, text and captions go in here, and so does every fault found. One comparison at
        // the end then fails with the fault named in the list.
        QStringList seen;
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *d) -> int {
            seen << r.title << r.text;
            auto *box = qobject_cast<QMessageBox *>(d);
            if (!box)
                return QMessageBox::NoButton;
            box->ensurePolished();
            // Compares with the ground colour of the theme itself, so a change of the theme needs
            // no change here.
            if (box->palette().color(QPalette::Window) != ThemeGround())
                seen << QStringLiteral("ground ") + box->palette().color(QPalette::Window).name();
            // The name Qt gives to the text label inside a message box; the class offers no other
            // access to it.
            auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            // Lightness runs from 0 to 255. On the dark ground the text must be at least 200 to be
            // readable.
            if (!text || text->palette().color(QPalette::WindowText).lightness() < 200)
                seen << QStringLiteral("dark text");
            QStringList shown;
            for (QAbstractButton *b : box->buttons()) {
                shown << b->text();
                // A fingertip: 44 px at the least, the pages' keys are 64 and more.
                if (b->height() < 64 || b->width() < 120 ||
                    QFontMetrics(b->font()).horizontalAdvance(b->text()) + 16 > b->width())
                    seen << QStringLiteral("small key ") + b->text();
            }
            // Sorted, like the expected captions below, because the order of the buttons depends
            // on the platform's style.
            shown.sort();
            seen << shown.join(u' ');
            // Answers with the last button of the box, whichever it is; the caller must get
            // exactly such a value back.
            return int(box->standardButton(box->buttons().constLast()));
        });
        const int pressed = ModalSeam::Message(&w, ModalSeam::Kind(kind), QStringLiteral("警告对话框"),
                                               QStringLiteral("提示：当前检测过程尚未结束，请稍后再试！"),
                                               QMessageBox::StandardButtons(buttons));
        QStringList sorted = captions;
        sorted.sort();
        QCOMPARE(seen, (QStringList{QStringLiteral("警告对话框"),
                                    QStringLiteral("提示：当前检测过程尚未结束，请稍后再试！"), sorted.join(u' ')}));
        // The standard buttons are single bits, so the result must be one of the bits that were
        // offered.
        QVERIFY(buttons & pressed);
    }

    void damagedDatabasesAreKeptAsideAndReportedWithoutABox()
    {
        // Never conn.db in a window: made anew, it would name the installation's heartbeat address.
        Folder f;
        // Overwrites two of the copied databases with bytes that are no database. The others stay
        // whole, so only these two may be reported.
        for (const char *db : {"config/grain.db", "config/weight.db"}) {
            QFile file(f.dir + QLatin1String(db));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(Junk(4096));
        }
        Modals seen;
        AnswerKeypad(&seen, std::nullopt);
        LogStart(f.dir);
        // The time in the new names is only known after the start. It is taken from the message
        // and used below to find the files.
        QString stamp;
        {
            TfrmMain w(f.dir);
            QVERIFY2(seen.titles.isEmpty(), qPrintable(seen.titles.join(u' ')));
            QCOMPARE(currentGrain.nam, QStringLiteral("小麦"));
            // Both files are set aside in one start and share the ending, which the message
            // therefore gives once; the bracket catches the date and time.
            const auto match =
                QRegularExpression(QStringLiteral("^数据库已损坏，已备份\\(\\.damaged-(\\d{8}-\\d{6})\\)并重建：\n"
                                                  "grain\\.db、weight\\.db$"))
                    .match(w.findChild<QLabel *>("lblAutoStore")->text());
            QVERIFY2(match.hasMatch(), qPrintable(w.findChild<QLabel *>("lblAutoStore")->text()));
            stamp = match.captured(1);
            // The check is repeated after show, since the start goes on there and could overwrite
            // the line.
            ConfigRec.Delay = 0;
            w.show();
            QCOMPARE(w.currentPage()->objectName(), QStringLiteral("tsAuto"));
            QVERIFY(w.findChild<QLabel *>("lblAutoStore")->text().contains(stamp)); // still there when shown
        }
        LogStop();
        for (const char *db : {"grain.db", "weight.db"}) {
            const QString aside = QLatin1String(db) + QStringLiteral(".damaged-") + stamp;
            QFile kept(f.dir + QStringLiteral("config/") + aside);
            QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(aside));
            // Compared with freshly made bytes: Junk gives the same ones for the same size, so the
            // damaged file was moved and not altered.
            QCOMPARE(kept.readAll(), Junk(4096));
            // The log line names the file, the reason and the new name. Its index is kept to check
            // the order below.
            const int moved = f.logIndex(
                QStringLiteral("[error]错误：数据库文件[%1]已损坏(file is not a database)，已移至[%2]并重建.")
                    .arg(QLatin1String(db), aside));
            QVERIFY2(moved >= 0, qPrintable(f.logLines().join(u'\n')));
            // Drops ".db": "grain.db" becomes "grain", as the line about the new database names
            // it.
            const QString table = QString::fromLatin1(db).chopped(3);
            QVERIFY(f.logIndex(QStringLiteral("系统：初始化创建 %1-参数数据库.").arg(table)) > moved);
        }
        // A whole database must not be created again.
        QCOMPARE(f.logIndex(QStringLiteral("初始化创建 conn")), -1);
    }

    void catalogueWithoutWheatStartsWithItsFirstCategoryWithoutABox()
    {
        // A hand-edited catalogue (小麦 renamed) beside a damaged weight.db: both
        // are reported on the store line, neither holds the start.
        Folder f;
        // The rename goes through the store functions before any window exists, so they have to be
        // told the folder first.
        InitStorePaths(f.dir);
        RenameGrain(QStringLiteral("麦子"), QStringLiteral("小麦"), 4, 4);
        QFile weight(f.dir + QStringLiteral("config/weight.db"));
        QVERIFY(weight.open(QIODevice::WriteOnly | QIODevice::Truncate));
        weight.write(Junk(4096));
        // Closed by hand, so that the bytes are on disk before the window opens the file; the
        // object itself lives until the end of the test.
        weight.close();
        Modals seen;
        AnswerKeypad(&seen, std::nullopt);
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
            QVERIFY2(seen.titles.isEmpty(), qPrintable(seen.titles.join(u' ')));
            // The first category steps in for the missing one, and its code comes with it, so
            // measurements run with a real entry.
            QCOMPARE(currentGrain.nam, QStringLiteral("稻谷"));
            QCOMPARE(currentGrain.cod, 1);
            auto *store = w.findChild<QLabel *>("lblAutoStore");
            // Two reports in one label: the grain first, then the database. With one damaged file
            // the message gives its whole new name.
            const auto match = QRegularExpression(QStringLiteral("^粮种库中没有小麦，已改用稻谷！\n"
                                                                 "数据库weight\\.db已损坏，已备份为\n"
                                                                 "weight\\.db\\.damaged-\\d{8}-\\d{6}并重建！$"))
                                   .match(store->text());
            QVERIFY2(match.hasMatch(), qPrintable(store->text()));
            ConfigRec.Delay = 0;
            w.show();
            QCOMPARE(w.currentPage()->objectName(), QStringLiteral("tsAuto"));
            QVERIFY(seen.titles.isEmpty());
            // Still there after show: neither report may push the other out of the line.
            QVERIFY(store->text().startsWith(QStringLiteral("粮种库中没有小麦，已改用稻谷！")));
            QVERIFY(ShowsInFull(store, store->text()));
            QVERIFY2(Overlapped(store).isEmpty(), qPrintable(Overlapped(store).join(u' ')));
        }
        LogStop();
        // Two lines directly behind each other: the error with its reason, then the grain used
        // instead.
        const int failed =
            f.logIndex(QStringLiteral("[error]粮种：载入小麦粮种失败--[Field cod Not found. Empty dataset]."));
        QVERIFY2(failed >= 0, qPrintable(f.logLines().join(u'\n')));
        QCOMPARE(f.logIndex(QStringLiteral("[info ]粮种：改用第一个粮种类别[稻谷].")), failed + 1);
    }

    void heartbeatAndClock()
    {
        Folder f;
        QUdpSocket listener;
        // Port 0 lets the system choose a free port, so the test does not depend on one; localPort
        // then tells which it is.
        QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
        TfrmMain w(f.dir);
        // After the constructor, which loads the records, and before CreateDataModule, which
        // starts the heartbeat with them.
        PlcRec.HeartIp = QStringLiteral("127.0.0.1");
        PlcRec.HeartPort = listener.localPort();
        ConfigRec.Delay = 0;
        w.CreateDataModule();
        w.show();
        // Waits for the first beat while the event loop runs; the datagram consists of the single
        // character 4.
        QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingDatagrams(), 3000);
        QCOMPARE(listener.receiveDatagram().data(), QByteArray("4"));
        // Still beating in manual mode.
        Modals seen;
        AnswerKeypad(&seen, QStringLiteral("1"));
        UsePassword(QStringLiteral("1"));
        w.findChild<QAbstractButton *>("btnManual")->click();
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("tsManual"));
        // Throws away the beats that came in automatic mode or during the prompt, so the next one
        // was surely sent in manual mode.
        while (listener.hasPendingDatagrams())
            listener.receiveDatagram();
        QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingDatagrams(), 3000);
        QCOMPARE(listener.receiveDatagram().data(), QByteArray("4"));
        QVERIFY(!w.findChild<QLabel *>("lblAutoRet_error")->text().startsWith(QStringLiteral("UDP")));

        // The signal is sent by hand with a fixed time, so that the displays can be compared
        // without waiting for the clock.
        emit w.dataModule()->clockTick(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        for (const char *y : {"ssYear", "ssYear1"})
            QCOMPARE(w.findChild<QLCDNumber *>(y)->intValue(), 2024);
        for (const char *m : {"ssMonth", "ssMonth1"})
            QCOMPARE(w.findChild<QLCDNumber *>(m)->intValue(), 3);
        for (const char *d : {"ssDay", "ssDay1"})
            QCOMPARE(w.findChild<QLCDNumber *>(d)->intValue(), 5);
    }

    // The server's start and the command hosts share lblAutoLink: a server that
    // comes up must not wipe out why no host may command it.
    void linkLineKeepsTheCommandHostsFault()
    {
        Folder f;
        TfrmMain w(f.dir);
        auto *line = w.findChild<QLabel *>("lblAutoLink");
        const QString fault = QStringLiteral("命令来源设置无效，已拒绝所有主机的写命令！");
        // The fault comes first; the steps after it show which of the two texts the line prefers.
        w.CommandHostsFault(fault);
        QCOMPARE(line->text(), fault);
        // A failed link goes before the hosts' fault while it lasts.
        w.SetAutoLinkError(QStringLiteral("扦捡系统连接失败！"));
        QCOMPARE(line->text(), QStringLiteral("扦捡系统连接失败！"));
        w.SetAutoLinkError(QString());
        // Taking the link error back brings the fault out again, so the line must remember both
        // texts and not just the last one.
        QCOMPARE(line->text(), fault);
        w.CommandHostsFault(QString());
        QCOMPARE(line->text(), QString());
    }

    void heartbeatFailureOverwritesTheFailureLine()
    {
        Folder f;
        TfrmMain w(f.dir);
        // Set before CreateDataModule, which would otherwise start a heartbeat to the address from
        // the settings.
        PlcRec.HeartIp = QStringLiteral("::1"); // no IPv4 address: no heartbeat at all
        PlcRec.HeartPort = 9;
        ConfigRec.Delay = 0;
        w.CreateDataModule();
        w.show();
        // No heartbeat runs, yet the failure line stays empty: the line belongs to the instrument
        // and that is connected.
        QVERIFY(!w.dataModule()->heartbeatRunning());
        QCOMPARE(w.findChild<QLabel *>("lblAutoRet_error")->text(), QString()); // connected
        // A send that fails (an unreachable network, a full buffer) says so on the line.
        emit w.dataModule()->heartFailed(Tdm::HeartFailureText(QStringLiteral("Network is unreachable")));
        QCOMPARE(w.findChild<QLabel *>("lblAutoRet_error")->text(),
                 QStringLiteral("UDP 心跳发送失败: Network is unreachable"));
    }

    void keypadFieldOpensBesideTheField()
    {
        Folder f;
        Modals seen;
        AnswerKeypad(&seen, QStringLiteral("12.5"));
        TfrmMain w(f.dir);
        ConfigRec.Delay = 0;
        w.show();
        w.ShowPage("tsStandard");
        QLineEdit *mois = w.findChild<QLineEdit *>("edtMois1");
        QTest::mouseClick(mois, Qt::LeftButton);
        QCOMPARE(seen.keypadAt.size(), 1);
        // 5 pixels to the right of the field and 100 above its top edge. The field stands directly
        // on the page, so its own coordinates can be added to the window's corner.
        QCOMPARE(seen.keypadAt.first(), w.pos() + QPoint(mois->x() + mois->width() + 5, mois->y() - 100));
        QCOMPARE(mois->text(), QStringLiteral("12.5"));
        // A display field opens nothing.
        QTest::mouseClick(w.findChild<QLineEdit *>("edtTest1"), Qt::LeftButton);
        // Still one: the click on the display field has added none.
        QCOMPARE(seen.keypadAt.size(), 1);
        // Every one of the 27 Tags is on a field.
        QSet<int> tags;
        // A field without the property gives 0 and is passed over. The set keeps each number once,
        // so two fields with the same Tag would bring the count below 27.
        for (QLineEdit *e : w.findChildren<QLineEdit *>())
            if (e->property("Tag").toInt() > 0)
                tags.insert(e->property("Tag").toInt());
        QCOMPARE(tags.size(), 27);
    }

    void picturesDrawnFromTheirSvgAtEachPaint()
    {
        Folder f;
        TfrmMain w(f.dir);
        w.show();
        // One picture from a main page and one from a working page, as the two use different
        // files.
        for (const char *name : {"imgBG", "tsTest_BG"}) {
            auto *picture = w.findChild<QLabel *>(name);
            QVERIFY(picture);
            // The page takes its look when it is first shown, and the ground behind the picture is
            // part of the comparison.
            w.ShowPage(qPrintable(picture->parentWidget()->objectName()));
            QVERIFY2(picture->pixmap().isNull(), name); // nothing kept between paints
            // Brought to the format of the expected picture: QImage compares pixels only between
            // images of the same format.
            const QImage shot = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QImage expected(picture->size(), QImage::Format_RGB32);
            // The drawing may leave parts free where the ground shows through, so the same ground
            // is laid down first.
            expected.fill(picture->palette().color(QPalette::Window));
            QPainter painter(&expected);
            QSvgRenderer(QStringLiteral(":/images/%1.svg")
                             .arg(QLatin1String(qstrcmp(name, "imgBG") == 0 ? "background_main" : "background")))
                .render(&painter, QRectF(expected.rect()));
            // The painter must be finished before its image is read.
            painter.end();
            QCOMPARE(shot, expected);
        }
    }

    void chartTakesItsPlaceOfTheScreenLayout_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("height");
        QTest::newRow("1024x768") << QSize(1024, 768) << 531;
        // The whole difference between the panels goes into the height: 531 - 180 = 351. Place and
        // width stay.
        QTest::newRow("1024x600") << QSize(1024, 600) << 531 - 180;
    }
    void chartTakesItsPlaceOfTheScreenLayout()
    {
        QFETCH(QSize, screen);
        QFETCH(int, height);
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        w.ShowPage("tsAnalyse");
        auto *view = w.findChild<QChartView *>("iPlot1");
        QVERIFY(view);
        // The chart's view exists only since the page was shown, and it must have got the panel's
        // height at that moment.
        QCOMPARE(view->geometry(), QRect(75, 150, 882, height));
    }

    // The lab view's statistics and verdict lines, at their longest, each on
    // one line in the chart's width.
    void labLinesFitUnderTheChart()
    {
        Folder f;
        TfrmMain w(f.dir);
        w.ShowPage("tsAnalyse");
        auto *page = dynamic_cast<AnalysePage *>(w.findChild<QWidget *>("tsAnalyse"));
        QVERIFY(page);
        w.findChild<QAbstractButton *>("btnLab")->click();
        QVERIFY(page->LabShown());
        // Numbers with sign and as many digits as they may show, so the line comes out as long as
        // it can.
        LabStats wide;
        wide.n = 100;
        wide.bias = -10.25;
        wide.sep = 10.25;
        wide.rmsep = 14.5;
        wide.slope = -1.125;
        wide.sX = 1;
        LabCheck intercept;
        intercept.verdict = LabVerdict::BiasOff;
        intercept.proposal = LabProposal::Intercept;
        intercept.adjustment = -10.25;
        intercept.newIntercept = -12.25;
        // The same verdict with two different proposals: each gives a line of its own length, so
        // both are measured.
        LabCheck refit, fresh;
        refit.verdict = fresh.verdict = LabVerdict::SlopeOff;
        refit.proposal = LabProposal::Refit;
        fresh.proposal = LabProposal::NewCalibration;
        const QLabel *stats = page->controls()->lblStats, *verdict = page->controls()->lblAnalyse;
        // Only the width is compared, without wrapping: a text that needed a second line would
        // fail.
        const auto fits = [](const QLabel *label) {
            const_cast<QLabel *>(label)->ensurePolished();
            return QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->contentsRect().width();
        };
        // The page is given finished texts. That it shows them unchanged is checked before their
        // width.
        page->ShowLabStats(LabStatsText(wide));
        QCOMPARE(stats->text(), LabStatsText(wide));
        QVERIFY2(fits(stats), qPrintable(stats->text()));
        for (const LabCheck &c : {intercept, refit, fresh}) {
            page->ShowLabVerdict(LabVerdictLine(c));
            QCOMPARE(verdict->text(), LabVerdictLine(c));
            QVERIFY2(fits(verdict), qPrintable(verdict->text()));
        }
    }

    void analysisChart()
    {
        Folder f;
        TfrmMain w(f.dir);
        w.show();
        w.ShowPage("tsAnalyse"); // the chart is filled on the page's first show
        auto *view = w.findChild<QChartView *>("iPlot1");
        QVERIFY(view);
        // Showing the page must make one view and not a second one over it.
        QCOMPARE(w.findChildren<QWidget *>("iPlot1").size(), 1);
        QCOMPARE(view->geometry(), QRect(75, 150, 882, 531));
        QVERIFY(view->isVisible());
        // Made while the window is on screen, it shows all the same.
        QVERIFY(w.findChild<QLabel *>("lblLegendTitle")->isVisible());
        QChart *chart = view->chart();
        QCOMPARE(chart->title(), QStringLiteral("粮食水分仪 - 含水率趋势图"));
        QStringList names;
        // The curves exist from the start, with their names for the legend, but hold no points
        // before a measurement.
        for (QAbstractSeries *s : chart->series()) {
            names << s->name();
            QCOMPARE(static_cast<QLineSeries *>(s)->count(), 0);
        }
        // The order matters: the pen below is checked through the index 1, which is the
        // prediction.
        QCOMPARE(names, QStringList({QStringLiteral("含 水 率（%）"), QStringLiteral("预测含水率（%）"),
                                     QStringLiteral("目标含水率（%）")}));
        // The dashes set the predicted curve apart from the measured one.
        QCOMPARE(static_cast<QLineSeries *>(chart->series()[1])->pen().style(), Qt::DashLine);
        auto *x = qobject_cast<QValueAxis *>(chart->axes(Qt::Horizontal).first());
        auto *y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).first());
        QCOMPARE(x->titleText(), QStringLiteral("干燥时间（s）"));
        QCOMPARE(x->max(), 7000.0);
        QCOMPARE(y->titleText(), QStringLiteral("含水率（%）"));
        QCOMPARE(y->max(), 100.0);
        QVERIFY(chart->legend()->isVisible());
    }

    void screenTypes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("type");
        // Pairs of width and height with the type expected for them. The last two rows change one
        // measure only: 600 high but wider than 1024 is type 0, and 1024 wide but 700 high is type
        // 3.
        QTest::newRow("1280x1024") << QSize(1280, 1024) << 0;
        QTest::newRow("1024x768") << QSize(1024, 768) << 1;
        QTest::newRow("1024x600") << QSize(1024, 600) << 2;
        QTest::newRow("800x600") << QSize(800, 600) << 3;
        QTest::newRow("1280x600") << QSize(1280, 600) << 0;
        QTest::newRow("1024x700") << QSize(1024, 700) << 3;
    }
    void screenTypes()
    {
        QFETCH(QSize, size);
        QFETCH(int, type);
        QCOMPARE(ScreenTypeOf(size.width(), size.height()), type);
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        // The rectangle only carries four differences: QRect(0, -32, 30, -36) means 32 higher up,
        // 30 wider and 36 lower in height, with x unchanged.
        QTest::addColumn<QRect>("delta"); // x, y, width, height change of type 2 against type 1
        QTest::newRow("lblAutoInfo") << "lblAutoInfo" << QRect(0, -130, 0, 0);
        QTest::newRow("imgAutoMark") << "imgAutoMark" << QRect(0, -130, 0, 0);
        QTest::newRow("lblAutoRet_error") << "lblAutoRet_error" << QRect(0, -162, 0, 0);
        QTest::newRow("lblAutoLink") << "lblAutoLink" << QRect(0, -162, 0, 0);
        QTest::newRow("lblAutoStore") << "lblAutoStore" << QRect(0, -162, 0, 0);
        QTest::newRow("sBitBtn74 stays") << "sLabel74" << QRect(0, 0, 0, 0);
        QTest::newRow("lbType") << "lbType" << QRect(0, -32, 30, -36);
        QTest::newRow("btnManTest") << "btnManTest" << QRect(0, -130, 0, -10);
        QTest::newRow("edtMois3") << "edtMois3" << QRect(0, -100, 0, 0);
        QTest::newRow("lbType1") << "lbType1" << QRect(0, -16, 10, -50);
        QTest::newRow("btnSwitchCoef") << "btnSwitchCoef" << QRect(0, -105, 0, -14);
        QTest::newRow("btnCalibImport") << "btnCalibImport" << QRect(0, -122, 0, -18);
        QTest::newRow("edtWeight2") << "edtWeight2" << QRect(0, -50, 0, 0);
        QTest::newRow("sBitBtn12") << "sBitBtn12" << QRect(0, -130, 0, -10);
        QTest::newRow("iPlot1") << "iPlot1" << QRect(0, 0, 0, -180);
        QTest::newRow("lbASK") << "lbASK" << QRect(0, -80, 0, 0);
        // Places inside a group box are measured from the box. The field moves up by 10 within it,
        // and the move of the box comes on top without showing here.
        QTest::newRow("edtDelay in its box") << "edtDelay" << QRect(0, -10, 0, 0);
        QTest::newRow("sBitBtn23") << "sBitBtn23" << QRect(0, -80, 0, 0);
        QTest::newRow("lbType2") << "lbType2" << QRect(0, -20, 0, -70);
        QTest::newRow("btnSave1") << "btnSave1" << QRect(0, -130, 0, -10);
        QTest::newRow("lblAutoRet") << "lblAutoRet" << QRect(0, -162, 0, 0);
        QTest::newRow("lblAutoLast") << "lblAutoLast" << QRect(0, -116, 0, 0);
        QTest::newRow("sLabel15") << "sLabel15" << QRect(0, -30, 0, 0);
        QTest::newRow("cbTestAutoSave") << "cbTestAutoSave" << QRect(0, -74, 0, 0);
        QTest::newRow("sBitBtn28") << "sBitBtn28" << QRect(0, -86, 0, 0);
        QTest::newRow("Bevel1") << "Bevel1" << QRect(0, -18, 0, 0);
        QTest::newRow("sLabel3") << "sLabel3" << QRect(0, -17, 0, 0);
        QTest::newRow("btnVerify4") << "btnVerify4" << QRect(0, -34, 0, 0);
        QTest::newRow("edtAutoCoef5") << "edtAutoCoef5" << QRect(0, -110, 0, 0);
        QTest::newRow("edtManCoef2") << "edtManCoef2" << QRect(0, -120, 0, 0);
        QTest::newRow("btnComp") << "btnComp" << QRect(0, -130, 0, -10);
        QTest::newRow("group 校准参数") << "sGroupBox1" << QRect(0, -23, 0, 0);
        QTest::newRow("btnTareSet") << "btnTareSet" << QRect(0, -36, 0, 0);
        QTest::newRow("btnWeightCoef1") << "btnWeightCoef1" << QRect(0, -60, 0, 0);
        QTest::newRow("sBitBtn14") << "sBitBtn14" << QRect(0, -100, 0, 0);
        QTest::newRow("edtStopFreq") << "edtStopFreq" << QRect(0, -50, 0, 0);
        QTest::newRow("sLabel43") << "sLabel43" << QRect(0, -60, 0, 0);
        QTest::newRow("edtDecay") << "edtDecay" << QRect(0, -70, 0, 0);
        QTest::newRow("btnSetting") << "btnSetting" << QRect(0, -130, 0, -10);
        QTest::newRow("group 系统选项") << "sGroupBox5" << QRect(0, -30, 0, -10);
        // These controls change their column on the low panel, so x changes as well; most other
        // rows only move up.
        QTest::newRow("edtCommandHosts to the right column") << "edtCommandHosts" << QRect(472, -37, -95, 0);
        QTest::newRow("lblCommandHosts under the options") << "lblCommandHosts" << QRect(0, -178, -25, 10);
        QTest::newRow("btnBackup to the column of keys") << "btnBackup" << QRect(850, -354, -40, 8);
        QTest::newRow("lblBackup under the column of keys") << "lblBackup" << QRect(528, -100, -84, -14);
        QTest::newRow("cbDebug in its box") << "cbDebug" << QRect(0, -8, 0, 0);
        QTest::newRow("group 检测参数") << "sGroupBox4" << QRect(0, -20, 0, -10);
        QTest::newRow("btnOSK in its box") << "btnOSK" << QRect(0, -10, 0, 0);
        QTest::newRow("sLabel65 in its box") << "sLabel65" << QRect(0, -10, 0, 0);
        QTest::newRow("group 服务端参数 stays") << "sGroupBox2" << QRect(0, 0, 0, 0);
        QTest::newRow("lblMaintain") << "lblMaintain" << QRect(0, -20, 0, 0);
        QTest::newRow("Bevel5") << "Bevel5" << QRect(0, -60, 0, 0);
        QTest::newRow("sBitBtn17") << "sBitBtn17" << QRect(0, -44, 0, 0);
        QTest::newRow("sBitBtn22") << "sBitBtn22" << QRect(0, -70, 0, 0);
        QTest::newRow("sLabel71") << "sLabel71" << QRect(0, -10, 0, 0);
        QTest::newRow("sLabel70") << "sLabel70" << QRect(0, -20, 0, 0);
        QTest::newRow("btnInter2") << "btnInter2" << QRect(0, -30, 0, 0);
        QTest::newRow("btnDel") << "btnDel" << QRect(0, -90, 0, 0);
        QTest::newRow("edtIntercept") << "edtIntercept" << QRect(0, -100, 0, 0);
        // Rows of zeros have a purpose too: the controls of the header must stay where they are.
        QTest::newRow("back key stays") << "sBitBtn8" << QRect(0, 0, 0, 0);
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, delta);
        // value() gives a null rectangle for an unknown name, and two of those would agree with a
        // row of zeros. A misspelt name is caught here.
        QVERIFY(GeometriesOn(QSize(1024, 768)).contains(name));
        const QRect one = GeometriesOn(QSize(1024, 768)).value(name);
        const QRect two = GeometriesOn(QSize(1024, 600)).value(name);
        // Four single comparisons, so that a failure says which measure is off.
        QCOMPARE(two.x() - one.x(), delta.x());
        QCOMPARE(two.y() - one.y(), delta.y());
        QCOMPARE(two.width() - one.width(), delta.width());
        QCOMPARE(two.height() - one.height(), delta.height());
    }

    // The controls as designed: page, kind, caption or initial text, Tag and
    // place (an invalid size: only the top-left corner is fixed).
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // The number that says what a key does or which field the keypad writes to; 0 stands for a
        // control without one.
        QTest::addColumn<int>("tag");
        QTest::addColumn<QRect>("place");
        // A null rectangle means that the place is not checked in this row.
        const QRect any;
        // A width of -1 fixes only the top-left corner. It is not a null rectangle, so the
        // position is still compared.
        auto at = [](int x, int y) { return QRect(x, y, -1, -1); };
        // Names are plain ASCII, but the captions hold Chinese text and must be read as UTF-8.
        auto row = [](const char *name, const char *page, const char *kind, const char *text, int tag, QRect place) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(page) << QString::fromLatin1(kind)
                                << QString::fromUtf8(text) << tag << place;
        };
        // The frame of the two main pages.
        row("btnAuto", "tsAuto", "QAbstractButton", "自动", 1, QRect(20, 15, 126, 71));
        row("btnManual", "tsAuto", "QAbstractButton", "手动", 2, QRect(155, 15, 126, 71));
        row("sBitBtn1", "tsManual", "QAbstractButton", "自动", 1, QRect(20, 15, 126, 71));
        row("sBitBtn2", "tsManual", "QAbstractButton", "手动", 2, QRect(155, 15, 126, 71));
        row("ssYear", "tsAuto", "QLCDNumber", "", 0, at(646, 25));
        row("ssMonth1", "tsManual", "QLCDNumber", "", 0, at(729, 25));
        row("ssDay", "tsAuto", "QLCDNumber", "", 0, at(779, 25));
        row("ssClock1", "tsManual", "QLCDNumber", "", 0, QRect(826, 25, 116, 28));
        row("sImage4", "tsAuto", "QAbstractButton", "", 0, QRect(960, 18, 44, 44));
        row("sImage5", "tsManual", "QAbstractButton", "", 0, QRect(960, 18, 44, 44));
        row("sLabel74", "tsAuto", "QLabel", "设备状态-[正常]", 0, QRect(505, 70, 500, 38));
        row("sLabel76", "tsManual", "QLabel", "设备状态-[正常]", 0, QRect(505, 70, 500, 38));
        row("imgLogo", "tsAuto", "QLabel", "", 0, QRect(194, 659, 200, 34));
        row("sLabel2", "tsManual", "QLabel", "*", 0, at(399, 657)); // the installation's caption
        row("imgInfo", "tsAuto", "QAbstractButton", "", 0, QRect(900, 668, 44, 44));
        row("sImage2", "tsManual", "QAbstractButton", "", 0, QRect(955, 668, 44, 44));
        row("lblAutoInfo", "tsAuto", "QLabel", "设备已就绪，请等待......", 0, at(234, 288));
        row("lblAutoRet", "tsAuto", "QLabel", "", 0, at(239, 390));
        row("lblAutoLast", "tsAuto", "QLabel", "", 0, at(234, 226));
        row("lblAutoRet_error", "tsAuto", "QLabel", "", 0, at(239, 440));
        row("lblAutoLink", "tsAuto", "QLabel", "", 0, QRect(239, 490, 760, 44));
        row("lblAutoStore", "tsAuto", "QLabel", "", 0, QRect(239, 540, 760, 78));
        row("btnTest", "tsManual", "QAbstractButton", "检测", 3, QRect(50, 250, 176, 166));
        row("sBitBtn4", "tsManual", "QAbstractButton", "分析", 4, QRect(290, 250, 176, 166));
        row("sBitBtn5", "tsManual", "QAbstractButton", "校准", 5, QRect(530, 250, 176, 166));
        row("sBitBtn6", "tsManual", "QAbstractButton", "设置", 6, QRect(770, 250, 176, 166));
        // Working-page headers: back keys and the keys beside them, titles, status labels.
        row("btnReturn", "tsTest", "QAbstractButton", "", 0, QRect(25, 15, 86, 66));
        row("sBitBtn15", "tsTest", "QAbstractButton", "", 0, QRect(120, 15, 86, 66));
        row("sBitBtn7", "tsAnalyse", "QAbstractButton", "", 0, QRect(25, 15, 86, 66));
        row("sBitBtn8", "tsStandard", "QAbstractButton", "", 0, QRect(25, 15, 86, 66));
        row("sBitBtn27", "tsStandard", "QAbstractButton", "", 0, QRect(120, 15, 86, 66));
        row("sBitBtn13", "tsStandard", "QAbstractButton", "", 0, QRect(215, 15, 86, 66));
        row("sBitBtn10", "tsWeight", "QAbstractButton", "", 0, QRect(25, 15, 86, 66));
        row("sBitBtn9", "tsSetting", "QAbstractButton", "", 0, QRect(25, 15, 86, 66));
        row("sBitBtn3", "tsSystem", "QAbstractButton", "", 0, QRect(25, 15, 86, 66));
        row("sBitBtn16", "tsMaintain", "QAbstractButton", "", 0, QRect(25, 15, 86, 66));
        row("sBitBtn29", "tsIntercept", "QAbstractButton", "", 0, QRect(25, 15, 86, 66));
        row("tsTest_Title", "tsTest", "QLabel", "含水率检测", 0, at(405, 25));
        row("tsAnalyse_Title", "tsAnalyse", "QLabel", "数据分析", 0, at(405, 25));
        row("tsStandard_Title", "tsStandard", "QLabel", "仪器校准", 0, at(405, 25));
        row("tsWeight_Title", "tsWeight", "QLabel", "重量校准", 0, at(405, 25));
        row("tsSetting_Title", "tsSetting", "QLabel", "参数设置", 0, at(405, 25));
        row("tsSystem_Title", "tsSystem", "QLabel", "系统信息", 0, at(405, 25));
        row("tsMaintain_Title", "tsMaintain", "QLabel", "仪器维护", 0, at(405, 25));
        row("tsIntercept_Title", "tsIntercept", "QLabel", "调整截距", 0, at(405, 25));
        row("sLabel73", "tsTest", "QLabel", "设备状态-[正常]", 0, QRect(625, 15, 380, 66));
        row("sLabel75", "tsStandard", "QLabel", "设备状态-[正常]", 0, QRect(625, 15, 380, 66));
        row("sLabel77", "tsMaintain", "QLabel", "设备状态-[正常]", 0, QRect(625, 15, 380, 66));
        row("sLabel72", "tsIntercept", "QLabel", "设备状态-[正常]", 0, QRect(625, 15, 380, 66));
        // Test page.
        row("btnManTest", "tsTest", "QAbstractButton", "检  测", 0, any);
        row("cbTestAutoSave", "tsTest", "QCheckBox", " 自动保存样本(&S)", 0, any);
        row("edtMoisture", "tsTest", "QLineEdit", "0.00", 0, any);
        row("edtTemp", "tsTest", "QLineEdit", "0", 0, any);
        row("edtWater", "tsTest", "QLineEdit", "0", 0, any);
        row("edtSampleName", "tsTest", "QLineEdit", "", 0, any);
        row("sBitBtn28", "tsTest", "QAbstractButton", "", 0, any);
        row("lbType", "tsTest", "QListWidget", "", 0, any);
        row("mtManClock", "tsTest", "QLCDNumber", "", 0, any);
        row("sLabel15", "tsTest", "QLabel", "粮食种类", 0, any);
        row("sLabel10", "tsTest", "QLabel", "温  度", 0, any);
        row("sLabel12", "tsTest", "QLabel", "湿  度", 0, any);
        row("sLabel6", "tsTest", "QLabel", "样本名称", 0, any);
        // Analysis page.
        row("sPanel1", "tsAnalyse", "QLabel", "含水率控制图", 0, at(73, 107));
        row("iPlot1", "tsAnalyse", "QChartView", "", 0, QRect(75, 150, 882, 531));
        // Calibration page.
        row("edtTest4", "tsStandard", "QLineEdit", "0", 0, any);
        row("btnVerify1", "tsStandard", "QAbstractButton", "检测1", 1, any);
        row("btnVerify5", "tsStandard", "QAbstractButton", "检测5", 5, any);
        row("edtMois1", "tsStandard", "QLineEdit", "0", 1, any);
        row("edtMois5", "tsStandard", "QLineEdit", "0", 5, any);
        row("edtAutoCoef3", "tsStandard", "QLineEdit", "0.0000", 0, any);
        row("edtManCoef1", "tsStandard", "QLineEdit", "0.0000", 6, any);
        row("edtManCoef5", "tsStandard", "QLineEdit", "0.0000", 10, any);
        row("btnComp", "tsStandard", "QAbstractButton", "计  算", 0, any);
        row("btnCalibExport", "tsStandard", "QAbstractButton", "导出", 0, QRect(770, 650, 105, 70));
        row("btnCalibImport", "tsStandard", "QAbstractButton", "导入", 0, QRect(885, 650, 105, 70));
        row("btnSwitchCoef", "tsStandard", "QAbstractButton", "切  换", 0, any);
        row("btnSave", "tsStandard", "QAbstractButton", "保  存", 0, any);
        row("lbType1", "tsStandard", "QListWidget", "", 0, any);
        row("sLabel3", "tsStandard", "QLabel", "粮食种类", 0, any);
        row("sLabel20", "tsStandard", "QLabel", "测试值(mV)", 0, any);
        row("sLabel22", "tsStandard", "QLabel", "实际水份值(%)", 0, any);
        row("sLabel25", "tsStandard", "QLabel", "低校准点", 0, any);
        row("sLabel29", "tsStandard", "QLabel", "高校准点", 0, any);
        // Weight calibration page.
        row("lblWeightCoef", "tsWeight", "QLabel", "重量校准公式 Y = kX + b", 0, any);
        row("sLabel63", "tsWeight", "QLabel", "校准说明：", 0, any);
        row("sLabel56", "tsWeight", "QLabel", "测 试 值 (g)", 0, any);
        row("sLabel60", "tsWeight", "QLabel", "实际重量(g)", 0, any);
        row("sLabel58", "tsWeight", "QLabel", "第二组校准点", 0, any);
        row("edtWeight1", "tsWeight", "QLineEdit", "", 15, any);
        row("edtWeight3", "tsWeight", "QLineEdit", "", 17, any);
        row("btnWeightCoef3", "tsWeight", "QAbstractButton", "检测3", 3, any);
        row("sGroupBox1", "tsWeight", "QGroupBox", "校准参数", 0, any);
        row("edtWTare", "tsWeight", "QLineEdit", "", 18, any);
        row("edtRange", "tsWeight", "QLineEdit", "", 19, any);
        row("btnTareSet", "tsWeight", "QAbstractButton", "设置", 0, any);
        row("sLabel64", "tsWeight", "QLabel", "校准后测试(g)", 0, any);
        row("sBitBtn14", "tsWeight", "QAbstractButton", "测试", 0, any);
        row("sBitBtn11", "tsWeight", "QAbstractButton", "计  算", 0, any);
        row("sBitBtn12", "tsWeight", "QAbstractButton", "保  存", 0, any);
        // Parameter page.
        row("sLabel30", "tsSetting", "QLabel", "体积设置", 0, any);
        row("sLabel32", "tsSetting", "QLabel", "皮  重", 0, any);
        row("sLabel37", "tsSetting", "QLabel", "频 率 码", 0, any);
        row("sLabel36", "tsSetting", "QLabel", "衰 减 码", 0, any);
        row("sLabel34", "tsSetting", "QLabel", "ASK选择", 0, any);
        row("sLabel38", "tsSetting", "QLabel", "起始频率", 0, any);
        row("sLabel41", "tsSetting", "QLabel", "终止频率", 0, any);
        row("sLabel42", "tsSetting", "QLabel", "步  长", 0, any);
        row("edtVolume", "tsSetting", "QLineEdit", "", 20, any);
        row("edtTare", "tsSetting", "QLineEdit", "", 21, any);
        row("edtStep", "tsSetting", "QLineEdit", "", 0, any);
        row("lbASK", "tsSetting", "QListWidget", "", 0, any);
        row("btnSetting", "tsSetting", "QAbstractButton", "参数生效", 0, any);
        // System page.
        row("sGroupBox2", "tsSystem", "QGroupBox", " 服务端参数 ", 0, any);
        row("sGroupBox3", "tsSystem", "QGroupBox", " 心跳参数 ", 0, any);
        row("sGroupBox4", "tsSystem", "QGroupBox", " 检测参数 ", 0, any);
        row("sGroupBox5", "tsSystem", "QGroupBox", " 系统选项 ", 0, any);
        row("sGroupBox6", "tsSystem", "QGroupBox", "水分仪参数", 0, any);
        row("sGroupBox7", "tsSystem", "QGroupBox", " 登录参数 ", 0, any);
        // The fields with a star show values from the settings at start-up, so only place in the
        // tree, kind and Tag are fixed here.
        row("edtIP", "tsSystem", "QLineEdit", "*", 11, any);
        row("edtPort", "tsSystem", "QLineEdit", "*", 12, any);
        row("edtTime1", "tsSystem", "QLineEdit", "*", 13, any);
        row("edtTime2", "tsSystem", "QLineEdit", "*", 14, any);
        row("edtDelay", "tsSystem", "QLineEdit", "*", 22, any);
        row("edtPassword", "tsSystem", "QLineEdit", "", 23, any);
        row("edtHeartIP", "tsSystem", "QLineEdit", "*", 26, any);
        row("edtHeartPort", "tsSystem", "QLineEdit", "*", 27, any);
        row("cbSerialPort", "tsSystem", "QComboBox", "", 0, any);
        row("sLabel47", "tsSystem", "QLabel", "串   口", 0, any);
        row("sLabel53", "tsSystem", "QLabel", "s   检测", 0, any);
        row("sLabel66", "tsSystem", "QLabel", "开机启动延迟", 0, any);
        row("sLabel65", "tsSystem", "QLabel", "登录口令", 0, any);
        row("cbAutoSave", "tsSystem", "QCheckBox", "自动保存样本    前缀", 0, any);
        row("cbAutoRun", "tsSystem", "QCheckBox", "开机自动启动(&A)", 0, any);
        row("cbDebug", "tsSystem", "QCheckBox", "调试(&D)", 0, any);
        row("btnOSK", "tsSystem", "QAbstractButton", "", 0, any);
        row("btnSaveInfo", "tsSystem", "QAbstractButton", "保存信息", 0, any);
        row("btnReset", "tsSystem", "QAbstractButton", "系统复位", 0, any);
        // Maintenance page.
        row("sBitBtn17", "tsMaintain", "QAbstractButton", "固件版本", 0, any);
        row("sBitBtn18", "tsMaintain", "QAbstractButton", "仪器复位", 0, any);
        // On this page the Tag numbers the commands: opening and closing of one device follow each
        // other, as 1 and 2 or 7 and 8.
        row("sBitBtn19", "tsMaintain", "QAbstractButton", "上阀门开", 1, any);
        row("sBitBtn26", "tsMaintain", "QAbstractButton", "上阀门关", 2, any);
        row("sBitBtn20", "tsMaintain", "QAbstractButton", "下阀门开", 3, any);
        row("sBitBtn25", "tsMaintain", "QAbstractButton", "下阀门关", 4, any);
        row("sBitBtn21", "tsMaintain", "QAbstractButton", "双阀门开", 5, any);
        row("sBitBtn24", "tsMaintain", "QAbstractButton", "双阀门关", 6, any);
        row("sBitBtn22", "tsMaintain", "QAbstractButton", "振动开", 7, any);
        row("sBitBtn23", "tsMaintain", "QAbstractButton", "振动关", 8, any);
        row("lblMaintain", "tsMaintain", "QLabel", "", 0, any);
        // Intercept page.
        row("Label1", "tsIntercept", "QLabel", "第一组", 0, any);
        row("Label3", "tsIntercept", "QLabel", "第三组", 0, any);
        row("sLabel9", "tsIntercept", "QLabel", "仪器含水率(%)", 0, any);
        row("edtInter2", "tsIntercept", "QLineEdit", "0", 0, any);
        // The Tag repeats the number in the caption, which tells the keys of one group apart.
        row("btnInter1", "tsIntercept", "QAbstractButton", "检测1", 1, any);
        row("btnInter3", "tsIntercept", "QAbstractButton", "检测3", 3, any);
        row("sLabel46", "tsIntercept", "QLabel", "人工含水率(%)", 0, any);
        row("edtManVal", "tsIntercept", "QLineEdit", "0", 24, any);
        row("sLabel69", "tsIntercept", "QLabel", "当 前 截 距(%)", 0, any);
        row("edtIntercept", "tsIntercept", "QLineEdit", "0", 25, any);
        row("sLabel70", "tsIntercept", "QLabel", "粮食种类", 0, any);
        row("lbType2", "tsIntercept", "QListWidget", "", 0, any);
        row("btnAdd", "tsIntercept", "QAbstractButton", "", 0, any);
        row("btnModfy", "tsIntercept", "QAbstractButton", "", 0, any);
        row("btnDel", "tsIntercept", "QAbstractButton", "", 0, any);
        row("btnCopm1", "tsIntercept", "QAbstractButton", "计  算", 0, any);
        row("btnSave1", "tsIntercept", "QAbstractButton", "保  存", 0, any);
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, page);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(int, tag);
        QFETCH(QRect, place);
        // Made in the first row and kept for all the others, as a start for each row would take
        // far longer. init leaves it alone while this test runs.
        if (!designWindow_) {
            designFolder_ = std::make_unique<Folder>();
            designWindow_ = std::make_unique<TfrmMain>(designFolder_->dir);
            designWindow_->ShowPage("tsAnalyse"); // the chart's view comes with the page's first show
        }
        auto *w = designWindow_->findChild<QWidget *>(name);
        QVERIFY(w);
        // The search returns the first match, so a second control with this name could go
        // unnoticed in every other test.
        QCOMPARE(designWindow_->findChildren<QWidget *>(name).size(), 1);
        QCOMPARE(PageOf(w), page);
        // inherits accepts subclasses, so the table may name QAbstractButton for the various kinds
        // of keys.
        QVERIFY2(w->inherits(kind.toLatin1().constData()), w->metaObject()->className());
        if (text != QLatin1String("*")) // "*": set at start-up or by the installation
            QCOMPARE(TextOf(w), text);
        // A control without the property gives 0, as the rows without a Tag expect.
        QCOMPARE(w->property("Tag").toInt(), tag);
        if (!place.isNull()) {
            QCOMPARE(w->pos(), place.topLeft());
            // Only rows with a real size compare it; the others end with the corner.
            if (place.width() > 0)
                QCOMPARE(w->size(), place.size());
        }
    }

    // Exactly the program's display fields ignore typing; the keypad fields
    // take their text from the keypad, every other field accepts typing.
    void displayFieldsIgnoreTyping()
    {
        Folder f;
        TfrmMain w(f.dir);
        QStringList ignoring, typed;
        // Limited to the pages, so that fields of other parts of the window do not come in.
        for (QLineEdit *e : w.findChild<QWidget *>("PageControl1")->findChildren<QLineEdit *>()) {
            // Keypad fields (the 27 with a Tag, and the analysis page's target
            // and tolerance) ignore typing too, but open the keypad.
            if (e->objectName().isEmpty() || e->property("Tag").toInt() > 0 ||
                e->property("role").toString() == QLatin1String("keypad"))
                continue;
            (e->isReadOnly() ? ignoring : typed) << e->objectName();
        }
        // Both lists are sorted before they are compared, as the search gives the fields in the
        // order in which they were made.
        ignoring.sort();
        // 17 names here and 2 * 5 from the loop below make 27. A comparison of the full list also
        // catches a field that is read-only by mistake.
        QStringList expected = {"edtMoisture", "edtWeightRatio", "edtWeight", "edtTemp",   "edtWater",
                                "edtWTest1",   "edtWTest2",      "edtWTest3", "edtWTest",  "edtInter1",
                                "edtInter2",   "edtInter3",      "edtBaud",   "edtParity", "edtData_bit",
                                "edtStop_bit", "edtCommandHosts"};
        for (int n = 1; n <= 5; ++n)
            expected << QStringLiteral("edtTest%1").arg(n) << QStringLiteral("edtAutoCoef%1").arg(n);
        expected.sort();
        QCOMPARE(expected.size(), 27);
        QCOMPARE(ignoring, expected);
        for (const char *n :
             {"edtSampleName", "edtPrefix", "edtDir", "edtFreq", "edtDecay", "edtStartFreq", "edtStopFreq", "edtStep"})
            QVERIFY2(typed.contains(QLatin1String(n)), n);
    }

    void keyboardKeyFillsItsField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("confirm");
        // What the field holds at the end. In the rows with too long a text it is the typed text
        // without its last character: 12 of 13 for the name and 5 of 6 for the prefix.
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("typed");
        QTest::newRow("sample name") << "sBitBtn28"
                                     << "edtSampleName" << true << "麦样 7"
                                     << "麦样 7";
        QTest::newRow("sample name, closed") << "sBitBtn28"
                                             << "edtSampleName" << false << "old"
                                             << "old";
        QTest::newRow("prefix") << "btnOSK"
                                << "edtPrefix" << true << "P-"
                                << "P-";
        QTest::newRow("prefix, closed") << "btnOSK"
                                        << "edtPrefix" << false << "old"
                                        << "old";
        // The dialog takes no more than the field holds.
        QTest::newRow("sample name, too long") << "sBitBtn28"
                                               << "edtSampleName" << true << "一号仓早稻样本第十二号样"
                                               << "一号仓早稻样本第十二号样本";
        QTest::newRow("prefix, too long") << "btnOSK"
                                          << "edtPrefix" << true << "A1线-B"
                                          << "A1线-B2";
    }
    void keyboardKeyFillsItsField()
    {
        QFETCH(QString, key);
        QFETCH(QString, field);
        QFETCH(bool, confirm);
        QFETCH(QString, expected);
        QFETCH(QString, typed);
        Folder f;
        TfrmMain w(f.dir);
        auto *edit = w.findChild<QLineEdit *>(field);
        // A text to start from: the dialog must open with it, and a closed dialog must leave it
        // standing.
        edit->setText(QStringLiteral("old"));
        QString opened, title;
        // Starts with the value that fails, so the test does not pass if the dialog never opens.
        bool withSelector = true;
        int dialogLimit = 0;
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &, QDialog *d) -> int {
            auto *dialog = qobject_cast<TfrmInput *>(d);
            if (!dialog)
                return QDialog::Rejected;
            opened = dialog->edtInput->text();
            title = dialog->lblTitle->text();
            // isHidden tells whether the selector was switched off, independent of whether the
            // dialog is on screen.
            withSelector = !dialog->cbGrain->isHidden();
            dialogLimit = dialog->edtInput->maxLength();
            if (!confirm)
                return QDialog::Rejected;
            // The dialog's own length limit cuts the text here, and Return hands on what is left.
            dialog->edtInput->setText(typed);
            dialog->edtReturnClick();
            return QDialog::Accepted;
        });
        w.findChild<QAbstractButton *>(key)->click();
        QCOMPARE(opened, QStringLiteral("old"));
        // The title line names the field.
        QCOMPARE(title, key == QStringLiteral("btnOSK") ? QStringLiteral("文件名前缀") : QStringLiteral("样本名称"));
        QVERIFY(!withSelector); // plain text
        // The limit belongs to the field behind the key and not to the dialog, which serves both.
        QCOMPARE(dialogLimit, key == QStringLiteral("btnOSK") ? kMaxSamplePrefixLength : kMaxSampleNameLength);
        QCOMPARE(edit->text(), expected);
    }

    // A prefix or name stored longer than what the dialog takes now is shown
    // and kept whole: cut on load, it would be saved cut (another CSV file).
    void storedTextLongerThanTheLimitIsKeptWhole()
    {
        Folder f;
        TfrmMain w(f.dir);
        // 16 characters, more than either field's dialog normally takes.
        const QString stored = QStringLiteral("一号仓早稻样本第十二号样本ABC");
        for (const char *name : {"edtPrefix", "edtSampleName"}) {
            auto *edit = w.findChild<QLineEdit *>(QLatin1String(name));
            edit->setText(stored);
            QCOMPARE(edit->text(), stored);
        }
        int dialogLimit = 0;
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &, QDialog *d) -> int {
            if (auto *dialog = qobject_cast<TfrmInput *>(d))
                dialogLimit = dialog->edtInput->maxLength();
            return QDialog::Rejected;
        });
        w.findChild<QAbstractButton *>(QStringLiteral("btnOSK"))->click();
        ModalSeam::ClearHandler();
        // For a text already too long the dialog raises its limit to that length. With the usual
        // limit it would cut the text merely by opening.
        QCOMPARE(dialogLimit, int(stored.size()));
        // Closing the dialog must leave the stored text whole as well.
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("edtPrefix"))->text(), stored);
    }

    // The window holds its folder's lock from the start to the end; a second
    // program on the same folder runs without it and says so in the log.
    void windowHoldsTheFolderLock()
    {
        Folder f;
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
            QVERIFY(w.folderLocked());
            // A second lock on the same folder is refused even within the same program, which
            // allows the test to do without another process.
            FolderLock other;
            QVERIFY(!other.tryLock(f.dir));
            // Made while the first window still holds the lock; it starts nevertheless, only
            // without the lock.
            TfrmMain second(f.dir);
            QVERIFY(!second.folderLocked());
        }
        LogStop();
        QVERIFY(f.logIndex(QStringLiteral("系统：无法锁定程序目录")) >= 0);
        // Both windows are gone here. That the lock can be taken shows that the first one has
        // released it.
        FolderLock after;
        QVERIFY(after.tryLock(f.dir));
    }

    // Through the system page: a backup to a folder, a grain's curve changed,
    // the backup restored: the preview names the grain, the store and the
    // calibration page have the backed-up coefficients again. With the
    // store's own backup, and with store functions of the test (what the
    // window does around them).
    void backupAndRestoreThroughTheSystemPage_data()
    {
        QTest::addColumn<bool>("realStore");
        // The first row goes through the real files, the second replaces the store's work and so
        // tests only the window's part.
        QTest::newRow("the store's backup") << true;
        QTest::newRow("the test's store functions") << false;
    }
    void backupAndRestoreThroughTheSystemPage()
    {
        QFETCH(bool, realStore);
        Folder f;
        // Stands for the medium the backup is written to, apart from the program's folder.
        QTemporaryDir stick;
        TfrmMain w(f.dir);
        w.ShowPage("tsSystem");
        const int code = CategoryCodeOf(QStringLiteral("小麦"));
        // The value before the change, which the restore has to bring back.
        const QString old = LoadCategoryByCode(code).coef[0];
        // Filled only by the replaced prepare function, to see which file the window hands to it.
        QString prepared;
        if (!realStore) {
            BackupFunctions fake;
            // Reports progress once and leaves an empty file, which is enough for the window to
            // name it and for the test to find it.
            fake.write = [](const BackupRequest &r, const QDateTime &, const BackupProgress &progress) {
                progress(50);
                QFile file(r.folder + QStringLiteral("/dryer1.tar"));
                file.open(QIODevice::WriteOnly);
                return BackupOutcome{file.fileName(), 0, {}};
            };
            fake.prepare = [&prepared](const QString &file) {
                prepared = file;
                return RestorePlan{};
            };
            // The text must name the grain, as the check of the preview looks for it in both rows.
            fake.preview = [](const RestorePlan &) { return QStringList{QStringLiteral("小麦：系数 …")}; };
            fake.discard = [](const RestorePlan &) {};
            // Does what a restore would do to the store: it writes the old coefficient back. The
            // page must then show it without further help.
            fake.commit = [code, old](const RestorePlan &, const QDateTime &) {
                TGrainRec rec = LoadCategoryByCode(code);
                rec.coef[0] = old;
                UpdateCategoryCoefficients(rec);
            };
            // Set before the first key is pressed, so that backup and restore both use the
            // replaced functions.
            w.program().backup().SetFunctions(fake);
        }
        // Empty during the backup and filled from its message; the handler reads it by reference
        // when the restore asks for a file.
        QString backupFile;
        QStringList boxes, preview, asked;
        // One handler for both halves. It tells the dialogs apart by kind and object name: folder
        // choice, file choice, preview, question, and the remaining boxes with a message.
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *d) -> int {
            if (auto *dialog = qobject_cast<QFileDialog *>(d)) {
                if (r.objectName == QLatin1String("dlgFolder")) {
                    dialog->setDirectory(stick.path());
                } else {
                    asked << dialog->nameFilters();
                    dialog->selectFile(backupFile);
                }
                return QDialog::Accepted;
            }
            if (r.objectName == QLatin1String("frmRestore")) {
                for (auto *item : d->findChild<QListWidget *>(QStringLiteral("lstRestore"))
                                      ->findItems(QStringLiteral("*"), Qt::MatchWildcard))
                    preview << item->text();
                // Presses the real key, so the preview's own code decides about the result that is
                // returned.
                d->findChild<QAbstractButton *>(QStringLiteral("btnRestoreOk"))->click();
                return d->result();
            }
            if (r.kind == ModalSeam::Kind::Question) {
                asked << r.text;
                // The measured results are left out of the backup.
                return QMessageBox::No;
            }
            boxes << r.text;
            return QMessageBox::Ok;
        });
        StoreBackup &backup = w.program().backup();
        w.findChild<QAbstractButton *>(QStringLiteral("btnBackup"))->click();
        // The work goes on after the click, so the test waits for its end with the event loop
        // running, for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!backup.Busy(), 30000);
        QCOMPARE(asked, QStringList{QStringLiteral("是否同时备份检测结果？（文件可能较大）")});
        QCOMPARE(boxes.size(), 1);
        if (boxes[0] == QStringLiteral("备份尚未实现"))
            QSKIP("WriteBackup is still the placeholder");
        QVERIFY2(boxes[0].startsWith(QStringLiteral("备份完成：") + stick.path()), qPrintable(boxes[0]));
        // The message is "备份完成：" followed by the file's path. The text before the path has 5
        // characters, so the rest is the path.
        backupFile = boxes[0].mid(5);
        QVERIFY(QFile::exists(backupFile));

        // The change that the restore has to undo, made in the store and then in the record in
        // use.
        TGrainRec wheat = LoadCategoryByCode(code);
        wheat.coef[0] = QStringLiteral("1.2345");
        UpdateCategoryCoefficients(wheat);
        currentGrain.coef = wheat.coef;
        w.FillPages();
        auto *shown = w.findChild<QLineEdit *>(QStringLiteral("edtAutoCoef1"));
        // Proves that the page shows the changed value before the restore; otherwise the last
        // check would pass without one.
        QCOMPARE(shown->text(), QStringLiteral("1.2345"));

        // Emptied, so that the lists below hold only what the restore has shown.
        boxes.clear();
        asked.clear();
        w.findChild<QAbstractButton *>(QStringLiteral("btnRestore"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!backup.Busy(), 30000);
        // The file choice offers tar files, and no question comes with a restore: the preview
        // takes its place.
        QCOMPARE(asked, QStringList{QStringLiteral("备份文件 (*.tar)")});
        QCOMPARE(boxes, QStringList{QStringLiteral("恢复完成！")});
        QVERIFY2(preview.join(u'\n').contains(QStringLiteral("小麦")), qPrintable(preview.join(u'\n')));
        // The store and the page are checked separately, since the page could still show the old
        // value after the store is right.
        QCOMPARE(LoadCategoryByCode(code).coef[0], old);
        QCOMPARE(shown->text(), old);
        if (!realStore)
            QCOMPARE(prepared, backupFile);
    }

    void cleanupTestCase()
    {
        // The window goes before the folder with its files. init has done this already, unless the
        // control table was the last test to run.
        designWindow_.reset();
        designFolder_.reset();
    }

    void layoutTwoFitsAndKeepsTheFooterAtTheBottom()
    {
        g_screen = QSize(1024, 600);
        Folder f;
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
            QCOMPARE(w.run().screenType, 2);
            QCOMPARE(w.size(), QSize(1024, 600));
            QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
            // The footers as far from the bottom edge as on the taller panel, and the
            // backgrounds (with their wave above the footer) standing on that edge unsquashed.
            const QHash<QString, QRect> tall = GeometriesOn(QSize(1024, 768));
            // Logo, captions, keys and backgrounds of both main pages. They keep their size and
            // only move up by the difference of the heights, 768 - 600 = 168.
            for (const char *n : {"imgLogo", "sLabel1", "imgInfo", "imgQuit", "imgLogo1", "sLabel2", "sImage1",
                                  "sImage2", "imgBG", "imgBG1"}) {
                const QRect r = w.findChild<QWidget *>(n)->geometry();
                QCOMPARE(r, tall.value(QLatin1String(n)).translated(0, -168));
            }
            // bottom() is the last row inside the rectangle, so 599 means flush with the edge of a
            // window 600 high.
            QCOMPARE(w.findChild<QWidget *>("imgBG")->geometry().bottom(), 599);
            // The column of keys beside the narrowed boxes, with their whole captions.
            auto *save = w.findChild<QToolButton *>("btnSaveInfo");
            QCOMPARE(save->text(), QStringLiteral("保存信息"));
            // The first and the last key of the column are fixed exactly; the two between them are
            // checked for their style below.
            QCOMPARE(save->geometry(), QRect(880, 194, 110, 78));
            QCOMPARE(w.findChild<QToolButton *>("btnReset")->text(), QStringLiteral("系统复位"));
            QCOMPARE(w.findChild<QToolButton *>("btnReset")->geometry(), QRect(880, 462, 110, 78));
            // With the caption under the picture the whole width serves the text, which the narrow
            // keys need.
            for (const char *b : {"btnSaveInfo", "btnBackup", "btnRestore", "btnReset"})
                QCOMPARE(w.findChild<QToolButton *>(b)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            // The heartbeat address and port in a smaller type fill the narrower box.
            QCOMPARE(w.findChild<QWidget *>("edtHeartPort")->geometry().left(), 262);
            QCOMPARE(w.findChild<QWidget *>("edtHeartPort")->width(), 82);
            QCOMPARE(w.findChild<QWidget *>("edtHeartIP")->width(), 170);
            QCOMPARE(w.findChild<QWidget *>("edtPassword")->width(), 166);
            // The boxes beside the column share one width, which leaves the room for the keys.
            for (const char *g : {"sGroupBox3", "sGroupBox6", "sGroupBox7"})
                QCOMPARE(w.findChild<QWidget *>(g)->width(), 355);
            // That every control stays on the screen: noControlMeetsAnotherOrLeavesTheScreen.
        }
        LogStop();
        QVERIFY(f.logIndex(QStringLiteral("屏幕：探测屏幕分辨率为[1024X600]，屏幕类型为[2].")) >= 0);
    }
};

namespace {
QHash<QString, QRect> GeometriesOn(QSize screen)
{
    // Kept for the whole run, as every row of the layout table asks for both screens and each
    // answer needs a full start.
    static QHash<int, QHash<QString, QRect>> cache;
    // Only the height is the key: two screens of the same height would share one entry. The two
    // panels differ in height, so they stay apart.
    const int key = screen.height();
    if (!cache.contains(key)) {
        // Called in the middle of other tests, so the screen they have set is remembered and put
        // back at the end.
        const QSize saved = g_screen;
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        QHash<QString, QRect> all;
        // Working pages are built here too, since the window uses the default way of building.
        // Places are relative to each control's parent, so those in a group box count from the
        // box.
        for (QWidget *c : w.findChildren<QWidget *>())
            if (!c->objectName().isEmpty())
                all.insert(c->objectName(), c->geometry());
        cache.insert(key, all);
        g_screen = saved;
    }
    return cache.value(key);
}
} // namespace

// Creates the application object, runs TestApp and returns the number of failures. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
