// The manual workflows through the real window, the real instrument library
// and the simulator: what the operator sees must agree with what reached the
// instrument, the sample database, the CSV file and the grain catalogue.
#include "DeviceStatus.h"
#include "FreePort.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "Keypad.h"
#include "ManualModeWindow.h"
#include "ModalSeam.h"
#include "Operations.h"
#include "PlcClient.h"
#include "Program.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "TextForms.h"
#include "WindowHelpers.h"
#include "log4me.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

// Failures print the text, not its UTF-16 units.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Rows of a query on a database file opened read-only, every column as text.
std::vector<QStringList> Query(const QString &file, const char *sql)
{
    std::vector<QStringList> rows;
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
            rows.push_back(row);
        }
    } else {
        ADD_FAILURE() << "cannot query " << file.toStdString() << ": " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return rows;
}

class ManualWorkflows : public ManualModeWindow {
protected:
    void SetUp() override
    {
        StartInManualMode({"--scale", "0.01", "--raw", "1234"}, [this] {
            Time2 = 1;
            sampleDir = root + QStringLiteral("samples/");
            QDir().mkpath(sampleDir);
            SampleRec.SampleDir = sampleDir;
            SampleRec.SamplePrefix = QStringLiteral("m");
        });
    }

    QString Text(const QString &name) const
    {
        if (auto *l = w->findChild<QLabel *>(name))
            return l->text();
        auto *e = Ctl<QLineEdit>(name);
        return e ? e->text() : QString();
    }

    bool Busy(OpKind kind) const { return w->program().operations().Busy(kind); }
    // Runs one kind's worker to its end: its busy mark must be set at the start
    // and cleared at the end.
    void RunToEnd(OpKind kind, const std::function<void()> &start)
    {
        start();
        ASSERT_TRUE(Busy(kind));
        ASSERT_TRUE(WaitFor([&] { return !Busy(kind); }, 20000));
    }
    void ManTest()
    {
        RunToEnd(OpKind::ManTest, [&] { ASSERT_TRUE(Press(w.get(), "btnManTest")); });
    }

    bool AllStatusLabelsShow(const QString &text) const
    {
        for (const char *name : kStatusLabelNames)
            if (Text(QLatin1String(name)) != text)
                return false;
        return true;
    }

    // mod, is_auto, cod, nam, info, mois of every sample row, oldest first.
    std::vector<QStringList> Samples() const
    {
        return Query(root + QStringLiteral("data/data.db"),
                     "SELECT mod, is_auto, cod, nam, info, mois FROM data ORDER BY id;");
    }

    QString sampleDir;
};

