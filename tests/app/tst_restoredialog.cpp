// The restore's preview on both panel sizes: as large as the window, its
// list and keys inside it and apart, a long list scrolled rather than cut,
// and the answer each key gives.
#include "ModalSeam.h"
#include "RestoreDialog.h"

#include <QAbstractButton>
#include <QDialog>
#include <QListWidget>
#include <QTest>
#include <QWidget>

namespace {
// Puts the window, the dialog and its nested parts into the same screen coordinates, without which
// contains() and intersects() would compare unrelated origins.
QRect GlobalRect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
} // namespace

class RestoreDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Drops the handler after each row, even one that failed early, as it refers to that row's
    // locals.
    void cleanup() { ModalSeam::ClearHandler(); }

    void fitsTheWindowAndAnswersByItsKeys_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("confirmed");
        for (QSize screen : {QSize(1024, 768), QSize(1024, 600)}) {
            const QByteArray size = QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height());
            QTest::newRow(size + " restore") << screen << QStringLiteral("btnRestoreOk") << true;
            QTest::newRow(size + " cancel") << screen << QStringLiteral("btnRestoreCancel") << false;
        }
    }
    void fitsTheWindowAndAnswersByItsKeys()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, key);
        QFETCH(bool, confirmed);
        QWidget window;
        window.setFixedSize(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // One heading and thirty grain lines, 31 in all, make the list long; the same lines are
        // later compared with what the dialog listed.
        QStringList lines{QStringLiteral("备份来自面板 dryer1，2026-12-18 09:30:00")};
        for (int i = 1; i <= 30; ++i)
            lines << QStringLiteral("小麦%1：系数 1, 0.003, 0, 0, 0 → 1.02, 0.003, 0, 0, 0；截距 0 → -0.45").arg(i);

        QStringList faults;
        QStringList listed;
        // Runs while ConfirmRestoreDialog waits for its answer. It only notes faults, so that one
        // run reports them all, then presses the row's key.
        ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &r, QDialog *d) -> int {
            if (r.objectName != QLatin1String("frmRestore") || r.title != QStringLiteral("恢复备份"))
                faults << QStringLiteral("opened ") + r.objectName + u' ' + r.title;
            if (!GlobalRect(&window).contains(GlobalRect(d)))
                faults << QStringLiteral("leaves the window");
            QList<QWidget *> parts;
            for (const char *name :
                 {"lblRestoreTitle", "lstRestore", "lblRestoreNote", "btnRestoreOk", "btnRestoreCancel"}) {
                auto *w = d->findChild<QWidget *>(QLatin1String(name));
                if (!w || !w->isVisible()) {
                    faults << QLatin1String(name) + QStringLiteral(" missing");
                    continue;
                }
                if (!GlobalRect(d).contains(GlobalRect(w)))
                    faults << QLatin1String(name) + QStringLiteral(" leaves the dialog");
                // Only parts accepted so far are in the list, so each pair is tested once;
                // rectangles that merely touch do not intersect.
                for (QWidget *other : parts)
                    if (GlobalRect(other).intersects(GlobalRect(w)))
                        faults << QLatin1String(name) + QStringLiteral(" meets ") + other->objectName();
                parts << w;
            }
            // Hidden buttons are passed over, since a layout gives them no place and their size
            // says nothing about the panel.
            for (auto *b : d->findChildren<QAbstractButton *>())
                if (b->isVisible() &&
                    (b->height() < 64 || b->fontMetrics().horizontalAdvance(b->text()) + 12 > b->width()))
                    faults << QStringLiteral("small key ") + b->objectName();
            // Texts are read from the items, not from the screen, so rows scrolled out of sight
            // count too. The list itself must fill at least half the dialog's height.
            if (auto *list = d->findChild<QListWidget *>(QStringLiteral("lstRestore"))) {
                for (int i = 0; i < list->count(); ++i)
                    listed << list->item(i)->text();
                if (list->height() * 2 < d->height())
                    faults << QStringLiteral("list %1 high").arg(list->height());
            }
            // Without the key the handler returns the opposite of the expected answer: 0
            // (Rejected) in the restore row, 1 (Accepted) in the cancel row, so the comparison
            // below fails in both.
            auto *k = d->findChild<QAbstractButton *>(key);
            if (!k)
                return int(!confirmed); // a missing key must not pass
            // click() runs the connected slots before it returns, so result() already holds the
            // key's answer.
            k->click();
            return d->result();
        });
        QCOMPARE(ConfirmRestoreDialog(&window, lines), confirmed);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        // Checks order and completeness, and also that the dialog opened: had the handler not run,
        // listed would be empty against 31 lines, even where the cancel row's false had matched.
        QCOMPARE(listed, lines);
    }
};

// Widgets need the application object that this main() creates before the tests run.
QTEST_MAIN(RestoreDialogTest)
#include "tst_restoredialog.moc"
