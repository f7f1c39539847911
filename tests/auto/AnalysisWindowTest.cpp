// End to end: the program folder with the real library and the simulator, a
// PLC client ordering ten measurements, then the analysis page in the real
// window: ten points in the chart's moisture series, the statistics line, a
// target typed on the keypad (and one refused), the export, a tapped point,
// a pause and another grain's results. Then the lab view: lab values typed
// against five results, the proposed intercept applied, the next result moved.
#include "AnalyseSettings.h"
#include "AutoResults.h"
#include "CalibrationHistory.h"
#include "FreePort.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "InputDialog.h"
#include "Keypad.h"
#include "ModalSeam.h"
#include "PlcClient.h"
#include "ProgramFolder.h"
#include "Settings.h"
#include "SimProcess.h"
#include "TextForms.h"
#include "WindowHelpers.h"
#include "pages/AnalysePage.h"
#include "pages/LabView.h"
#include "uMain.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <optional>
#include <thread>

namespace {

// Answers the next keypad with the keys of text ('.' is the point key), then Return.
void TypeOnKeypad(const QString &text)
{
    ModalSeam::SetHandler([text](const ModalSeam::ModalRecord &, QDialog *dialog) {
        auto *calc = qobject_cast<TfrmCalc *>(dialog);
        if (!calc)
            return int(QDialog::Rejected);
        calc->edtEscClick(); // start from an empty display
        for (QChar ch : text)
            calc->findChild<QAbstractButton *>(ch == u'.' ? QStringLiteral("edtDoc") : QStringLiteral("edt") + ch)
                ->click();
        calc->edtReturnClick();
        return calc->result();
    });
}

TEST(AnalysisWindow, TenMeasurementsBecomeTenPointsOfTheChart)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01"}));
    const int port = FreeTcpPort();
    ASSERT_TRUE(PrepareProgramFolder(root, QString(), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
    {
        TfrmMain w(root);
        w.CreateDataModule();
        w.show();
        auto *ret = w.findChild<QLabel *>(QStringLiteral("lblAutoRet"));
        ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));

        // Ten measurements of 小麦 (0.01 % a count) with readings 1200, 1210 ... 1290;
        // its calibration saved (the intercept, unchanged) after the fifth.
        int64_t calibration = 0;
        for (int i = 0; i < 10; ++i) {
            if (i == 5) {
                CalibrationRecord saved;
                saved.cod = 4;
                saved.nam = QStringLiteral("小麦");
                saved.kind = CalibrationKind::Intercept;
                saved.before = {QStringLiteral("0")};
                saved.after = {QStringLiteral("0")};
                calibration = AppendCalibrationRecord(saved);
            }
            ASSERT_EQ(sim.Send("set raw " + std::to_string(1200 + 10 * i)), "ok");
            std::atomic<int> status{-2};
            std::thread plc([&] {
                PlcClient c;
                status = c.Connect("127.0.0.1", port) ? c.Run(2, 4, 1, 15000) : -1;
            });
            WaitFor([&] { return status != -2; }, 20000);
            plc.join();
            ASSERT_EQ(status, 2) << "measurement " << i;
            const QString shown = QStringLiteral("含水率: %1%").arg(12 + 0.1 * i, 0, 'f', 2);
            ASSERT_TRUE(WaitFor([&] { return ret->text().endsWith(shown); }, 5000)) << ret->text().toStdString();
        }

        AnswerKeypadWith(QStringLiteral(HUMITRO_INITIAL_PASSWORD));
        w.btnAutoClick(2);
        ModalSeam::ClearHandler();
        w.btnTestClick(4);
        ASSERT_EQ(w.currentPage()->objectName(), QStringLiteral("tsAnalyse"));
        auto *page = dynamic_cast<AnalysePage *>(w.currentPage());
        ASSERT_TRUE(page);
        const QList<QPointF> points = page->moisture->points();
        ASSERT_EQ(points.size(), 10);
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(points[i].y(), 12 + 0.1 * i, 1e-9) << i;
        EXPECT_EQ(points.first().x(), 0.0);
        for (int i = 1; i < 10; ++i)
            EXPECT_GE(points[i].x(), points[i - 1].x());
        EXPECT_TRUE(page->controls()->lblStats->text().startsWith(
            QStringLiteral("统计：数量 10，平均 12.45%，最小 12.00%，最大 12.90%")))
            << page->controls()->lblStats->text().toStdString();
        EXPECT_EQ(page->controls()->cbGrain->currentText(), QStringLiteral("小麦"));
        EXPECT_EQ(page->target->count(), 0);

        // A target typed on the keypad: stored, drawn, and counted against
        // (12.80 lies on the limit and counts as inside).
        TypeOnKeypad(QStringLiteral("12.3"));
        Touch(page->controls()->edtTarget);
        EXPECT_EQ(page->controls()->lblAnalyse->text(), QStringLiteral("目标含水率已保存：小麦 12.30%"));
        ASSERT_EQ(page->target->count(), 2);
        EXPECT_EQ(page->target->at(0).y(), 12.3);
        EXPECT_TRUE(page->controls()->lblStats->text().endsWith(QStringLiteral("超出目标±0.50%：1")))
            << page->controls()->lblStats->text().toStdString();
        LoadAnalyseSettings(); // what config.db now holds
        EXPECT_EQ(AnalyseRec.Target, (QMap<int, double>{{4, 12.3}}));
        TypeOnKeypad(QStringLiteral("101"));
        Touch(page->controls()->edtTarget);
        EXPECT_EQ(page->controls()->lblAnalyse->text(), QStringLiteral("目标含水率须为 0 到 100 之间的数值，未保存！"));
        EXPECT_EQ(page->controls()->edtTarget->text(), QStringLiteral("12.30"));
        ModalSeam::ClearHandler();

        SampleRec.SampleDir = root;
        page->controls()->btnExport->click();
        EXPECT_TRUE(page->controls()->lblAnalyse->text().startsWith(QStringLiteral("已导出 10 条记录到 ") + root))
            << page->controls()->lblAnalyse->text().toStdString();

        // A tap beside the fourth point, where the line reads 12.31 %: the
        // hint shows the point as stored.
        const QList<AutoResultRow> stored = ReadLatestAutoResults(10, 4);
        ASSERT_EQ(stored.size(), 10);
        emit page->moisture->clicked(points[3] + QPointF(0.5, 0.01));
        ASSERT_TRUE(page->lblHint->isVisibleTo(page));
        const QString clock =
            QDateTime::fromSecsSinceEpoch(stored[3].tim, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        EXPECT_EQ(page->lblHint->text(),
                  QStringLiteral("%1\n干燥时间 %2 s\n含水率 12.30%\n首次校准").arg(clock).arg(qRound(points[3].x())));
        // Each stored result names the calibration it was computed with.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(stored[i].cal, i < 5 ? 0 : calibration) << i;
        emit page->moisture->clicked(points[7]);
        EXPECT_TRUE(page->lblHint->text().endsWith(QStringLiteral("\n含水率 12.70%\n校准记录#%1").arg(calibration)))
            << page->lblHint->text().toStdString();
        EXPECT_LE(page->lblHint->heightForWidth(page->lblHint->width()), page->lblHint->height()); // nothing cut off

        // 稻谷 measured, then 小麦 again after a 15-minute pause: 稻谷 stays
        // off 小麦's chart, and the pause is a break in the line.
        AutoResultRow rice = stored.last();
        rice.cod = 1;
        rice.nam = QStringLiteral("稻谷");
        rice.mois = 20;
        rice.tim += 60;
        InsertAutoResult(rice);
        w.AutoResultStored(rice);
        AutoResultRow later = stored.last();
        later.tim += 900;
        later.mois = 13.5;
        InsertAutoResult(later);
        w.AutoResultStored(later);
        EXPECT_EQ(page->moisture->count(), 10);
        ASSERT_GE(page->runs.size(), 2);
        EXPECT_EQ(page->runs[1]->points(), QList<QPointF>({QPointF(points.last().x() + 900, 13.5)}));
        EXPECT_TRUE(page->controls()->lblStats->text().startsWith(QStringLiteral("统计：数量 11，")))
            << page->controls()->lblStats->text().toStdString();

        page->controls()->cbGrain->setCurrentText(QStringLiteral("稻谷"));
        emit page->controls()->cbGrain->activated(page->controls()->cbGrain->currentIndex());
        EXPECT_EQ(page->moisture->points(), QList<QPointF>({QPointF(0, 20)}));
        EXPECT_EQ(page->runs[1]->count(), 0);
        EXPECT_TRUE(page->controls()->lblStats->text().startsWith(QStringLiteral("统计：数量 1，平均 20.00%")))
            << page->controls()->lblStats->text().toStdString();
        EXPECT_EQ(page->target->count(), 0); // 稻谷 has no target
        w.close();
    }
    ModalSeam::ClearHandler();
    sim.Stop();
}

// Answers the keypad with value and the text dialog with sample (cancelled
// when empty); notes the titles they showed.
void AnswerLabValue(const QString &value, const QString &sample, QStringList *titles)
{
    ModalSeam::SetHandler([=](const ModalSeam::ModalRecord &, QDialog *dialog) {
        if (auto *calc = qobject_cast<TfrmCalc *>(dialog)) {
            *titles << calc->title();
            calc->edtEscClick();
            for (QChar ch : value)
                calc->findChild<QAbstractButton *>(ch == u'.' ? QStringLiteral("edtDoc") : QStringLiteral("edt") + ch)
                    ->click();
            calc->edtReturnClick();
            return calc->result();
        }
        if (auto *input = qobject_cast<TfrmInput *>(dialog)) {
            *titles << input->lblTitle->text();
            if (sample.isEmpty())
                return int(QDialog::Rejected);
            input->edtInput->setText(sample);
            input->edtReturn->click();
            return input->result();
        }
        return int(QDialog::Rejected);
    });
}

double Number(const QString &text)
{
    double v = 0;
    EXPECT_TRUE(ParseDouble(text, &v)) << text.toStdString();
    return v;
}

TEST(AnalysisWindow, LabValuesWithAKnownBiasCorrectTheNextResult)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    // A drifting outlet read 0.25 % low, no noise: the lab line of each
    // measurement is its truth, the meter truth - 0.25 to the hundredth.
    const QString labFile = root + QStringLiteral("lab-values.csv");
    SimProcess sim;
    ASSERT_TRUE(sim.Start(HUMITRO_SIM, {"--scale", "0.01", "--process", "--seed", "11", "--noise", "0", "--lab-noise",
                                        "0", "--bias", "-0.25", "--lab-file", labFile.toStdString()}));
    // The lab values of 小麦 the simulator wrote, in order.
    const auto labValues = [&labFile] {
        QList<double> out;
        QFile f(labFile);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (const QList<QByteArray> cells = line.trimmed().split(','); cells.size() == 3 && cells[1] == "4")
                    out << cells[2].toDouble();
        return out;
    };
    const int port = FreeTcpPort();
    ASSERT_TRUE(PrepareProgramFolder(root, QString(), QStringLiteral(HUMITRO_CORE_LIB),
                                     QString::fromStdString(sim.Pty()), port, FreeTcpPort()));
    {
        TfrmMain w(root);
        w.CreateDataModule();
        w.show();
        auto *ret = w.findChild<QLabel *>(QStringLiteral("lblAutoRet"));
        ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));
        // One measurement of 小麦 ordered by the PLC: its stored result.
        const auto measure = [&]() -> std::optional<AutoResultRow> {
            const qsizetype before = ReadLatestAutoResults(100, 4).size();
            std::atomic<int> status{-2};
            std::thread plc([&] {
                PlcClient c;
                status = c.Connect("127.0.0.1", port) ? c.Run(2, 4, 1, 15000) : -1;
            });
            WaitFor([&] { return status != -2; }, 20000);
            plc.join();
            if (status != 2 || !WaitFor([&] { return ReadLatestAutoResults(100, 4).size() > before; }, 5000))
                return std::nullopt;
            return ReadLatestAutoResults(1, 4).first();
        };

        // Five results of the moving outlet, each with its lab line.
        QList<double> meter;
        for (int i = 0; i < 5; ++i) {
            const std::optional<AutoResultRow> r = measure();
            ASSERT_TRUE(r) << "measurement " << i;
            meter << r->mois;
        }
        const QList<double> labs = labValues();
        ASSERT_EQ(labs.size(), 5);
        for (int i = 0; i < 5; ++i)
            ASSERT_NEAR(labs[i] - meter[i], 0.25, 1e-9) << i;
        EXPECT_GT(*std::max_element(meter.begin(), meter.end()) - *std::min_element(meter.begin(), meter.end()), 0.005)
            << "the outlet does not move";
        const QString interceptBefore = LoadCategoryByCode(4).intercept;

        AnswerKeypadWith(QStringLiteral(HUMITRO_INITIAL_PASSWORD));
        w.btnAutoClick(2);
        ModalSeam::ClearHandler();
        w.btnTestClick(4);
        auto *page = dynamic_cast<AnalysePage *>(w.currentPage());
        ASSERT_TRUE(page);
        const AnalysePage::Controls &ui = *page->controls();
        ASSERT_TRUE(Press(page, "btnLab"));
        ASSERT_TRUE(page->LabShown());
        EXPECT_EQ(ui.btnLab->text(), QStringLiteral("控制图"));
        EXPECT_FALSE(page->iPlot1->isVisible());
        EXPECT_FALSE(ui.edtTarget->isVisible());
        EXPECT_EQ(ui.edtLabTolerance->text(), QStringLiteral("0.30"));
        LabView &lab = *ui.labView;
        ASSERT_EQ(lab.lstLab->count(), 5);
        const QString newest = QStringLiteral("  %1%").arg(meter[4], 0, 'f', 2);
        EXPECT_TRUE(lab.lstLab->item(0)->text().endsWith(newest)) << lab.lstLab->item(0)->text().toStdString();
        EXPECT_FALSE(lab.btnApply->isEnabled());

        // The lab's values from its file, typed against their results (the
        // list is newest first): each sample 0.25 % wetter than the meter said.
        QStringList titles;
        for (int i = 0; i < 5; ++i) {
            const int k = 4 - i;
            lab.lstLab->setCurrentRow(i);
            AnswerLabValue(QString::number(labs[k], 'f', 2), i == 0 ? QStringLiteral("L-1") : QString(), &titles);
            ASSERT_TRUE(Press(page, "btnLabValue"));
            EXPECT_TRUE(lab.lstLab->item(i)->text().endsWith(
                QStringLiteral("%1%  化验 %2%").arg(meter[k], 0, 'f', 2).arg(labs[k], 0, 'f', 2)))
                << lab.lstLab->item(i)->text().toStdString();
        }
        ModalSeam::ClearHandler();
        EXPECT_EQ(titles.count(QStringLiteral("化验水分(%)")), 5);
        EXPECT_EQ(titles.count(QStringLiteral("化验样本编号")), 5);
        EXPECT_EQ(lab.counted->count(), 5);
        EXPECT_TRUE(ui.lblStats->text().startsWith(QStringLiteral("比对：n=5，偏差 +0.25%，")))
            << ui.lblStats->text().toStdString();
        EXPECT_EQ(ui.lblAnalyse->text(), QStringLiteral("校准有效")); // within ±0.30

        // A narrower tolerance on the keypad: the bias is now to be corrected.
        TypeOnKeypad(QStringLiteral("0.2"));
        Touch(ui.edtLabTolerance);
        ModalSeam::ClearHandler();
        EXPECT_EQ(lab.lblLabStatus->text(), QStringLiteral("化验允差已保存：±0.20%"));
        EXPECT_TRUE(ui.lblAnalyse->text().startsWith(QStringLiteral("偏差显著，建议调整截距：建议截距调整 +0.25%")))
            << ui.lblAnalyse->text().toStdString();
        ASSERT_TRUE(lab.btnApply->isEnabled());

        SampleRec.SampleDir = root;
        ASSERT_TRUE(Press(page, "btnExport"));
        EXPECT_TRUE(lab.lblLabStatus->text().startsWith(QStringLiteral("已导出 5 条化验比对记录到 ") + root))
            << lab.lblLabStatus->text().toStdString();

        // Applied to 小麦, in the history; the pairs stay in sight, none counted.
        ASSERT_TRUE(Press(page, "btnApply"));
        EXPECT_NEAR(Number(LoadCategoryByCode(4).intercept), Number(interceptBefore) + 0.25, 1e-9);
        const std::vector<CalibrationRecord> last = LastCalibrationRecords(4, QStringLiteral("小麦"), 1);
        EXPECT_EQ(last.size(), 1u);
        if (!last.empty()) {
            EXPECT_EQ(last.front().kind, CalibrationKind::Intercept);
            EXPECT_FALSE(last.front().reason.isEmpty());
        }
        EXPECT_EQ(lab.ignored->count(), 5);
        EXPECT_EQ(lab.counted->count(), 0);
        EXPECT_EQ(ui.lblAnalyse->text(), QStringLiteral("比对样本不足（至少5个）"));
        EXPECT_FALSE(lab.btnApply->isEnabled());

        // Back to the chart, then the next result carries the correction.
        ASSERT_TRUE(Press(page, "btnLab"));
        EXPECT_TRUE(page->iPlot1->isVisible());
        EXPECT_TRUE(ui.lblStats->text().startsWith(QStringLiteral("统计：数量 5，")))
            << ui.lblStats->text().toStdString();
        w.btnAutoClick(1);
        // The server comes up on its own time after "自动".
        ASSERT_TRUE(WaitFor(
            [port] {
                PlcClient c;
                return c.Connect("127.0.0.1", port, 300);
            },
            10000));
        const std::optional<AutoResultRow> next = measure();
        ASSERT_TRUE(next);
        // The meter still reads 0.25 low; the intercept makes up for it: the
        // result is the lab's value of the same sample.
        const QList<double> after = labValues();
        ASSERT_EQ(after.size(), 6);
        EXPECT_NEAR(next->mois, after[5], 0.01);
        w.close();
    }
    ModalSeam::ClearHandler();
    sim.Stop();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