TEST_F(ManualWorkflows, TestWithAutoSaveStoresTheRowAndTheCsvLine)
{
    w->btnTestClick(3);
    const QString name = QStringLiteral("一号仓-早稻");
    Ctl<QCheckBox>(QStringLiteral("cbTestAutoSave"))->setChecked(true);
    Ctl<QLineEdit>(QStringLiteral("edtSampleName"))->setText(name);
    ManTest();

    EXPECT_EQ(Text(QStringLiteral("lblManTest")), QStringLiteral("含水率检测成功！"));
    // 小麦 of the first start: 0.01 % per count.
    EXPECT_EQ(Text(QStringLiteral("edtMoisture")), QStringLiteral("12.34"));
    EXPECT_EQ(Text(QStringLiteral("edtTemp")), QStringLiteral("21.50"));
    EXPECT_EQ(Text(QStringLiteral("edtWater")), QStringLiteral("45.00"));
    EXPECT_TRUE(AllStatusLabelsShow(QStringLiteral("设备状态-[正常]")));

    const auto rows = Samples();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mid(0, 5), (QStringList{"1", "1", "4", QStringLiteral("小麦"), name}));
    EXPECT_DOUBLE_EQ(rows[0][5].toDouble(), 12.34);

    const QStringList files = QDir(sampleDir).entryList({QStringLiteral("m*.csv")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile csv(sampleDir + files[0]);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    EXPECT_TRUE(bytes.contains(ToGbk(name))); // GBK, not UTF-8
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    const QStringList lines = FromGbk(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("序号,样本信息,含水率,温度,湿度,日期"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1,一号仓-早稻,12\\.34,21\\.50,45\\.00,"
                                                  "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
}

TEST_F(ManualWorkflows, FivePointCalibrationIsSavedForTheCategoryAndUsedAtOnce)
{
    // A variety of 小麦: saving the category's fit must reach it too.
    InsertGrain(
        4, QStringLiteral("5"), QStringLiteral("春麦"),
        {QStringLiteral("0"), QStringLiteral("0.01"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
        QStringLiteral("0"), false);
    w->btnTestClick(5);
    EXPECT_EQ(Text(QStringLiteral("sLabel3")), QStringLiteral("选择 - [小麦]"));
    for (int n = 1; n <= 5; ++n) {
        const QString vcc = QString::number(1000 * n);
        ASSERT_EQ(sim.Send("set vcc " + vcc.toStdString()), "ok");
        RunToEnd(OpKind::Verify, [&] { ASSERT_TRUE(Press(w.get(), ("btnVerify" + std::to_string(n)).c_str())); });
        EXPECT_EQ(Text(QStringLiteral("lblVerify")), QStringLiteral("校准一组系数成功！"));
        EXPECT_EQ(Text(QStringLiteral("edtTest%1").arg(n)), vcc);
        // Moisture = 9 + 0.001 x on the five points: 10 .. 14.
        Ctl<QLineEdit>(QStringLiteral("edtMois%1").arg(n))->setText(QString::number(9 + n));
    }

    ASSERT_TRUE(Press(w.get(), "btnComp"));
    EXPECT_EQ(Text(QStringLiteral("lblVerify")), QStringLiteral("完成仪器校准，结果输出至[自动校准系数]."));
    QStringList coef;
    double c[5] = {};
    for (int n = 1; n <= 5; ++n) {
        coef << Text(QStringLiteral("edtAutoCoef%1").arg(n));
        ASSERT_TRUE(ParseDouble(coef.last(), &c[n - 1])) << coef.last().toStdString();
    }
    EXPECT_NEAR(c[0], 9.0, 1e-6);
    EXPECT_NEAR(c[1], 0.001, 1e-9);
    // A higher term is negligible when it moves no result by a millionth over the range.
    for (int k = 2; k < 5; ++k)
        EXPECT_LT(std::abs(c[k]) * std::pow(5000.0, k), 1e-6) << "coefficient " << k + 1;

    ASSERT_TRUE(Press(w.get(), "btnSave"));
    EXPECT_EQ(Text(QStringLiteral("lblVerify")), QStringLiteral("保存新的校准系数到 [小麦]粮种信息！"));
    const auto grain = Query(root + QStringLiteral("config/grain.db"),
                             "SELECT cod, nam, coef1, coef2, coef3, coef4, coef5 FROM grain ORDER BY id;");
    ASSERT_EQ(grain.size(), 5u);
    for (const QStringList &row : grain) {
        const QStringList expected =
            row[0] == QLatin1String("4") ? coef : QStringList{"0", "0.01", "0", "0", "0"}; // other categories untouched
        EXPECT_EQ(row.mid(2), expected) << row[1].toStdString();
    }

    w->btnTestClick(3);
    ASSERT_EQ(sim.Send("set raw 3000"), "ok");
    ManTest();
    EXPECT_EQ(Text(QStringLiteral("lblManTest")), QStringLiteral("含水率检测成功！"));
    EXPECT_EQ(Text(QStringLiteral("edtMoisture")), QStringLiteral("12.00"));
}

TEST_F(ManualWorkflows, RefusedCommandShowsTheFaultAndFreesTheNextTest)
{
    w->btnTestClick(3);
    ASSERT_EQ(sim.Send("fail 2"), "ok");
    ASSERT_EQ(sim.Send("fault 16"), "ok");
    ManTest();
    EXPECT_EQ(Text(QStringLiteral("lblManTest")), QStringLiteral("手动执行检测失败，水分仪故障！"));
    EXPECT_TRUE(AllStatusLabelsShow(QStringLiteral("设备状态-[没有粮食在漏斗中]")));
    EXPECT_TRUE(Text(QStringLiteral("edtMoisture")).isEmpty());
    EXPECT_TRUE(Samples().empty());

    ASSERT_EQ(sim.Send("fail 0"), "ok");
    ASSERT_EQ(sim.Send("fault 0"), "ok");
    ManTest();
    EXPECT_EQ(Text(QStringLiteral("lblManTest")), QStringLiteral("含水率检测成功！"));
    EXPECT_EQ(Text(QStringLiteral("edtMoisture")), QStringLiteral("12.34"));
    EXPECT_TRUE(AllStatusLabelsShow(QStringLiteral("设备状态-[正常]")));
    EXPECT_EQ(Samples().size(), 1u);
}

TEST_F(ManualWorkflows, GrainSelectionOnTheTestPageReachesTheInstrument)
{
    w->btnTestClick(3);
    auto *list = Ctl<QListWidget>(QStringLiteral("lbType"));
    ASSERT_EQ(list->count(), 4);
    ASSERT_EQ(list->item(0)->text(), QStringLiteral("稻谷"));
    const QString logLine = QStringLiteral("[info ]粮种：当前选中[稻谷], 代码[1], 校准系数[0,0.01,0,0,0]");

    // The instrument's answer decides the line: a refused grain change fails.
    struct Case {
        const char *fail;
        QString line;
    };
    for (const Case &c : {Case{"fail 5", QStringLiteral("粮食品种修改失败！")},
                          Case{"fail 0", QStringLiteral("粮食品种修改成功，准备就绪！")}}) {
        SCOPED_TRACE(c.fail);
        ASSERT_EQ(sim.Send(c.fail), "ok");
        const auto logged = DayLogLines(root).count(logLine);
        list->setCurrentRow(0);
        RunToEnd(OpKind::Grain, [&] { ASSERT_TRUE(TouchSelectedRow(w.get(), "lbType")); });
        EXPECT_EQ(Text(QStringLiteral("lblManTest")), c.line);
        EXPECT_EQ(Text(QStringLiteral("sLabel15")), QStringLiteral("粮食种类 - [稻谷]"));
        EXPECT_EQ(DayLogLines(root).count(logLine), logged + 1);
    }

    // The next test measures and stores as 稻谷.
    ManTest();
    const auto rows = Samples();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mid(2, 2), (QStringList{"1", QStringLiteral("稻谷")}));
}

// The trial of the guide: each key that once stored something wrong now
// refuses and says why, and the catalogue or weight file stays as it was.
TEST_F(ManualWorkflows, CalibrationKeysRefuseWhatNoMeasurementSupports)
{
    const QString grainDb = root + QStringLiteral("config/grain.db");
    const char *coefSql = "SELECT nam, coef1, coef2, coef3, coef4, coef5, intercept FROM grain ORDER BY id;";
    const auto grainRows = Query(grainDb, coefSql);

    // Five equal readings: the library fits nothing.
    w->btnTestClick(5);
    ASSERT_EQ(sim.Send("set vcc 2000"), "ok");
    for (int n = 1; n <= 5; ++n) {
        RunToEnd(OpKind::Verify, [&] { ASSERT_TRUE(Press(w.get(), ("btnVerify" + std::to_string(n)).c_str())); });
        Ctl<QLineEdit>(QStringLiteral("edtMois%1").arg(n))->setText(QString::number(9 + n));
    }
    ASSERT_TRUE(Press(w.get(), "btnComp"));
    EXPECT_EQ(Text(QStringLiteral("lblVerify")),
              QStringLiteral("仪器校准失败，未得到拟合结果，[自动校准系数]未更新！"));
    for (int n = 1; n <= 5; ++n) // 小麦's stored row stays
        EXPECT_EQ(Text(QStringLiteral("edtAutoCoef%1").arg(n)), n == 2 ? QStringLiteral("0.01") : QStringLiteral("0"));
    ASSERT_TRUE(Press(w.get(), "btnSave"));
    EXPECT_EQ(Text(QStringLiteral("lblVerify")), QStringLiteral("自动校准系数未经计算或输入，未保存！"));
    // The manual row as it starts, swapped in: five zeros.
    ASSERT_TRUE(Press(w.get(), "btnSwitchCoef"));
    ASSERT_TRUE(Press(w.get(), "btnSave"));
    EXPECT_EQ(Text(QStringLiteral("lblVerify")), QStringLiteral("校准系数全为0，不是有效的校准结果，未保存！"));

    // Only group 1 measured: "计  算" names the two missing groups.
    w->sBitBtn27Click();
    RunToEnd(OpKind::Intercept, [&] { ASSERT_TRUE(Press(w.get(), "btnInter1")); });
    Ctl<QLineEdit>(QStringLiteral("edtManVal"))->setText(QStringLiteral("14"));
    ASSERT_TRUE(Press(w.get(), "btnCopm1"));
    EXPECT_EQ(Text(QStringLiteral("lblInter")), QStringLiteral("第2、3组尚未检测，请先检测三组水分再计算截距！"));
    EXPECT_EQ(Text(QStringLiteral("edtIntercept")), QStringLiteral("0"));
    EXPECT_EQ(Query(grainDb, coefSql), grainRows);
    EXPECT_EQ(currentGrain.coef, (std::array<QString, 5>{"0", "0.01", "0", "0", "0"}));

    // A weight line its third point contradicts is not stored.
    const QString weightDb = root + QStringLiteral("config/weight.db");
    const char *weightSql = "SELECT nam, val FROM weight ORDER BY id;";
    const auto weightRows = Query(weightDb, weightSql);
    const double k = WeightRec.k, b = WeightRec.b;
    w->sBitBtn10Click();
    w->sBitBtn13Click();
    ASSERT_EQ(w->currentPage()->objectName(), QStringLiteral("tsWeight"));
    Ctl<QLineEdit>(QStringLiteral("edtWTare"))->setText(QStringLiteral("0"));
    Ctl<QLineEdit>(QStringLiteral("edtRange"))->setText(QStringLiteral("5"));
    const char *weights[3] = {"110", "210", "330"}; // the line through 1 and 2 predicts 310
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(sim.Send("set live " + std::to_string(100 * n)), "ok");
        ASSERT_TRUE(Press(w.get(), ("btnWeightCoef" + std::to_string(n)).c_str()));
        ASSERT_TRUE(WaitCalls());
        ASSERT_EQ(Text(QStringLiteral("edtWTest%1").arg(n)), QString::number(100 * n));
        Ctl<QLineEdit>(QStringLiteral("edtWeight%1").arg(n))->setText(QLatin1String(weights[n - 1]));
    }
    ASSERT_TRUE(Press(w.get(), "sBitBtn11"));
    EXPECT_EQ(Text(QStringLiteral("lblWeightCoef")), QStringLiteral("Y = 1.0000X + 10.0000 验证失败，未更新系数！"));
    ASSERT_TRUE(Press(w.get(), "sBitBtn12"));
    EXPECT_EQ(Text(QStringLiteral("lblWeightCoef")), QStringLiteral("系数未通过验证，未保存！"));
    EXPECT_EQ(Query(weightDb, weightSql), weightRows);
    EXPECT_EQ(WeightRec.k, k);
    EXPECT_EQ(WeightRec.b, b);
}

// While an operation of a page runs off the UI thread, the keys it would
// refuse look disabled and the rest stay live; they come back when it ends.
// A request that still reaches the workflow is refused as before.
TEST_F(ManualWorkflows, BusyKeysLookDisabledAndTheRefusalStays)
{
    struct Row {
        const char *page, *start;
        std::vector<const char *> waiting, live;
        std::function<void(Program &)> direct; // the same request, past the keys
        const char *refusal;                   // the box it gives, or the text of line
        const char *line;                      // nullptr: a box
        QStringList boxesAfter;                // what the operation itself says
    };
    const Row rows[] = {
        {"tsTest",
         "btnManTest",
         {"btnManTest", "lbType"},
         {"btnReturn", "sBitBtn15", "sBitBtn28"},
         [](Program &p) { p.manualTest().btnManTestClick(); },
         "警告对话框: 提示：当前检测过程尚未结束，请稍后再试！",
         nullptr,
         {}},
        {"tsStandard",
         "btnVerify1",
         {"btnVerify1", "btnVerify5", "lbType1"},
         {"sBitBtn8", "btnComp", "btnSave"},
         [](Program &p) { p.calibration().btnVerify1Click(2); },
         "当前校准过程尚未结束，请稍后再试！",
         "lblVerify",
         {}},
        {"tsIntercept",
         "btnInter1",
         {"btnInter1", "btnInter3", "lbType2"},
         {"sBitBtn29", "btnAdd", "btnSave1"},
         [](Program &p) { p.intercept().btnInter1Click(2); },
         "调整截距过程尚未结束，请稍后再试！",
         "lblInter",
         {}},
        {"tsMaintain",
         "sBitBtn19",
         {"sBitBtn19", "sBitBtn26", "sBitBtn17", "sBitBtn16"},
         {},
         [](Program &p) { p.maintenance().sBitBtn19Click(3); },
         "水分仪操作尚未结束，请稍后再试！",
         "lblMaintain",
         {}},
        {"tsSystem",
         "btnReset",
         {"btnReset"},
         {"sBitBtn3", "btnSaveInfo"},
         [](Program &p) { p.system().btnResetClick(); },
         "警告对话框: 提示：系统复位尚未结束，请稍后再试！",
         nullptr,
         {QStringLiteral("对话框: 提示：执行水分仪复位操作成功！")}},
        {"tsWeight", "btnWeightCoef1", {"btnWeightCoef1", "sBitBtn11", "sBitBtn10"}, {}, nullptr, nullptr, nullptr, {}},
        {"tsSetting",
         "btnSetting",
         {"btnSetting", "sBitBtn9"},
         {},
         nullptr,
         nullptr,
         nullptr,
         {QStringLiteral("保存对话框: 提示：水分仪系统参数保存成功！")}},
    };
    const auto enabled = [this](const char *name) { return Ctl<QWidget>(QLatin1String(name))->isEnabled(); };
    const auto allEnabled = [&](const std::vector<const char *> &names) {
        return std::all_of(names.begin(), names.end(), enabled);
    };
    OperationsHost &host = w->program().operations();
    const auto idle = [&] {
        for (int k = 0; k < kOpKinds; ++k)
            if (host.Busy(OpKind(k)))
                return false;
        return host.CallsRunning() == 0;
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.start);
        w->ShowPage(r.page);
        ASSERT_TRUE(allEnabled(r.waiting));
        ASSERT_TRUE(Press(w.get(), r.start));
        for (const char *name : r.waiting)
            EXPECT_FALSE(enabled(name)) << name;
        for (const char *name : r.live)
            EXPECT_TRUE(enabled(name)) << name;
        if (r.direct) {
            r.direct(w->program());
            if (r.line) {
                EXPECT_EQ(Text(QLatin1String(r.line)), QString::fromUtf8(r.refusal));
            } else {
                EXPECT_EQ(boxes, QStringList{QString::fromUtf8(r.refusal)});
                boxes.clear();
            }
        }
        ASSERT_TRUE(WaitFor([&] { return idle() && allEnabled(r.waiting); }, 20000));
        EXPECT_EQ(boxes, r.boxesAfter);
        boxes.clear();
    }
}

// Every manual page shows the grain type the next operation uses, whichever
// page chose it and also after automatic mode measured another grain.
TEST_F(ManualWorkflows, EveryPageShowsTheGrainTypeInUse)
{
    UpdateGrainIntercept(QStringLiteral("0.14"), QStringLiteral("稻谷"), 1);
    const auto expectEverywhere = [this](const QString &name, const QString &intercept) {
        SCOPED_TRACE(name.toStdString());
        w->btnReturnClick();
        w->btnTestClick(3);
        EXPECT_EQ(Text(QStringLiteral("sLabel15")), QStringLiteral("粮食种类 - [%1]").arg(name));
        w->btnReturnClick();
        w->btnTestClick(5);
        EXPECT_EQ(Text(QStringLiteral("sLabel3")), QStringLiteral("选择 - [%1]").arg(name));
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(Text(QStringLiteral("edtAutoCoef%1").arg(n)), currentGrain.coef[size_t(n - 1)]);
        w->sBitBtn27Click();
        EXPECT_EQ(Text(QStringLiteral("sLabel70")), QStringLiteral("粮食种类 - [%1]").arg(name));
        EXPECT_EQ(Text(QStringLiteral("edtIntercept")), intercept);
        // Back from the intercept page the calibration page still says it.
        w->sBitBtn10Click();
        EXPECT_EQ(Text(QStringLiteral("sLabel3")), QStringLiteral("选择 - [%1]").arg(name));
    };
    expectEverywhere(QStringLiteral("小麦"), QStringLiteral("0"));

    // Chosen on the test page.
    w->btnReturnClick();
    w->btnTestClick(3);
    auto *list = Ctl<QListWidget>(QStringLiteral("lbType"));
    list->setCurrentRow(0);
    RunToEnd(OpKind::Grain, [&] { ASSERT_TRUE(TouchSelectedRow(w.get(), "lbType")); });
    expectEverywhere(QStringLiteral("稻谷"), QStringLiteral("0.14"));

    // Measured by the sampling system as 大豆 (code 3) in automatic mode.
    w->btnAutoClick(1);
    auto *ret = Ctl<QLabel>(QStringLiteral("lblAutoRet"));
    const int port = PlcRec.Port;
    // The server comes up on its own time after "自动".
    ASSERT_TRUE(WaitFor(
        [port] {
            bool up = false;
            std::thread probe([&] { up = PlcClient().Connect("127.0.0.1", port, 300); });
            probe.join();
            return up;
        },
        10000));
    std::atomic<int> status{-2};
    std::thread plc([&] {
        PlcClient c;
        status = c.Connect("127.0.0.1", port) ? c.Run(2, 3, 1, 15000) : -1;
    });
    WaitFor([&] { return status != -2; }, 20000);
    plc.join();
    ASSERT_EQ(status, 2);
    ASSERT_TRUE(WaitFor([&] { return ret->text().contains(QStringLiteral("粮种名称: 大豆")); }, 5000))
        << ret->text().toStdString();
    AnswerKeypadWith(QStringLiteral(HUMITRO_INITIAL_PASSWORD));
    w->btnAutoClick(2);
    ModalSeam::SetHandler([this](const ModalSeam::ModalRecord &r, QDialog *) {
        boxes << r.title + QStringLiteral(": ") + r.text;
        return int(QMessageBox::Ok);
    });
    ASSERT_EQ(w->currentPage()->objectName(), QStringLiteral("tsManual"));
    expectEverywhere(QStringLiteral("大豆"), QStringLiteral("0"));

    // The next test measures and stores as 大豆.
    w->btnReturnClick();
    w->btnTestClick(3);
    ManTest();
    const auto rows = Samples();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mid(2, 2), (QStringList{"3", QStringLiteral("大豆")}));
}

// ---- the password prompts ----

// Answers every keypad with the next entry (by its keys, then Return) and
// records every other box; the window's lock-out reads a clock the test moves.
class PasswordPrompts : public ManualModeWindow {
protected:
    void SetUp() override
    {
        StartInManualMode({}, nullptr);
        w->btnAutoClick(1);
        w->passwordLockout().SetClock([this] { return now; });
    }

    // Types text at the prompt of gate ("手动" or the system key); returns
    // the page shown afterwards and takes the boxes shown meanwhile and what
    // the keypad said after Return (a refused entry leaves it open).
    QString Enter(const char *gate, const QString &text, QStringList *shown, QString *said)
    {
        int keypads = 0;
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *dialog) {
            if (auto *calc = qobject_cast<TfrmCalc *>(dialog)) {
                ++keypads;
                for (QChar ch : text)
                    calc->findChild<QAbstractButton *>(QStringLiteral("edt") + ch)->click();
                calc->findChild<QAbstractButton *>(QStringLiteral("edtReturn"))->click();
                *said = calc->message();
                return calc->result();
            }
            *shown << r.text;
            return int(QMessageBox::Ok);
        });
        if (QLatin1String(gate) == QLatin1String("manual"))
            w->btnAutoClick(2);
        else
            w->imgInfoClick();
        ModalSeam::SetHandler([this](const ModalSeam::ModalRecord &r, QDialog *) {
            boxes << r.title + QStringLiteral(": ") + r.text;
            return int(QMessageBox::Ok);
        });
        EXPECT_EQ(keypads, 1) << "the keypad opens at every prompt";
        const QString page = w->currentPage()->objectName();
        if (page != QStringLiteral("tsAuto"))
            w->btnAutoClick(1);
        return page;
    }

    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

