// The training walk-through through the real window, the real instrument
// library and the simulator loaded with samples of known moisture: five
// samples measured on the calibration page, fitted, saved, and a sixth sample
// tested gives its moisture back within the noise. The curve dialog then
// shows the save and restores it.
//
// With --shots=DIR (run under an X display at the panel's size, not offscreen)
// the calibration page and the curve dialog are also saved as DIR/*.png, taken
// from the screen with `import -window root`.
#include "CurveDialog.h"
#include "GrainCatalogue.h"
#include "ManualModeWindow.h"
#include "Operations.h"
#include "Program.h"
#include "TextForms.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <sqlite3.h>

#include <cmath>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QString gShots; // where screenshots go; empty: none

// Lets the window paint, then takes the whole screen.
void Shoot(const QString &name)
{
    if (gShots.isEmpty())
        return;
    WaitFor([] { return false; }, 600);
    const QSize s = QGuiApplication::primaryScreen()->size();
    const QString file = QStringLiteral("%1/%2-%3x%4.png").arg(gShots, name).arg(s.width()).arg(s.height());
    EXPECT_EQ(QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}), 0)
        << file.toStdString();
}

int CountRows(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    int n = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return n;
}

class TrainingWalkThrough : public ManualModeWindow {
protected:
    void SetUp() override
    {
        // Noise of 2 counts: about 0.012 % moisture on 玉米's response.
        StartInManualMode({"--scale", "0.01", "--noise", "2", "--seed", "20261215"}, [] { Time2 = 1; });
    }
    QString Text(const QString &name) const
    {
        if (auto *l = w->findChild<QLabel *>(name))
            return l->text();
        auto *e = Ctl<QLineEdit>(name);
        return e ? e->text() : QString();
    }
    void RunToEnd(OpKind kind, const std::function<void()> &start)
    {
        start();
        ASSERT_TRUE(w->program().operations().Busy(kind));
        ASSERT_TRUE(WaitFor([&] { return !w->program().operations().Busy(kind); }, 20000));
    }
    // Opens the curve dialog from the calibration page; look runs while it is open.
    void OpenCurveDialog(const std::function<void(CurveDialog *)> &look)
    {
        int dialogs = 0;
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *d) {
            auto *curve = qobject_cast<CurveDialog *>(d);
            if (!curve) {
                boxes << r.title + QStringLiteral(": ") + r.text;
                return int(QMessageBox::Ok);
            }
            ++dialogs;
            EXPECT_EQ(r.objectName, QStringLiteral("frmCurve"));
            EXPECT_EQ(curve->size(), w->size() - QSize(24, 24));
            look(curve);
            curve->btnCloseCurve->click();
            return curve->result();
        });
        ASSERT_TRUE(Press(w.get(), "btnCurve"));
        EXPECT_EQ(dialogs, 1);
        ModalSeam::SetHandler([this](const ModalSeam::ModalRecord &r, QDialog *) {
            boxes << r.title + QStringLiteral(": ") + r.text;
            return int(QMessageBox::Ok);
        });
    }
    void Load(double moisture) { ASSERT_EQ(sim.Send("sample " + FormatGeneral(moisture).toStdString()), "ok"); }
};

