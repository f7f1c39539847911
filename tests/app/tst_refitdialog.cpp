// The refit's review on both panel sizes: as large as the window, its keys
// and lines inside it and apart, the answer the key gives, and the lines of
// a curve that rises and of one that folds; the curve dialog's history lines,
// which name the record a result's calibration points to and why it changed.
#include "CurveDialog.h"
#include "ModalSeam.h"
#include "RefitDialog.h"

#include <QAbstractButton>
#include <QChartView>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace {

// Eleven pairs over 1000..2000 mV on moisture = 4 + 0.003 (x - 1000), the
// fourth 0.2 % above it.
RefitReview Review(bool monotonic)
{
    // The refit is filled in by hand rather than computed, so a test can ask for either verdict:
    // the coefficients and pairs stay the same and only the monotonic flag differs.
    RefitReview r;
    r.grainName = QStringLiteral("小麦");
    r.cod = 4;
    r.today = {QStringLiteral("1"), QStringLiteral("0.003"), QStringLiteral("0"), QStringLiteral("0"),
               QStringLiteral("0")};
    r.todayIntercept = QStringLiteral("0");
    r.refit.coef = {QStringLiteral("1.02"), QStringLiteral("0.003"), QStringLiteral("0"), QStringLiteral("0"),
                    QStringLiteral("0")};
    r.refit.r2 = 0.999;
    r.refit.monotonic = monotonic;
    // The range matches the first and last raw value of the loop below; the folding row later
    // looks for "1000" in the warning, so a change here has to be carried over there.
    r.refit.rawMin = 1000;
    r.refit.rawMax = 2000;
    // For i = 3 the raw value is 1300, the pair is 4.9 against 5.1 and the residual is -0.18; the
    // other pairs lie 0.02 apart with residual 0.01. Residuals are appended in step with the
    // pairs, since the expected fit line names the worst one by its position.
    for (int i = 0; i <= 10; ++i) {
        const double raw = 1000 + 100 * i;
        const double off = i == 3 ? 0.2 : 0.02;
        r.pairs << LabPair{4 + 0.003 * (raw - 1000), 4 + 0.003 * (raw - 1000) + off, raw, {}};
        r.refit.residuals << (i == 3 ? -0.18 : 0.01);
    }
    return r;
}

// Screen coordinates let widgets at different depths of nesting be compared with each other and
// with the window; geometry() would be relative to each one's own parent.
QRect GlobalRect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

} // namespace

class RefitDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each data row, also when a failed check left the test early, so no handler
    // outlives the locals it captured by reference.
    void cleanup() { ModalSeam::ClearHandler(); }

    void fitsTheWindowAndAnswersByItsKeys_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("monotonic");
        QTest::addColumn<bool>("applied");
        // Two rows per size: apply goes with the rising curve and cancel with the folding one, so
        // both keys and both texts of the monotonic line are met on each panel.
        for (QSize screen : {QSize(1024, 768), QSize(1024, 600)}) {
            const QByteArray size = QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height());
            QTest::newRow(size + " apply") << screen << QStringLiteral("btnRefitApply") << true << true;
            QTest::newRow(size + " cancel, folds") << screen << QStringLiteral("btnRefitCancel") << false << false;
        }
    }
    void fitsTheWindowAndAnswersByItsKeys()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, key);
        QFETCH(bool, monotonic);
        QFETCH(bool, applied);
        QWidget window;
        window.setFixedSize(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Findings are collected as text and checked after the dialog has closed: a QVERIFY inside
        // the handler would leave only the lambda, not the test, and the first finding would hide
        // the rest.
        QStringList faults;
        QString fitLine, monotonicLine;
        int opened = 0;
        // Called while ReviewRefit has its dialog open; it measures the visible dialog, copies out
        // the texts, presses the row's key and hands back the result.
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *d) -> int {
            ++opened;
            if (r.objectName != QLatin1String("frmRefit") || r.title != QStringLiteral("曲线重新拟合"))
                faults << QStringLiteral("opened ") + r.objectName + u' ' + r.title;
            // The dialog is to be 24 pixels smaller than the window each way: 1000x744 on 1024x768
            // and 1000x576 on 1024x600.
            if (d->size() != screen - QSize(24, 24))
                faults << QStringLiteral("size %1x%2").arg(d->width()).arg(d->height());
            if (!GlobalRect(&window).contains(GlobalRect(d)))
                faults << QStringLiteral("leaves the window");
            // Holds the parts already found, so each new part is compared with those before it and
            // no pair is reported twice. A missing or hidden part is noted and left out of the
            // comparison.
            QList<QWidget *> parts;
            for (const char *name : {"btnRefitApply", "btnRefitCancel", "lblRefitFit", "lblRefitMonotonic",
                                     "chartRefit", "lblRefitTitle"}) {
                auto *w = d->findChild<QWidget *>(QLatin1String(name));
                if (!w || !w->isVisible()) {
                    faults << QLatin1String(name) + QStringLiteral(" missing");
                    continue;
                }
                if (!GlobalRect(d).contains(GlobalRect(w)))
                    faults << QLatin1String(name) + QStringLiteral(" leaves the dialog");
                for (QWidget *other : parts)
                    if (GlobalRect(other).intersects(GlobalRect(w)))
                        faults << QLatin1String(name) + QStringLiteral(" meets ") + other->objectName();
                parts << w;
            }
            // A key needs 64 pixels of height and 12 pixels of width beyond its text: a text 100
            // wide asks for a key of at least 112.
            for (auto *b : d->findChildren<QAbstractButton *>())
                if (b->height() < 64 || b->fontMetrics().horizontalAdvance(b->text()) + 12 > b->width())
                    faults << QStringLiteral("small key ") + b->objectName();
            // The chart has to take at least half the dialog's height, 372 of 744 or 288 of 576;
            // doubling the chart's height avoids rounding from an integer division.
            if (auto *chart = d->findChild<QChartView *>(); chart && chart->height() * 2 < d->height())
                faults << QStringLiteral("chart %1 high").arg(chart->height());
            if (auto *l = d->findChild<QLabel *>(QStringLiteral("lblRefitFit")))
                fitLine = l->text();
            if (auto *l = d->findChild<QLabel *>(QStringLiteral("lblRefitMonotonic")))
                monotonicLine = l->text();
            // In the apply row Accepted would match the expected answer, but a missing
            // btnRefitApply is already among the faults from the loop over the names.
            auto *k = d->findChild<QAbstractButton *>(key);
            if (!k)
                return int(QDialog::Accepted); // a missing key must not pass as a cancel
            k->click();
            return d->result();
        });
        QCOMPARE(ReviewRefit(&window, Review(monotonic)), applied);
        // Without this count the cancel row could pass with no dialog at all: false would be the
        // expected answer and the list of faults would be empty.
        QCOMPARE(opened, 1);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        // The largest residual is taken by size without its sign, so -0.18 shows as 0.18, and
        // index 3 is shown as the fourth pair.
        QCOMPARE(fitLine, QStringLiteral("化验比对 n=11，R²=0.9990，最大残差 0.18 %（第4对）。"));
        if (monotonic)
            QCOMPARE(monotonicLine, QStringLiteral("曲线单调"));
        else
            QVERIFY2(monotonicLine.startsWith(QStringLiteral("警告：")) &&
                         monotonicLine.contains(QStringLiteral("1000")),
                     qPrintable(monotonicLine));
    }

    void historyLinesNameTheRecordAndItsReason()
    {
        // HistoryText is called directly on a record filled in here, so neither a dialog nor a
        // stored history is needed.
        CalibrationRecord r;
        r.id = 12;
        r.tim = QStringLiteral("2026-12-18 09:30:00");
        r.kind = CalibrationKind::Intercept;
        r.before = {QStringLiteral("0")};
        r.after = {QStringLiteral("-0.45")};
        r.reason = QStringLiteral("化验比对：n=6，偏差-0.45%，SEP 0.03%");
        QCOMPARE(HistoryText(r),
                 QStringLiteral("#12  2026-12-18 09:30:00  截距  0 → -0.45\n原因：化验比对：n=6，偏差-0.45%，"
                                "SEP 0.03%"));
        // With no reason the whole second line goes, its label and the line break included.
        r.reason.clear();
        QCOMPARE(HistoryText(r), QStringLiteral("#12  2026-12-18 09:30:00  截距  0 → -0.45"));
    }
};

// Supplies main() with the application object widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(RefitDialogTest)
#include "tst_refitdialog.moc"
