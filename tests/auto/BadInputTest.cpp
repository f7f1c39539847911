// Junk in every field of every page, through the real window: the keypad
// fields through the keypad, the free-text fields through the text dialog,
// the rest typed in; then every save key. Nothing may crash, integer fields
// fall back to their defaults, every message is one of the program's boxes,
// and a new start over the same folder reads back what was stored.
#include "Global.h"
#include "GrainCatalogue.h"
#include "InputDialog.h"
#include "Keypad.h"
#include "ManualModeWindow.h"
#include "Operations.h"
#include "Program.h"
#include "TextForms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include <cmath>

namespace {

QStringList Junk()
{
    return {
        QString(),                    // empty
        QString(100000, u'9'),        // huge number
        QString(5000, QChar(0x6C49)), // huge CJK
        QStringLiteral("abc"),        // no number
        QStringLiteral("-"),          // signs
        QStringLiteral("+7"),
        QStringLiteral("-1e999"), // beyond a double
        QStringLiteral("nan"),
        QStringLiteral("1,5"), // separators
        QStringLiteral("1.2.3"),
        QStringLiteral("中-文"),                                              // the grain names' separator
        QStringLiteral("a\tb\r\nc\x01\x7f") + QChar(0) + QStringLiteral("d"), // control characters
        QStringLiteral("１２．５"),                                           // full-width digits
        QStringLiteral("'; DROP TABLE data;--%s%n"),
    };
}

const QStringList kTitles{QStringLiteral("警告对话框"), QStringLiteral("错误对话框"), QStringLiteral("保存对话框"),
                          QStringLiteral("对话框")};

class BadInput : public ManualModeWindow {
protected:
    void SetUp() override
    {
        StartInManualMode({"--scale", "0.01"}, [] {
            Time1 = 1;
            Time2 = 1;
        });
        AnswerEverything();
    }

    // Every dialog is answered with the junk in hand; every box is noted.
    void AnswerEverything()
    {
        ModalSeam::SetHandler([this](const ModalSeam::ModalRecord &r, QDialog *d) {
            if (auto *calc = qobject_cast<TfrmCalc *>(d)) {
                calc->edtInput->setText(junk);
                calc->edtReturn->click();
                return calc->result();
            }
            if (auto *input = qobject_cast<TfrmInput *>(d)) {
                input->edtInput->setText(junk);
                input->edtReturn->click();
                return input->result();
            }
            boxes << r.title + QStringLiteral(": ") + r.text;
            return int(r.kind == ModalSeam::Kind::Question ? QMessageBox::Yes : QMessageBox::Ok);
        });
    }

    // Keypad fields through the keypad, the two free-text fields through the
    // text dialog, every other editable field typed in.
    void FillPage(const char *page)
    {
        for (QLineEdit *e : Ctl<QWidget>(QLatin1String(page))->findChildren<QLineEdit *>()) {
            const int tag = e->property("Tag").toInt();
            const bool keypad = tag >= 1 && tag <= 27; // typed only through the keypad
            if ((e->isReadOnly() && !keypad) || !e->isEnabled())
                continue;
            if (keypad)
                Touch(e);
            else if (e->objectName() == QLatin1String("edtSampleName"))
                ASSERT_TRUE(Press(w.get(), "sBitBtn28"));
            else if (e->objectName() == QLatin1String("edtPrefix"))
                ASSERT_TRUE(Press(w.get(), "btnOSK"));
            else
                e->setText(junk);
        }
    }

    void Select(const char *list)
    {
        auto *l = Ctl<QListWidget>(QLatin1String(list));
        if (l->count() > 0)
            l->setCurrentRow(0);
    }

