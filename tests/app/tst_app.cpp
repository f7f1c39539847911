// The main window on the offscreen platform: start-up and shutdown in a temp
// program folder with the fake instrument library, navigation, the password
// gate, the status labels, the heartbeat and the 1024 x 600 layout.
#include "FakeActuator.h"
#include "ActuatorLib.h"
#include "Global.h"
#include "Heartbeat.h"
#include "Keypad.h"
#include "KeyValueStore.h"
#include "ModalSeam.h"
#include "ScreenLayout.h"
#include "Settings.h"
#include "TextForms.h"
#include "TouchInput.h"
#include "log4me.h"
#include "uMain.h"

#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QLCDNumber>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QPushButton>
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

struct Folder {
    QTemporaryDir tmp;
    QString dir;
    // fresh: no databases; otherwise those of a first start, copied (saves
    // the first start's password hashing in every test).
    explicit Folder(bool withLibrary = true, bool fresh = false)
    {
        dir = tmp.path() + QLatin1Char('/');
        QDir().mkpath(dir + QStringLiteral("config"));
        QDir().mkpath(dir + QStringLiteral("log"));
        QFile ini(dir + QStringLiteral("config/log4me.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[log4me]\r\npath=log\r\nlevel=info\r\n");
        ini.close();
        if (withLibrary) {
            QDir().mkpath(dir + QStringLiteral("core"));
            QFile::copy(QStringLiteral(FAKE_PATH), libraryPath());
        }
        if (!fresh && !g_template.isEmpty()) {
            QDir().mkpath(dir + QStringLiteral("data"));
            for (const char *db : {"config/config.db", "config/conn.db", "config/grain.db", "config/weight.db",
                                   "config/manager.db", "data/data.db"})
                QFile::copy(g_template + QLatin1String(db), dir + QLatin1String(db));
        }
    }
    QString libraryPath() const { return dir + QStringLiteral("core/libActuator.so"); }
    QStringList logLines() const
    {
        QStringList lines;
        for (const QFileInfo &f : QDir(dir + QStringLiteral("log")).entryInfoList({QStringLiteral("2*.log")})) {
            QFile file(f.filePath());
            file.open(QIODevice::ReadOnly);
            lines += FromGbk(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines;
    }
    // Position of the first line containing text, -1 when none.
    int logIndex(const QString &text) const
    {
        const QStringList lines = logLines();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return -1;
    }
};

// What the modal seam saw.
struct Modals {
    QStringList titles;
    QList<QPoint> keypadAt;
};

// Answers every keypad with typed (digits and '.') and Return, or closes it
// with its close key when typed is empty; records every modal.
void AnswerKeypad(Modals *seen, std::optional<QString> typed)
{
    ModalSeam::SetHandler([seen, typed](const ModalSeam::ModalRecord &r, QDialog *d) -> int {
        seen->titles << r.title;
        auto *calc = qobject_cast<TfrmCalc *>(d);
        if (!calc)
            return QMessageBox::Ok;
        seen->keypadAt << calc->pos();
        if (!typed) {
            calc->edtCloseClick();
            return QDialog::Rejected;
        }
        for (QChar c : *typed) {
            const QString key = c == QLatin1Char('.') ? QStringLiteral("edtDoc") : QStringLiteral("edt") + c;
            calc->findChild<QPushButton *>(key)->click();
        }
        calc->edtReturnClick();
        return QDialog::Accepted;
    });
}

QSize g_screen(1024, 768);

// The stored form of a password, hashed once per run.
void UsePassword(const QString &plain)
{
    static QHash<QString, QString> stored;
    if (!stored.contains(plain))
        stored.insert(plain, PasswordStoredForm(plain));
    ConfigRec.Password = stored.value(plain);
}

// Geometry of every named control on a window of the given screen, built once.
QHash<QString, QRect> GeometriesOn(QSize screen);
} // namespace

class TestApp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        static QTemporaryDir templateDir;
        TfrmMain::SetScreenSizeSource([] { return g_screen; });
        { TfrmMain w(templateDir.path() + QLatin1Char('/')); }
        g_template = templateDir.path() + QLatin1Char('/');
    }