TEST_F(TrainingWalkThrough, FiveSamplesCalibrateAndASixthComesBackWithinTheNoise)
{
    w->btnTestClick(5);
    ASSERT_EQ(w->currentPage()->objectName(), QStringLiteral("tsStandard"));
    // 玉米 (code 2) on the instrument: its response, not the simulator's start grain.
    auto *list = Ctl<QListWidget>(QStringLiteral("lbType1"));
    const auto found = list->findItems(QStringLiteral("玉米"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found[0]);
    RunToEnd(OpKind::Grain, [&] { ASSERT_TRUE(TouchSelectedRow(w.get(), "lbType1")); });
    ASSERT_EQ(Text(QStringLiteral("sLabel3")), QStringLiteral("选择 - [玉米]"));

    const double samples[5] = {10.2, 13.1, 16.4, 19.0, 22.5};
    for (int n = 1; n <= 5; ++n) {
        Load(samples[n - 1]);
        RunToEnd(OpKind::Verify, [&] { ASSERT_TRUE(Press(w.get(), ("btnVerify" + std::to_string(n)).c_str())); });
        ASSERT_EQ(Text(QStringLiteral("lblVerify")), QStringLiteral("校准一组系数成功！"));
        Ctl<QLineEdit>(QStringLiteral("edtMois%1").arg(n))->setText(FormatGeneral(samples[n - 1]));
    }
    ASSERT_TRUE(Press(w.get(), "btnComp"));
    EXPECT_EQ(Text(QStringLiteral("lblVerify")), QStringLiteral("完成仪器校准，结果输出至[自动校准系数]."));
    const QString quality = Text(QStringLiteral("lblFitQuality"));
    double r2 = 0;
    EXPECT_TRUE(quality.startsWith(QStringLiteral("拟合检查：R²=")) && ParseDouble(quality.mid(8, 6), &r2) &&
                r2 > 0.999)
        << quality.toStdString();
    EXPECT_FALSE(quality.contains(QStringLiteral("警告"))) << quality.toStdString();
    Shoot(QStringLiteral("calibration-quality"));
    // Before the save: the five points, the fit and the saved curve it would replace.
    OpenCurveDialog([&](CurveDialog *curve) {
        EXPECT_EQ(curve->chartCurve->chart()->series().size(), 3);
        EXPECT_EQ(curve->lbHistory->count(), 0);
        EXPECT_EQ(curve->lblCurve->text(), QStringLiteral("该粮种还没有校准记录。"));
        Shoot(QStringLiteral("curve-before-save"));
    });

    ASSERT_TRUE(Press(w.get(), "btnSave"));
    EXPECT_EQ(Text(QStringLiteral("lblVerify")), QStringLiteral("保存新的校准系数到 [玉米]粮种信息！"));
    const QString grainDb = root + QStringLiteral("config/grain.db");
    EXPECT_EQ(CountRows(grainDb, "SELECT count(*) FROM calhist WHERE nam = '玉米' AND kind = 1 AND x5 IS NOT NULL "
                                 "AND r2 IS NOT NULL"),
              1);

    // The sixth sample on the test page, with the saved calibration.
    w->btnTestClick(3);
    const double sixth = 17.3;
    Load(sixth);
    RunToEnd(OpKind::ManTest, [&] { ASSERT_TRUE(Press(w.get(), "btnManTest")); });
    ASSERT_EQ(Text(QStringLiteral("lblManTest")), QStringLiteral("含水率检测成功！"));
    double measured = 0;
    ASSERT_TRUE(ParseDouble(Text(QStringLiteral("edtMoisture")), &measured))
        << Text(QStringLiteral("edtMoisture")).toStdString();
    // Noise, fit and the cut to hundredths together stay well inside 0.05 %.
    EXPECT_NEAR(measured, sixth, 0.05);

    // The intercept page with the same sample: one group measured, said beside its line.
    w->btnReturnClick();
    w->btnTestClick(5);
    w->sBitBtn27Click();
    ASSERT_EQ(w->currentPage()->objectName(), QStringLiteral("tsIntercept"));
    RunToEnd(OpKind::Intercept, [&] { ASSERT_TRUE(Press(w.get(), "btnInter1")); });
    EXPECT_EQ(Text(QStringLiteral("lblInterSpread")),
              QStringLiteral("读数检查：极差 0.00 %（容差 0.5 %）；警告：第2、3组尚未检测，计算截距前请先检测！"));
    Shoot(QStringLiteral("intercept-spread"));

    // The curve dialog after the save: the save in the history, and its
    // restore through the save (recorded again).
    w->btnReturnClick();
    w->btnTestClick(5);
    OpenCurveDialog([&](CurveDialog *curve) {
        EXPECT_EQ(curve->lbHistory->count(), 1);
        curve->lbHistory->setCurrentRow(0);
        Shoot(QStringLiteral("curve-dialog"));
        curve->btnRestore->click();
        EXPECT_TRUE(curve->lblCurve->text().startsWith(QStringLiteral("已恢复[玉米]的校准系数")))
            << curve->lblCurve->text().toStdString();
        EXPECT_EQ(curve->lbHistory->count(), 2);
    });
    EXPECT_EQ(CountRows(grainDb, "SELECT count(*) FROM calhist WHERE nam = '玉米'"), 2);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--shots="))
            gShots = QString::fromLocal8Bit(argv[i] + 8);
    if (gShots.isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