    // Every page in turn: its fields filled with the junk, then its keys.
    void Round()
    {
        w->btnTestClick(3);
        FillPage("tsTest");
        Ctl<QCheckBox>(QStringLiteral("cbTestAutoSave"))->setChecked(false); // no CSV files beside the test
        // The test runs on while the other pages are filled, as an operator
        // would leave it; a press of the next round may meet it still running.
        ASSERT_TRUE(Press(w.get(), "btnManTest"));

        w->btnTestClick(5);
        Select("lbType1");
        FillPage("tsStandard");
        ASSERT_TRUE(Press(w.get(), "btnComp"));
        ASSERT_TRUE(Press(w.get(), "btnSwitchCoef"));
        ASSERT_TRUE(Press(w.get(), "btnSave"));

        w->sBitBtn27Click();
        Select("lbType2");
        FillPage("tsIntercept");
        ASSERT_TRUE(Press(w.get(), "btnCopm1"));
        ASSERT_TRUE(Press(w.get(), "btnSave1"));
        Select("lbType2");
        ASSERT_TRUE(Press(w.get(), "btnAdd"));
        Select("lbType2");
        ASSERT_TRUE(Press(w.get(), "btnModfy"));

        w->sBitBtn13Click();
        FillPage("tsWeight");
        ASSERT_TRUE(Press(w.get(), "btnTareSet"));
        ASSERT_TRUE(Press(w.get(), "sBitBtn11"));
        ASSERT_TRUE(Press(w.get(), "sBitBtn12"));

        w->btnTestClick(6);
        FillPage("tsSetting");
        ASSERT_TRUE(Press(w.get(), "btnSetting"));
        ASSERT_TRUE(WaitCalls());

        w->ShowPage("tsSystem");
        FillPage("tsSystem");
        for (const char *box : {"cbAutoRun", "cbAutoSave"})
            Ctl<QCheckBox>(QLatin1String(box))->setChecked(false);
        // No junk is a heartbeat address: nothing is saved and the box says
        // why. With an address there, the rest of the junk goes to the save.
        const QString saved = ReadSetting(QStringLiteral("conn"), QStringLiteral("Port"));
        const qsizetype before = boxes.size();
        ASSERT_TRUE(Press(w.get(), "btnSaveInfo"));
        EXPECT_EQ(boxes.mid(before), QStringList(QStringLiteral(
                                         "警告对话框: 提示：心跳IP必须是IPv4地址 (如192.168.1.100)，参数未保存！")));
        EXPECT_EQ(ReadSetting(QStringLiteral("conn"), QStringLiteral("Port")), saved);
        Ctl<QLineEdit>(QStringLiteral("edtHeartIP"))->setText(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(Press(w.get(), "btnSaveInfo"));
        ASSERT_TRUE(WaitFor([&] { return w->program().operations().BusyKinds() == BusySet{}; }, 20000));
    }

    QString junk;
};

TEST_F(BadInput, EveryFieldEverySaveKeyAndANewStart)
{
    for (const QString &j : Junk()) {
        junk = j;
        SCOPED_TRACE(junk.left(20).toStdString());
        Round();
        for (const QString &box : boxes) {
            const QString title = box.section(QStringLiteral(": "), 0, 0);
            EXPECT_TRUE(kTitles.contains(title)) << box.toStdString();
            EXPECT_FALSE(box.section(QStringLiteral(": "), 1).isEmpty()) << box.toStdString();
        }
        // No integer field takes a text that is not an integer.
        if (junk == QStringLiteral("abc")) {
            EXPECT_EQ(PlcRec.Port, 1502);
            EXPECT_EQ(PlcRec.HeartPort, 8868);
            EXPECT_EQ(Time1, 2);
            EXPECT_EQ(Time2, 20);
            EXPECT_EQ(ConfigRec.Delay, 0);
            Time1 = Time2 = 1;
        }
        boxes.clear();
    }

    // A new start over the same folder: no error box, nothing set aside as
    // damaged, every stored number readable and every grain computable.
    w->close();
    w.reset();
    w = std::make_unique<TfrmMain>(root);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    boxes.clear();
    EXPECT_TRUE(Ctl<QLabel>(QStringLiteral("lblAutoStore"))->text().isEmpty());
    for (const double v : {ConfigRec.StartFreq, ConfigRec.StopFreq, ConfigRec.Freq, ConfigRec.Volume, ConfigRec.Tare,
                           WeightRec.k, WeightRec.b, WeightRec.tare, WeightRec.range})
        EXPECT_TRUE(std::isfinite(v)) << v;
    for (const QString &listText : FillGrainList()) {
        const TGrainRec g = LoadGrainByListText(listText);
        double v = 0;
        for (const QString &c : g.coef)
            EXPECT_TRUE(ParseDouble(c, &v) && std::isfinite(v)) << g.nam.toStdString() << ": " << c.toStdString();
        EXPECT_TRUE(ParseDouble(g.intercept, &v) && std::isfinite(v))
            << g.nam.toStdString() << ": " << g.intercept.left(40).toStdString();
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // "保存信息" removes the start-with-the-system entry: never the user's own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