    void init()
    {
        g_screen = QSize(1024, 768);
        TfrmMain::SetScreenSizeSource([] { return g_screen; });
        ResetSettingsRecords();
    }
    void cleanup()
    {
        ModalSeam::ClearHandler();
        instrumentHandle = 0;
    }

    void startupOnFreshFolder()
    {
        Folder f(true, true);
        Modals seen;
        AnswerKeypad(&seen, std::nullopt);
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
            QCOMPARE(screenType, 1);
            QCOMPARE(w.size(), QSize(1024, 768));
            QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
            QCOMPARE(w.windowTitle(), QStringLiteral("Humitro"));
            QCOMPARE(w.findChild<QLineEdit *>("edtDelay")->text(), QStringLiteral("10"));
            QVERIFY(w.findChild<QLineEdit *>("edtPassword")->text().isEmpty());

            FakeActuator fake(f.libraryPath());
            QVERIFY(fake.attach());
            ConfigRec.Delay = 0;
            w.CreateDataModule();
            w.show();
            QCOMPARE(w.currentPage()->objectName(), QStringLiteral("tsAuto"));
            QCOMPARE(w.findChild<QLineEdit *>("edtVolume")->text(), QStringLiteral("0.52"));
            QCOMPARE(w.findChild<QLineEdit *>("edtTare")->text(), QStringLiteral("1040"));
            QCOMPARE(w.findChild<QLabel *>("sLabel15")->text(), QStringLiteral("粮食种类 - [小麦]"));
            QVERIFY(w.findChild<QLineEdit *>("edtMoisture")->text().isEmpty());
            QVERIFY(w.findChild<QLabel *>("lblAutoRet_error")->text().isEmpty());
            QVERIFY(fake.calls().startsWith(QStringLiteral("CreateWrDevice(COM8,115200,N,8,1);ConnectDevice(7);")));
            QTRY_VERIFY(fake.calls().contains(QStringLiteral("StartTcpSlaveEx(7,1502,60,10)")));
            w.close();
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
        int last = -1;
        for (const QString &line : order) {
            const int at = f.logIndex(line);
            QVERIFY2(at > last, qPrintable(line + QStringLiteral("\n") + f.logLines().join(QLatin1Char('\n'))));
            last = at;
        }
        QCOMPARE(last, f.logLines().size() - 1); // the stop line is the last
        QCOMPARE(f.logIndex(QStringLiteral("log4me: 日志系统启动.")), 0);
    }

    void startupOnExistingFolder()
    {
        Folder f(true, true);
        LogStart(f.dir);
        { TfrmMain first(f.dir); }
        LogStop();
        const int firstRunLines = f.logLines().size();
        UpdateSetting(QStringLiteral("config"), QStringLiteral("Delay"), QStringLiteral("0"));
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
        QVERIFY(!secondRun.join(QLatin1Char('\n')).contains(QStringLiteral("初始化创建")));
        QVERIFY(secondRun.join(QLatin1Char('\n')).contains(QStringLiteral("屏幕：探测屏幕分辨率")));
    }

    void errorInPhaseOneIsShownAndSkipsTheRest()
    {
        Folder f(true, true);
        // A folder where the settings database should be: it cannot be opened.
        QDir().mkpath(f.dir + QStringLiteral("config/config.db"));
        Modals seen;
        AnswerKeypad(&seen, std::nullopt);
        LogStart(f.dir);
        { TfrmMain w(f.dir); }
        LogStop();
        QVERIFY(seen.titles.contains(QStringLiteral("错误对话框")));
        QCOMPARE(f.logIndex(QStringLiteral("屏幕：")), -1); // the steps after the error did not run
    }