const QString kTooMany = QStringLiteral("口令错误次数过多，请60秒后再试！");

TEST_F(PasswordPrompts, FiveWrongEntriesAnywhereLockEveryPromptForAMinute)
{
    using namespace std::chrono_literals;
    const QString right = QStringLiteral(HUMITRO_INITIAL_PASSWORD);
    struct Step {
        const char *gate;
        QString text;
        std::chrono::seconds wait; // before the entry
        const char *page;
        QString said; // by the keypad after Return, in place of its title
    };
    const QString wrong = QStringLiteral("口令错误！");
    const Step steps[] = {
        // A right entry starts the count again.
        {"manual", QStringLiteral("1"), 0s, "tsAuto", wrong},
        {"manual", QStringLiteral("2"), 0s, "tsAuto", wrong},
        {"manual", right, 0s, "tsManual", QString()},
        // One count for both prompts; the fifth wrong entry locks.
        {"manual", QStringLiteral("1"), 0s, "tsAuto", wrong},
        {"system", QStringLiteral("2"), 0s, "tsAuto", wrong},
        {"manual", QStringLiteral("3"), 0s, "tsAuto", wrong},
        {"system", QStringLiteral("4"), 0s, "tsAuto", wrong},
        {"manual", QStringLiteral("5"), 10s, "tsAuto", kTooMany},
        // Locked: even the right password is refused, at every prompt.
        {"manual", right, 0s, "tsAuto", kTooMany},
        {"system", right, 30s, "tsAuto", kTooMany},
        {"manual", right, 29s, "tsAuto", kTooMany},
        // 60 s after the fifth wrong one.
        {"system", right, 1s, "tsSystem", QString()},
        // And the count started again.
        {"manual", QStringLiteral("9"), 0s, "tsAuto", wrong},
        {"manual", right, 0s, "tsManual", QString()},
    };
    int i = 0;
    for (const Step &step : steps) {
        now += step.wait;
        QStringList shown;
        QString said;
        EXPECT_EQ(Enter(step.gate, step.text, &shown, &said), QLatin1String(step.page)) << "step " << i;
        EXPECT_EQ(said, step.said) << "step " << i;
        EXPECT_EQ(shown, QStringList()) << "step " << i << ": the keypad says it, no box";
        ++i;
    }
    const QStringList log = DayLogLines(root);
    EXPECT_EQ(log.count(QStringLiteral("[error]系统：连续5次口令错误，口令输入锁定60秒.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[error]系统：口令输入已锁定，拒绝口令输入.")), 3);
    // What was typed never reaches the log.
    EXPECT_FALSE(log.join(u'\n').contains(right));
}

