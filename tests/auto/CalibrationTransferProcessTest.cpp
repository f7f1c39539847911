// A calibration carried from one panel to another, end to end: the first
// program folder's calibration exported through the calibration page's
// workflow, imported on a second folder the same way, then each folder run as
// the real program against its own simulator with the same fixed reading:
// the PLC reads the same moisture from both.
#include "CalibrationHistory.h"
#include "CalibrationTransferFlow.h"
#include "FreePort.h"
#include "GrainCatalogue.h"
#include "GrainSave.h"
#include "MqttSettings.h"
#include "PlcClient.h"
#include "ProgramFolder.h"
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

constexpr int kReading = 1500;

// The calibration page answering every question: the current grain type,
// the folder and the file given, 导  入 pressed.
struct AnsweringView final : CalibrationTransferView {
    QString folder, file;
    QStringList shown;
    std::optional<ExportScope> AskExportScope(const QString &) override { return ExportScope::Current; }
    std::optional<QString> ChooseExportFolder() override { return folder; }
    std::optional<QString> ChooseCalibrationFile() override { return file; }
    bool ReviewImport(const QString &, const QStringList &lines, bool importable) override
    {
        shown << lines;
        return importable;
    }
    void TransferWarning(const QString &text) override { shown << text; }
    void TransferInformation(const QString &text) override { shown << text; }
    void ShowCurrentCalibration() override {}
};

struct Panel {
    QTemporaryDir dir;
    QString root;
    SimProcess sim;
    int port = 0;

    bool Prepare()
    {
        root = dir.path() + u'/';
        port = FreeTcpPort();
        return sim.Start(HUMITRO_SIM, {"--scale", "0.01", "--raw", std::to_string(kReading), "--noise", "0"}) &&
               PrepareProgramFolder(root, QStringLiteral(HUMITRO_PROGRAM), QStringLiteral(HUMITRO_CORE_LIB),
                                    QString::fromStdString(sim.Pty()), port, FreeTcpPort());
    }
    // The program started on the folder, a grain change to code and one
    // automatic measurement; the PLC's registers of the result.
    PlcClient::Registers Measure(int code)
    {
        PlcClient::Registers r{};
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(root + QStringLiteral("humitro"), {});
        EXPECT_TRUE(program.waitForStarted(5000));
        // The sampling system is served once the program says so.
        QDeadlineTimer t(20000);
        while (DayLogLines(root).filter(QStringLiteral("自动：扦捡系统连接成功")).isEmpty() && !t.hasExpired())
            QThread::msleep(50);
        PlcClient plc;
        EXPECT_TRUE(plc.Connect("127.0.0.1", port)) << plc.LastError();
        EXPECT_EQ(plc.Run(1, code, 0, 10000, &r), 2) << plc.LastError();
        EXPECT_EQ(plc.Run(2, 0, 1, 10000, &r), 2) << plc.LastError();
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(15000));
        return r;
    }
};

TEST(CalibrationTransferProcess, TheSecondPanelMeasuresWhatTheFirstDoes)
{
    QTemporaryDir stick;
    Panel first, second;
    ASSERT_TRUE(first.Prepare());
    ASSERT_TRUE(second.Prepare());

    // The first panel's own calibration of 小麦, and its name.
    InitStorePaths(first.root);
    ASSERT_TRUE(SaveRowCoefficients(LoadCategoryByCode(4), {"1", "0.004", "3E-6", "0", "0"}, {}).saved);
    ASSERT_TRUE(SaveRowIntercept(LoadCategoryByCode(4), QStringLiteral("0.35"), {}).saved);
    MqttConfig mqtt = LoadMqttConfig();
    mqtt.panel = QStringLiteral("干燥塔1号");
    SaveMqttConfig(mqtt);
    currentGrain = LoadCategoryByCode(4);
    AnsweringView view;
    view.folder = stick.path();
    CalibrationTransferFlow(view).btnExportClick();
    const QStringList files = QDir(stick.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << view.shown.join(u'\n').toStdString();

    InitStorePaths(second.root);
    view.shown.clear();
    view.file = stick.path() + u'/' + files[0];
    CalibrationTransferFlow(view).btnImportClick();
    ASSERT_EQ(view.shown.size(), 2);
    EXPECT_EQ(view.shown[1], QStringLiteral("校准导入完成：\n粮种代码[4][小麦]：已导入校准系数和截距"));
    const std::vector<CalibrationRecord> history = LastCalibrationRecords(4, QStringLiteral("小麦"), 5);
    ASSERT_EQ(history.size(), 2u);
    for (const CalibrationRecord &r : history)
        EXPECT_EQ(r.reason, QStringLiteral("导入自 干燥塔1号"));

    const PlcClient::Registers a = first.Measure(4);
    const PlcClient::Registers b = second.Measure(4);
    EXPECT_EQ(a[4], kReading);
    EXPECT_EQ(b[4], kReading);
    EXPECT_EQ(a[1], 4);
    EXPECT_EQ(b[1], 4);
    // 1 + 0.004 x + 3E-6 x² + 0.35 at 1500: 14.10 % (in hundredths toward
    // zero), not the first-run 15.00 %.
    EXPECT_NEAR(a[3], 1410, 1);
    EXPECT_EQ(b[3], a[3]);
}

} // namespace