    void withoutLibraryTheProgramStillStarts()
    {
        Folder f(false);
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
            ConfigRec.Delay = 0;
            w.show();
            QCOMPARE(w.findChild<QLabel *>("lblAutoRet_error")->text(), QStringLiteral("水分仪连接失败！"));
        }
        LogStop();
        QVERIFY(f.logIndex(QStringLiteral("[error]错误：仪器库载入失败")) >= 0);
        QVERIFY(f.logIndex(QStringLiteral("[error]错误：水分仪连接失败, 返回值=[-1].")) >= 0);
    }

    void navigation_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("prompts");
        QTest::newRow("自动 on manual") << "tsManual" << "sBitBtn1" << "tsAuto" << 0;
        QTest::newRow("自动 on auto") << "tsAuto" << "btnAuto" << "tsAuto" << 0;
        QTest::newRow("手动 on auto") << "tsAuto" << "btnManual" << "tsManual" << 1;
        QTest::newRow("手动 on manual asks again") << "tsManual" << "sBitBtn2" << "tsManual" << 1;
        QTest::newRow("info on auto") << "tsAuto" << "imgInfo" << "tsSystem" << 1;
        QTest::newRow("info on manual") << "tsManual" << "sImage1" << "tsSystem" << 1;
        QTest::newRow("检测") << "tsManual" << "btnTest" << "tsTest" << 0;
        QTest::newRow("分析") << "tsManual" << "sBitBtn4" << "tsAnalyse" << 0;
        QTest::newRow("校准") << "tsManual" << "sBitBtn5" << "tsStandard" << 0;
        QTest::newRow("设置") << "tsManual" << "sBitBtn6" << "tsSetting" << 0;
        QTest::newRow("back from test") << "tsTest" << "btnReturn" << "tsManual" << 0;
        QTest::newRow("back from analyse") << "tsAnalyse" << "sBitBtn7" << "tsManual" << 0;
        QTest::newRow("back from calibration") << "tsStandard" << "sBitBtn8" << "tsManual" << 0;
        QTest::newRow("back from parameters") << "tsSetting" << "sBitBtn9" << "tsManual" << 0;
        QTest::newRow("back from system") << "tsSystem" << "sBitBtn3" << "tsManual" << 0;
        QTest::newRow("back from maintenance") << "tsMaintain" << "sBitBtn16" << "tsManual" << 0;
        QTest::newRow("test to maintenance") << "tsTest" << "sBitBtn15" << "tsMaintain" << 0;
        QTest::newRow("calibration to weight") << "tsStandard" << "sBitBtn13" << "tsWeight" << 0;
        QTest::newRow("calibration to intercept") << "tsStandard" << "sBitBtn27" << "tsIntercept" << 0;
        QTest::newRow("back from weight") << "tsWeight" << "sBitBtn10" << "tsStandard" << 0;
        QTest::newRow("back from intercept") << "tsIntercept" << "sBitBtn29" << "tsStandard" << 0;
    }
    void navigation()
    {
        QFETCH(QString, from);
        QFETCH(QString, key);
        QFETCH(QString, to);
        QFETCH(int, prompts);
        Folder f;
        Modals seen;
        AnswerKeypad(&seen, QStringLiteral("2468"));
        TfrmMain w(f.dir);
        UsePassword(QStringLiteral("2468"));
        ConfigRec.Delay = 0;
        w.show();
        w.ShowPage(from.toLatin1().constData());
        w.findChild<QAbstractButton *>(key)->click();
        QCOMPARE(w.currentPage()->objectName(), to);
        QCOMPARE(seen.keypadAt.size(), prompts);
        if (to == QLatin1String("tsManual") && key != QLatin1String("sBitBtn2")) {
            // Entering the menu from a working page refills the test page's list only on the way
            // back from the system and maintenance pages; either way nothing is selected.
            QCOMPARE(w.findChild<QListWidget *>("lbType")->currentRow(), -1);
        }
        if (key == QLatin1String("sBitBtn3") || key == QLatin1String("sBitBtn16"))
            QCOMPARE(w.findChild<QListWidget *>("lbType")->count(), 4);
        if (to == QLatin1String("tsIntercept"))
            QCOMPARE(w.findChild<QListWidget *>("lbType2")->count(), 4);
        if (key == QLatin1String("sBitBtn10"))
            QCOMPARE(w.findChild<QLabel *>("sLabel3")->text(), QStringLiteral("粮食种类"));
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
        QTest::newRow("prefix only") << "2468" << true << "246" << 1 << "tsAuto";
        QTest::newRow("closed keypad") << "2468" << false << "" << 1 << "tsAuto";
        QTest::newRow("closed keypad, empty password") << "" << false << "" << 1 << "tsManual";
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
        AnswerKeypad(&seen, confirm ? std::optional<QString>(typed) : std::nullopt);
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
            UsePassword(stored);
            ConfigRec.Delay = 0;
            w.show();
            const int linesBefore = f.logLines().size();
            w.findChild<QAbstractButton *>("btnManual")->click();
            QCOMPARE(w.currentPage()->objectName(), page);
            QCOMPARE(seen.keypadAt.size(), 1);
            QCOMPARE(seen.keypadAt.first(), w.pos() + QPoint(300, type == 2 ? 150 : 250));
            if (page == QLatin1String("tsAuto"))
                QCOMPARE(f.logLines().size(), linesBefore); // a refusal logs nothing
            QCOMPARE(seen.titles.size(), 1); // and shows no message
        }
        LogStop();
    }

    void statusLabels()
    {
        Folder f;
        TfrmMain w(f.dir);
        const char *names[] = {"sLabel74", "sLabel76", "sLabel73", "sLabel75", "sLabel72", "sLabel77"};
        for (const char *n : names)
            QCOMPARE(w.findChild<QLabel *>(n)->text(), QStringLiteral("设备状态-[正常]"));
        auto colour = [&w](const char *n) {
            QLabel *l = w.findChild<QLabel *>(n);
            l->ensurePolished();
            return l->palette().color(QPalette::WindowText);
        };
        QCOMPARE(w.FaultStatusText(16), QStringLiteral("没有粮食在漏斗中"));
        for (const char *n : names) {
            QCOMPARE(w.findChild<QLabel *>(n)->text(), QStringLiteral("设备状态-[没有粮食在漏斗中]"));
            QCOMPARE(colour(n), QColor(255, 0, 0));
        }
        w.FaultStatusText(0);
        for (const char *n : names)
            QCOMPARE(colour(n), QColor(0, 255, 0));
        QCOMPARE(w.FaultReasonText(0), QStringLiteral("未知故障"));
        QCOMPARE(w.findChild<QLabel *>("sLabel74")->text(), QStringLiteral("设备状态-[未知故障]"));
        QCOMPARE(colour("sLabel74"), QColor(255, 0, 0));
        QCOMPARE(w.findChild<QLabel *>("sLabel76")->text(), QStringLiteral("设备状态-[正常]"));
        QCOMPARE(colour("sLabel76"), QColor(0, 255, 0));
    }

    void heartbeatAndClock()
    {
        Folder f;
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
        TfrmMain w(f.dir);
        PlcRec.HeartIp = QStringLiteral("127.0.0.1");
        PlcRec.HeartPort = listener.localPort();
        ConfigRec.Delay = 0;
        w.CreateDataModule();
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingDatagrams(), 3000);
        QCOMPARE(listener.receiveDatagram().data(), QByteArray("4"));
        // Still beating in manual mode.
        Modals seen;
        AnswerKeypad(&seen, QStringLiteral("1"));
        UsePassword(QStringLiteral("1"));
        w.findChild<QAbstractButton *>("btnManual")->click();
        QCOMPARE(w.currentPage()->objectName(), QStringLiteral("tsManual"));
        while (listener.hasPendingDatagrams())
            listener.receiveDatagram();
        QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingDatagrams(), 3000);
        QCOMPARE(listener.receiveDatagram().data(), QByteArray("4"));
        QVERIFY(!w.findChild<QLabel *>("lblAutoRet_error")->text().startsWith(QStringLiteral("UDP")));

        emit w.dataModule()->clockTick(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        for (const char *y : {"ssYear", "ssYear1"})
            QCOMPARE(w.findChild<QLCDNumber *>(y)->intValue(), 2024);
        for (const char *m : {"ssMonth", "ssMonth1"})
            QCOMPARE(w.findChild<QLCDNumber *>(m)->intValue(), 3);
        for (const char *d : {"ssDay", "ssDay1"})
            QCOMPARE(w.findChild<QLCDNumber *>(d)->intValue(), 5);
    }

    void heartbeatFailureOverwritesTheFailureLine()
    {
        Folder f;
        TfrmMain w(f.dir);
        PlcRec.HeartIp = QStringLiteral("::1"); // an IPv6 endpoint the IPv4 client cannot reach
        PlcRec.HeartPort = 9;
        ConfigRec.Delay = 0;
        w.CreateDataModule();
        w.show();
        QCOMPARE(w.findChild<QLabel *>("lblAutoRet_error")->text(), QString()); // connected
        QTRY_VERIFY_WITH_TIMEOUT(w.findChild<QLabel *>("lblAutoRet_error")->text().startsWith(
                                     QStringLiteral("UDP 心跳发送失败: ")),
                                 3000);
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
        QCOMPARE(seen.keypadAt.first(), w.pos() + QPoint(mois->x() + mois->width() + 5, mois->y() - 100));
        QCOMPARE(mois->text(), QStringLiteral("12.5"));
        // A display field opens nothing.
        QTest::mouseClick(w.findChild<QLineEdit *>("edtTest1"), Qt::LeftButton);
        QCOMPARE(seen.keypadAt.size(), 1);
        // Every one of the 27 Tags is on a field.
        QSet<int> tags;
        for (QLineEdit *e : w.findChildren<QLineEdit *>())
            if (e->property("Tag").toInt() > 0)
                tags.insert(e->property("Tag").toInt());
        QCOMPARE(tags.size(), 27);
    }

    void analysisChart()
    {
        Folder f;
        TfrmMain w(f.dir);
        auto *view = w.findChild<QChartView *>("iPlot1");
        QVERIFY(view);
        QChart *chart = view->chart();
        QCOMPARE(chart->title(), QStringLiteral("粮食水分仪 - 含水率趋势图"));
        QStringList names;
        for (QAbstractSeries *s : chart->series()) {
            names << s->name();
            QCOMPARE(static_cast<QLineSeries *>(s)->count(), 0);
        }
        QCOMPARE(names, QStringList({QStringLiteral("含 水 率（%）"), QStringLiteral("预测含水率（%）"),
                                     QStringLiteral("目标含水率（%）")}));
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
        QTest::addColumn<QRect>("delta"); // x, y, width, height change of type 2 against type 1
        QTest::newRow("lblAutoInfo") << "lblAutoInfo" << QRect(0, -100, 0, 0);
        QTest::newRow("lblAutoRet_error") << "lblAutoRet_error" << QRect(0, -120, 0, 0);
        QTest::newRow("sBitBtn74 stays") << "sLabel74" << QRect(0, 0, 0, 0);
        QTest::newRow("lbType") << "lbType" << QRect(0, -70, 30, -36);
        QTest::newRow("btnManTest") << "btnManTest" << QRect(0, -130, 0, -10);
        QTest::newRow("edtMois3") << "edtMois3" << QRect(0, -100, 0, 0);
        QTest::newRow("lbType1") << "lbType1" << QRect(0, -40, 10, -40);
        QTest::newRow("btnSwitchCoef") << "btnSwitchCoef" << QRect(0, -95, 0, -10);
        QTest::newRow("edtWeight2") << "edtWeight2" << QRect(0, -50, 0, 0);
        QTest::newRow("sBitBtn12") << "sBitBtn12" << QRect(0, -130, 0, -10);
        QTest::newRow("iPlot1") << "iPlot1" << QRect(0, 0, 0, -180);
        QTest::newRow("lbASK") << "lbASK" << QRect(0, -80, 0, 0);
        QTest::newRow("edtDelay in its box") << "edtDelay" << QRect(0, -10, 0, 0);
        QTest::newRow("sBitBtn23") << "sBitBtn23" << QRect(0, -80, 0, 0);
        QTest::newRow("lbType2") << "lbType2" << QRect(0, -20, 0, -70);
        QTest::newRow("btnSave1") << "btnSave1" << QRect(0, -130, 0, -10);
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, delta);
        QVERIFY(GeometriesOn(QSize(1024, 768)).contains(name));
        const QRect one = GeometriesOn(QSize(1024, 768)).value(name);
        const QRect two = GeometriesOn(QSize(1024, 600)).value(name);
        QCOMPARE(two.x() - one.x(), delta.x());
        QCOMPARE(two.y() - one.y(), delta.y());
        QCOMPARE(two.width() - one.width(), delta.width());
        QCOMPARE(two.height() - one.height(), delta.height());
    }

    void layoutTwoFitsAndRewordsTheSystemKeys()
    {
        g_screen = QSize(1024, 600);
        Folder f;
        LogStart(f.dir);
        {
            TfrmMain w(f.dir);
            QCOMPARE(screenType, 2);
            QCOMPARE(w.size(), QSize(1024, 600));
            QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
            for (const char *n : {"imgLogo", "sLabel1", "imgInfo", "imgQuit", "imgLogo1", "sLabel2", "sImage1", "sImage2"})
                QCOMPARE(w.findChild<QWidget *>(n)->y(), 470);
            auto *save = w.findChild<QToolButton *>("btnSaveInfo");
            QCOMPARE(save->text(), QStringLiteral("保 存"));
            QCOMPARE(save->geometry(), QRect(880, 230, 110, 90));
            QCOMPARE(w.findChild<QToolButton *>("btnReset")->text(), QStringLiteral("复 位"));
            QCOMPARE(w.findChild<QWidget *>("edtHeartPort")->geometry().left(), 250);
            // Every control of every page lies inside the 600-pixel window.
            for (QWidget *page : w.findChild<QWidget *>("PageControl1")->findChildren<QWidget *>(
                     QRegularExpression(QStringLiteral("^ts")), Qt::FindDirectChildrenOnly)) {
                for (QWidget *c : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                    if (c->isHidden() || c->objectName().endsWith(QLatin1String("_BG")) ||
                        c->objectName().startsWith(QLatin1String("imgBG")))
                        continue;
                    QVERIFY2(c->geometry().bottom() < 600,
                             qPrintable(page->objectName() + QLatin1Char('/') + c->objectName()));
                }
            }
        }
        LogStop();
        QVERIFY(f.logIndex(QStringLiteral("屏幕：探测屏幕分辨率为[1024X600]，屏幕类型为[2].")) >= 0);
    }
};

namespace {
QHash<QString, QRect> GeometriesOn(QSize screen)
{
    static QHash<int, QHash<QString, QRect>> cache;
    const int key = screen.height();
    if (!cache.contains(key)) {
        const QSize saved = g_screen;
        g_screen = screen;
        Folder f;
        TfrmMain w(f.dir);
        QHash<QString, QRect> all;
        for (QWidget *c : w.findChildren<QWidget *>())
            if (!c->objectName().isEmpty())
                all.insert(c->objectName(), c->geometry());
        cache.insert(key, all);
        g_screen = saved;
    }
    return cache.value(key);
}
} // namespace

QTEST_MAIN(TestApp)
#include "tst_app.moc"