TEST_F(PasswordPrompts, TheSystemPageSaysWhileTheInitialPasswordIsInUse)
{
    auto openSystemPage = [this](const QString &password) {
        AnswerKeypadWith(password);
        w->imgInfoClick();
        ModalSeam::SetHandler([this](const ModalSeam::ModalRecord &r, QDialog *) {
            boxes << r.title + QStringLiteral(": ") + r.text;
            return int(QMessageBox::Ok);
        });
        return w->currentPage()->objectName();
    };
    ASSERT_EQ(openSystemPage(QStringLiteral(HUMITRO_INITIAL_PASSWORD)), QStringLiteral("tsSystem"));
    auto *line = Ctl<QLabel>(QStringLiteral("lblInitialPassword"));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("正在使用初始口令，请修改！"));

    Ctl<QLineEdit>(QStringLiteral("edtPassword"))->setText(QStringLiteral("3579"));
    ASSERT_TRUE(Press(w.get(), "btnSaveInfo"));
    EXPECT_EQ(boxes.takeFirst(), QStringLiteral("保存对话框: 提示：扦捡系统、水分仪、检测参数保存成功！"));
    EXPECT_FALSE(line->isVisible());

    w->btnAutoClick(1);
    ASSERT_EQ(openSystemPage(QStringLiteral("3579")), QStringLiteral("tsSystem"));
    EXPECT_FALSE(line->isVisible());
}

