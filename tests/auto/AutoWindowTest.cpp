// The main window with the real library and the simulator: entering manual
// mode through the password closes the sampling system's port, "自动" opens
// it again, and a wrong password leaves automatic mode running.
#include "ActuatorLib.h"
#include "AutoMode.h"
#include "Keypad.h"
#include "ModalSeam.h"
#include "PlcClient.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Answers the password keypad by pressing the keys of text, then Return.
void AnswerKeypadWith(const QString &text)
{
    ModalSeam::SetHandler([text](const ModalSeam::ModalRecord &, QDialog *dialog) {
        auto *calc = qobject_cast<TfrmCalc *>(dialog);
        if (!calc)
            return int(QDialog::Rejected);
        for (QChar ch : text)
            calc->findChild<QAbstractButton *>(QStringLiteral("edt") + ch)->click();
        calc->findChild<QAbstractButton *>(QStringLiteral("edtReturn"))->click();
        return calc->result();
    });
}

bool PlcCanConnect(int port)
{
    bool ok = false;
    std::thread t([&] {
        PlcClient c;
        ok = c.Connect("127.0.0.1", port, 300);
    });
    t.join();
    return ok;
}

bool WaitFor(const std::function<bool()> &cond, int ms)
{
    QDeadlineTimer t(ms);
    while (!cond()) {
        if (t.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(AutoModeWindow, PasswordLeavesAutomaticModeAndClosesThePort)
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
        ASSERT_TRUE(ret);
        ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));
        EXPECT_TRUE(PlcCanConnect(port));

        AnswerKeypadWith(QStringLiteral("123"));
        w.btnAutoClick(2);
        EXPECT_EQ(w.currentPage()->objectName(), QStringLiteral("tsAuto"));
        EXPECT_TRUE(PlcCanConnect(port)); // a wrong password changes nothing

        AnswerKeypadWith(QStringLiteral(HUMITRO_INITIAL_PASSWORD));
        w.btnAutoClick(2);
        EXPECT_EQ(w.currentPage()->objectName(), QStringLiteral("tsManual"));
        EXPECT_FALSE(PlcCanConnect(port));

        ModalSeam::ClearHandler();
        w.btnAutoClick(1);
        EXPECT_EQ(w.currentPage()->objectName(), QStringLiteral("tsAuto"));
        EXPECT_TRUE(WaitFor([&] { return PlcCanConnect(port); }, 10000));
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
