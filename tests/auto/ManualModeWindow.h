#pragma once
// The real window on the real library and the simulator, entered into manual
// mode through the password keypad, every message box recorded from then on
// (a test takes out the boxes it expects; any other is a finding).
#include "FreePort.h"
#include "ModalSeam.h"
#include "Program.h"
#include "ProgramFolder.h"
#include "SimProcess.h"
#include "WaitFor.h"
#include "WindowHelpers.h"
#include "log4me.h"
#include "uMain.h"

#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ManualModeWindow : public ::testing::Test {
protected:
    // simArgs: the simulator's options; settle: runs after the window loaded
    // its settings (which would put back stored values) and before it shows.
    void StartInManualMode(const std::vector<std::string> &simArgs, const std::function<void()> &settle)
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QLatin1Char('/');
        ASSERT_TRUE(sim.Start(HUMITRO_SIM, simArgs));
        ASSERT_TRUE(PrepareProgramFolder(root, QString(), QStringLiteral(HUMITRO_CORE_LIB),
                                         QString::fromStdString(sim.Pty()), FreeTcpPort(), FreeTcpPort()));
        LogStart(root);
        logging = true;
        w = std::make_unique<TfrmMain>(root);
        if (settle)
            settle();
        w->CreateDataModule();
        w->show();
        auto *ret = w->findChild<QLabel *>(QStringLiteral("lblAutoRet"));
        ASSERT_TRUE(WaitFor([&] { return ret->text() == QStringLiteral("扦捡系统连接成功！"); }, 15000));

        AnswerKeypadWith(QStringLiteral(HUMITRO_INITIAL_PASSWORD));
        w->btnAutoClick(2);
        ASSERT_EQ(w->currentPage()->objectName(), QStringLiteral("tsManual"));
        ModalSeam::SetHandler([this](const ModalSeam::ModalRecord &r, QDialog *) {
            boxes << r.title + QStringLiteral(": ") + r.text;
            return int(QMessageBox::Ok);
        });
    }

    // Serves events until the window's calls off the UI thread are back and
    // what follows them is shown.
    bool WaitCalls(int ms = 20000)
    {
        return WaitFor([&] { return w->program().operations().CallsRunning() == 0; }, ms);
    }

    void TearDown() override
    {
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
        if (w)
            w->close();
        w.reset();
        ModalSeam::ClearHandler();
        if (logging)
            LogStop();
        sim.Stop();
    }

    template <typename T>
    T *Ctl(const QString &name) const
    {
        T *c = w->findChild<T *>(name);
        EXPECT_TRUE(c) << name.toStdString();
        return c;
    }

    QTemporaryDir dir;
    QString root;
    SimProcess sim;
    bool logging = false;
    std::unique_ptr<TfrmMain> w;
    QStringList boxes;
};