// A folder that ran before and lost its password file: nothing opens manual
// mode or the system page, and the rest of the program runs as usual.
class PasswordFileLost : public ManualModeWindow {};

TEST_F(PasswordFileLost, ManualModeAndTheSystemPageStayClosedTheRestRuns)
{
    ASSERT_TRUE(dir.isValid());
    root = dir.path() + QLatin1Char('/');
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {}));
    ASSERT_TRUE(PrepareProgramFolder(root, QString(), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), FreeTcpPort(), FreeTcpPort()));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("config/manager.db")));
    ResetSettingsRecords(); // as a new process has them
    LogStart(root);
    logging = true;
    w = std::make_unique<TfrmMain>(root);
    w->CreateDataModule();
    w->show();
    auto *ret = w->findChild<QLabel *>(QStringLiteral("lblAutoRet"));
    ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));

    int keypads = 0;
    ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *dialog) {
        if (qobject_cast<TfrmCalc *>(dialog)) {
            ++keypads;
            return int(QDialog::Rejected);
        }
        boxes << r.text;
        return int(QMessageBox::Ok);
    });
    w->btnAutoClick(2);
    w->imgInfoClick();
    const QString closed = QStringLiteral("管理口令文件缺失或损坏，请管理员用 humitro --set-password 设置口令！");
    EXPECT_EQ(boxes, QStringList({closed, closed}));
    boxes.clear();
    EXPECT_EQ(keypads, 0);
    EXPECT_EQ(w->currentPage()->objectName(), QStringLiteral("tsAuto"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("config/manager.db")));
    const QStringList log = DayLogLines(root);
    EXPECT_TRUE(log.contains(QStringLiteral("[error]错误：管理口令文件[manager.db]缺失或损坏，手动模式与系统页已关闭，"
                                            "请管理员用 humitro --set-password 设置口令.")))
        << log.join(u'\n').toStdString();

    // Automatic mode goes on: the sampling system still commands a measurement.
    const int port = PlcRec.Port;
    std::atomic<int> status{-2};
    std::thread plc([&] {
        PlcClient c;
        status = c.Connect("127.0.0.1", port) ? c.Run(2, 3, 1, 15000) : -1;
    });
    WaitFor([&] { return status != -2; }, 20000);
    plc.join();
    EXPECT_EQ(status, 2);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
