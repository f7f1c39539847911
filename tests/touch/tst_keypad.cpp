// The numeric keypad: key rules, write-back, masking, the prompt and placement.
#include "Keypad.h"
#include "ModalSeam.h"
#include "TouchInput.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {
// Plays one token on the open keypad. Tokens: a digit, "+/-", ".", "Del",
// "Esc", "Ret", "Close"; "Home"/"End" put the caret there (the operator
// touching the display); "Caret n" puts it at n; "Sel s,n" selects n
// characters from s.
void play(TfrmCalc *calc, const QString &token)
{
    // The digit keys are found by object name, "edt" plus the digit, so token "7" clicks edt7. The
    // dot is one character too but no digit, and falls through to its own branch.
    if (token.size() == 1 && token[0].isDigit()) {
        calc->findChild<QPushButton *>(QStringLiteral("edt") + token)->click();
    } else if (token == QLatin1String("+/-")) {
        calc->edtAdd->click();
    } else if (token == QLatin1String(".")) {
        calc->edtDoc->click();
    } else if (token == QLatin1String("Del")) {
        calc->edtDel->click();
    } else if (token == QLatin1String("Esc")) {
        calc->edtEsc->click();
    } else if (token == QLatin1String("Ret")) {
        calc->edtReturn->click();
    } else if (token == QLatin1String("Close")) {
        calc->edtClose->click();
    } else if (token == QLatin1String("Home")) {
        // Placing the caret also drops the selection the keypad opens with, so a digit played next
        // is inserted instead of replacing the whole text.
        calc->edtInput->setCursorPosition(0);
    } else if (token == QLatin1String("End")) {
        calc->edtInput->setCursorPosition(int(calc->edtInput->text().size()));
    } else if (token.startsWith(QLatin1String("Caret "))) {
        calc->edtInput->setCursorPosition(token.mid(6).toInt());
    } else if (token.startsWith(QLatin1String("Sel "))) {
        // The second number is a length, not an end: "Sel 1,2" on 12.5 selects the characters
        // "2.".
        const QStringList sn = token.mid(4).split(QLatin1Char(','));
        calc->edtInput->setSelection(sn[0].toInt(), sn[1].toInt());
    } else {
        // QFAIL marks the test as failed but returns from this function alone; the caller goes on
        // with its next token.
        QFAIL(qPrintable(QStringLiteral("unknown token ") + token));
    }
}

// What the handler notes while the keypad is open, for the test to compare once the call that
// opened it has returned. A test may reuse one for several openings: opened then adds up and the
// other fields hold the latest.
struct Seen {
    int opened = 0;
    ModalSeam::ModalRecord record;
    QPoint pos;
    QString display; // real text before the last token
    QString shown;   // what the display showed (masked or not)
    bool wasWholeSelected = false;
    bool wasCurrent = false;
    // The start value matches no real target: fields use tags 1 to 27 and the prompt uses 0.
    int target = -2; // what the keypad was open for
};

// Answers the keypad with the tokens; the last token is the closing one
// (or none: the dialog is then hidden by the seam, as a rejected keypad).
void answerWith(const QStringList &tokens, Seen *seen)
{
    // The tokens are copied because the handler runs after this function has returned. Seen is
    // held by pointer, so it must outlive each dialog opened while the handler is set.
    ModalSeam::SetHandler([tokens, seen](const ModalSeam::ModalRecord &record, QDialog *dialog) {
        auto *calc = qobject_cast<TfrmCalc *>(dialog);
        // Another kind of dialog is turned away uncounted, so opened stays a count of keypads.
        if (!calc)
            return int(QDialog::Rejected);
        ++seen->opened;
        seen->record = record;
        seen->pos = calc->pos();
        seen->wasCurrent = CurrentKeypad() == calc;
        seen->target = calc->target();
        // Empty text cannot have a selection, so it passes as wholly selected. Otherwise the
        // selection must start at 0 and be as long as the text.
        seen->wasWholeSelected = calc->edtInput->text().isEmpty() ||
                                 (calc->edtInput->selectionStart() == 0 &&
                                  calc->edtInput->selectedText().size() == calc->edtInput->text().size());
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            // Read before the last token because that one normally closes the keypad. The keypad's
            // displayText gives the real text, while the line edit's own displayText gives what is
            // drawn, with mask characters where it is masked.
            if (i == tokens.size() - 1) {
                seen->display = calc->displayText();
                seen->shown = calc->edtInput->displayText();
            }
            play(calc, tokens[i]);
        }
        // With no tokens the loop above does not run, so the display is read here instead.
        if (tokens.isEmpty()) {
            seen->display = calc->displayText();
            seen->shown = calc->edtInput->displayText();
        }
        // Stays at Rejected unless a played key confirmed, so a keypad left open counts as not
        // confirmed.
        return calc->result();
    });
}
} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the test of the same name, which then runs once per row.
class TstKeypad : public QObject {
    Q_OBJECT
private slots:
    // Clearing before and after each row keeps a handler from answering dialogs of a later test,
    // even when a check fails and leaves its test early. realModalLoop depends on none being set.
    void init() { ModalSeam::ClearHandler(); }
    void cleanup() { ModalSeam::ClearHandler(); }

    void layout();
    void keyRules_data();
    void keyRules();
    void openingEmptiesPromptResult();
    void maskedEntry();
    void promptResultAndPlacement_data();
    void promptResultAndPlacement();
    void keypadPosition_data();
    void keypadPosition();
    void keypadFollowsMovedFields();
    void fitKeypad_data();
    void fitKeypad();
    void promptSaysWhyAnEntryIsRefused();
    void invalidTargets();
    void realModalLoop();
};

void TstKeypad::layout()
{
    TfrmCalc calc;
    QVERIFY(calc.windowFlags() & Qt::FramelessWindowHint);
    // The title line on top, the display and the keys under it.
    const QPoint down(0, TfrmCalc::kTitleHeight);
    // The sizes and places below are those of the keypad without its title line; each is moved
    // down by the height of that line.
    QCOMPARE(calc.size(), QSize(479, 316) + QSize(0, down.y()));
    // A QRect's bottom is its last row of pixels, so a title that fills its strip exactly still
    // passes.
    QVERIFY(calc.lblTitle->geometry().bottom() < down.y());
    QCOMPARE(calc.edtInput->geometry(), QRect(QPoint(20, 15) + down, QSize(341, 54)));
    QCOMPARE(calc.edtClose->geometry(), QRect(QPoint(430, 15) + down, QSize(32, 32)));
    // Keypad order: 1 2 3 / 4 5 6 / 7 8 9 0 ; +/- and "." in column 4.
    const QHash<QString, QPoint> at = {{"edt1", {20, 85}},     {"edt2", {110, 85}},   {"edt3", {200, 85}},
                                       {"edtAdd", {290, 85}},  {"edtDel", {390, 85}}, {"edt4", {20, 160}},
                                       {"edt5", {110, 160}},   {"edt6", {200, 160}},  {"edtDoc", {290, 160}},
                                       {"edtEsc", {390, 160}}, {"edt7", {20, 235}},   {"edt8", {110, 235}},
                                       {"edt9", {200, 235}},   {"edt0", {290, 235}},  {"edtReturn", {390, 235}}};
    for (auto it = at.cbegin(); it != at.cend(); ++it) {
        auto *key = calc.findChild<QPushButton *>(it.key());
        // Stops here with the name of the missing key, before the null pointer would be used.
        QVERIFY2(key, qPrintable(it.key()));
        QCOMPARE(key->geometry(), QRect(it.value() + down, QSize(71, 61)));
        // A key that took the focus would draw it away from the display, where the caret and the
        // selection are.
        QCOMPARE(key->focusPolicy(), Qt::NoFocus);
    }
    for (int d = 0; d <= 9; ++d) {
        auto *key = calc.findChild<QPushButton *>(QStringLiteral("edt%1").arg(d));
        // Name, Tag and label must all agree on the digit.
        QCOMPARE(key->property("Tag").toInt(), d);
        QCOMPARE(key->text(), QString::number(d));
    }
}

void TstKeypad::keyRules_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QString>("display"); // before the last token
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("field"); // field text afterwards

    using L = QStringList;
    QTest::newRow("first digit replaces") << "12.5" << L{"3", "Ret"} << "3" << true << "3";
    QTest::newRow("later digits append") << "12.5" << L{"3", "4", ".", "5", "Ret"} << "34.5" << true << "34.5";
    // Unlike a digit, the sign does not replace the selected text but goes in front of it.
    QTest::newRow("+/- prefixes") << "12.5" << L{"+/-", "Ret"} << "-12.5" << true << "-12.5";
    QTest::newRow("+/- does not toggle") << "-5" << L{"+/-", "Ret"} << "--5" << true << "--5";
    QTest::newRow("dot at caret 0") << "12" << L{".", "Ret"} << ".12" << true << ".12";
    // The sign leaves the caret behind it, so the digit lands there and not at the end: 12.5
    // becomes -12.5, then -712.5.
    QTest::newRow("digit after +/- appends") << "12.5" << L{"+/-", "7", "Ret"} << "-712.5" << true << "-712.5";
    QTest::newRow("empty return writes empty") << "" << L{"Ret"} << "" << true << "";
    QTest::newRow("esc then return empties") << "12.5" << L{"Esc", "Ret"} << "" << true << "";
    QTest::newRow("esc keeps keypad open") << "12.5" << L{"Esc", "9", "Ret"} << "9" << true << "9";
    // The display has changed to 3, but without Return nothing is written back.
    QTest::newRow("close leaves field") << "12.5" << L{"3", "Close"} << "3" << false << "12.5";
    QTest::newRow("delete caret 0 no change") << "12.5" << L{"Home", "Del", "Ret"} << "12.5" << true << "12.5";
    QTest::newRow("delete whole selection") << "12.5" << L{"Del", "Ret"} << "" << true << "";
    // Del works like backspace: 12.5 loses the 5, then the dot, and the 7 makes 127.
    QTest::newRow("delete before caret") << "12.5" << L{"End", "Del", "Del", "7", "Ret"} << "127" << true << "127";
    // The caret stands between 2 and the dot. Del takes the 2 and the 0 goes into its place,
    // giving 10.5.
    QTest::newRow("delete mid caret") << "12.5" << L{"Caret 2", "Del", "0", "Ret"} << "10.5" << true << "10.5";
    // A partial selection is not replaced: "2." is selected, yet the 3 goes in at its start and
    // both characters stay.
    QTest::newRow("partial selection collapses") << "12.5" << L{"Sel 1,2", "3", "Ret"} << "132.5" << true << "132.5";
    // Here ".5" is selected, but Del removes the 2 in front of the selection and leaves the
    // selected text alone.
    QTest::newRow("delete with partial selection") << "12.5" << L{"Sel 2,2", "Del", "Ret"} << "1.5" << true << "1.5";
    QTest::newRow("digit at home inserts") << "12.5" << L{"Home", "9", "Ret"} << "912.5" << true << "912.5";
    // The sign goes in at the caret, which is behind the two dots by now. Text that is no number
    // is confirmed as it stands.
    QTest::newRow("no check of text") << "" << L{".", ".", "+/-", "Ret"} << "..-" << true << "..-";
}

void TstKeypad::keyRules()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, tokens);
    QFETCH(QString, display);
    QFETCH(bool, confirmed);
    QFETCH(QString, field);

    QWidget window;
    auto *edit = new QLineEdit(initial, &window);
    Seen seen;
    answerWith(tokens, &seen);
    QCOMPARE(ShowKeypadFor(edit, 5, QPoint(10, 20), false), confirmed);
    QCOMPARE(seen.opened, 1);
    // The first-digit rule rests on this: a digit replaces the old value because the keypad opens
    // with all of it selected.
    QVERIFY(seen.wasWholeSelected);
    QCOMPARE(seen.display, display);
    QCOMPARE(edit->text(), field);
    QCOMPARE(seen.target, 5);
    // Once the keypad has closed, confirmed or not, there is no current one.
    QCOMPARE(CurrentKeypad(), nullptr);
}

void TstKeypad::openingEmptiesPromptResult()
{
    QWidget window;
    auto *edit = new QLineEdit(QStringLiteral("1"), &window);
    Seen seen;
    answerWith({"Close"}, &seen);
    ShowKeypadFor(edit, 12, QPoint(), false);
    QVERIFY(seen.wasCurrent);
    QCOMPARE(seen.record.kind, ModalSeam::Kind::Dialog);
    QCOMPARE(seen.record.objectName, QStringLiteral("frmCalc"));
    QCOMPARE(seen.target, 12);
    // A prompt answers what its own opening confirmed, never an earlier one's text.
    answerWith({"4", "Ret"}, &seen);
    // The fallback text makes an unconfirmed prompt show up as a readable mismatch.
    QCOMPARE(ShowKeypadPrompt(&window, 0, 0).value_or(QStringLiteral("<none>")), QStringLiteral("4"));
    answerWith({"Close"}, &seen);
    // The 4 confirmed just before must not come back from a prompt that was closed.
    QVERIFY(!ShowKeypadPrompt(&window, 0, 0).has_value());
}

void TstKeypad::maskedEntry()
{
    QWidget window;
    auto *password = new QLineEdit(QStringLiteral("1234"), &window);
    Seen seen;
    // Tag 23 is masked even when the caller forgets to ask.
    answerWith({"Ret"}, &seen);
    QVERIFY(ShowKeypadFor(password, 23, QPoint(), false));
    QCOMPARE(seen.shown, QStringLiteral("####"));
    QCOMPARE(password->text(), QStringLiteral("1234"));

    // The 5 replaces the old 1234, the 6 follows and the sign goes in behind them. Masking changes
    // the drawing alone: three marks are shown and the real text reaches the field.
    answerWith({"5", "6", "+/-", "Ret"}, &seen);
    QVERIFY(ShowKeypadFor(password, 23, QPoint(), false));
    QCOMPARE(seen.display, QStringLiteral("56-"));
    QCOMPARE(seen.shown, QStringLiteral("###"));
    QCOMPARE(password->text(), QStringLiteral("56-"));

    auto *plain = new QLineEdit(QStringLiteral("77"), &window);
    answerWith({"Ret"}, &seen);
    // The tag just below the masked one shows its text in the clear.
    QVERIFY(ShowKeypadFor(plain, 22, QPoint(), false));
    QCOMPARE(seen.shown, QStringLiteral("77"));
}

void TstKeypad::promptResultAndPlacement_data()
{
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("result");
    QTest::newRow("confirmed, type 2") << QStringList{"4", "8", "0", "Ret"} << 150 << true << "480";
    QTest::newRow("confirmed, other") << QStringList{"4", "8", "0", "Ret"} << 250 << true << "480";
    QTest::newRow("closed") << QStringList{"4", "8", "Close"} << 250 << false << "";
    QTest::newRow("left open") << QStringList{"4"} << 150 << false << "";
    // Confirming nothing still gives a value, an empty one. The closed prompt gives none, which is
    // why the result and the confirmed flag are compared separately.
    QTest::newRow("empty confirmed") << QStringList{"Ret"} << 150 << true << "";
}

void TstKeypad::promptResultAndPlacement()
{
    QFETCH(QStringList, tokens);
    QFETCH(int, dy);
    QFETCH(bool, confirmed);
    QFETCH(QString, result);
    QWidget mainWindow;
    mainWindow.move(13, 17);
    Seen seen;
    answerWith(tokens, &seen);
    const std::optional<QString> keypadText = ShowKeypadPrompt(&mainWindow, 300, dy);
    QCOMPARE(keypadText.has_value(), confirmed);
    QCOMPARE(keypadText.value_or(QString()), result);
    QCOMPARE(seen.target, 0);
    // The offsets count from the main window's corner: 13 + 300 across, and 17 + 150 or 17 + 250
    // down.
    QCOMPARE(seen.pos, QPoint(313, 17 + dy));
    QVERIFY(seen.shown.isEmpty() || seen.shown.count(QLatin1Char('#')) == seen.shown.size());
    QCOMPARE(CurrentKeypad(), nullptr);
}

// A page with all 27 fields at distinct places; 18 and 19 in a group box.
struct Fixture {
    // Owns the page, the group box and the fields through Qt's parent links, so the plain pointers
    // below stay valid as long as the fixture lives.
    QWidget mainWindow;
    QWidget *page = nullptr;
    // Indexed by tag. Slot 0 stays null because no field has that tag.
    QLineEdit *fields[28] = {};
    Fixture()
    {
        mainWindow.resize(1024, 768);
        mainWindow.move(7, 11);
        page = new QWidget(&mainWindow);
        page->setGeometry(0, 0, 1024, 768);
        auto *group = new QGroupBox(page);
        group->setGeometry(500, 500, 300, 200);
        for (int tag = 1; tag <= 27; ++tag) {
            // The geometry of these two counts from the group box, not from the page, so their
            // pos() alone does not tell where they are in the window.
            QWidget *parent = (tag == 18 || tag == 19) ? static_cast<QWidget *>(group) : page;
            fields[tag] = new QLineEdit(parent);
            fields[tag]->setProperty("Tag", tag);
            // Different steps across and down give each tag its own place, so a position worked
            // out from the wrong field shows. Field 1 is wider than the rest to tell its width
            // from theirs.
            fields[tag]->setGeometry(200 + 3 * tag, 400 + 2 * tag, tag == 1 ? 121 : 90, 33);
        }
    }
    // Fields 1 and 17 are passed for each tag because some positions depend on the width of the
    // first or the place of the second.
    QPoint at(int tag) { return KeypadPosition(tag, &mainWindow, fields[tag], fields[1], fields[17]); }
};

void TstKeypad::keypadPosition_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QPoint>("expected");
    // Window at (7, 11); field n at (200 + 3n, 400 + 2n), 90 x 33 (edtMois1 121 wide).
    QTest::newRow("tag 1") << 1 << QPoint(336, 313);
    // Across: window 7, field 206, width 121 of field 1 and a gap of 5 make 339. Down: 11 + 404 -
    // 100 makes 315.
    QTest::newRow("tag 2") << 2 << QPoint(339, 315);
    QTest::newRow("tag 3") << 3 << QPoint(329, 317);
    // Positions may lie outside the window, here left of it. Bringing the keypad back in is left
    // to the opening, tested below.
    QTest::newRow("tag 4") << 4 << QPoint(-254, 319);
    QTest::newRow("tag 5") << 5 << QPoint(-251, 321);
    QTest::newRow("tag 6") << 6 << QPoint(351, 173);
    QTest::newRow("tag 7") << 7 << QPoint(354, 175);
    QTest::newRow("tag 8") << 8 << QPoint(344, 177);
    QTest::newRow("tag 9") << 9 << QPoint(-239, 179);
    QTest::newRow("tag 10") << 10 << QPoint(-236, 181);
    QTest::newRow("tag 11") << 11 << QPoint(365, 536);
    QTest::newRow("tag 12") << 12 << QPoint(363, 538);
    QTest::newRow("tag 13") << 13 << QPoint(371, 660);
    QTest::newRow("tag 14") << 14 << QPoint(374, 662);
    QTest::newRow("tag 15") << 15 << QPoint(347, 424);
    QTest::newRow("tag 16") << 16 << QPoint(350, 426);
    QTest::newRow("tag 17") << 17 << QPoint(-217, 428);
    QTest::newRow("tag 18 by edtWeight3") << 18 << QPoint(38, 358);
    // Same column as tag 18 and 60 lower, both measured from field 17.
    QTest::newRow("tag 19 by edtWeight3") << 19 << QPoint(38, 418);
    QTest::newRow("tag 20") << 20 << QPoint(362, 439);
    QTest::newRow("tag 21") << 21 << QPoint(365, 441);
    QTest::newRow("tag 22") << 22 << QPoint(398, 628);
    QTest::newRow("tag 23") << 23 << QPoint(311, 667);
    QTest::newRow("tag 24") << 24 << QPoint(405, 339);
    QTest::newRow("tag 25") << 25 << QPoint(408, 281);
    QTest::newRow("tag 26") << 26 << QPoint(325, 583);
    QTest::newRow("tag 27") << 27 << QPoint(328, 585);
}

void TstKeypad::keypadPosition()
{
    QFETCH(int, tag);
    QFETCH(QPoint, expected);
    Fixture fx;
    QCOMPARE(fx.at(tag), expected);
    // And the keypad opens there when that is on the window and leaves the
    // field in sight; else as near as it can.
    Seen seen;
    answerWith({"Close"}, &seen);
    ShowKeypadFor(fx.fields[tag], tag, fx.at(tag), false);
    const QSize size(479, 316 + TfrmCalc::kTitleHeight);
    // Mapped to screen coordinates because fields 18 and 19 sit in the group box and the keypad's
    // position is a screen position too.
    const QRect field(fx.fields[tag]->mapToGlobal(QPoint(0, 0)), fx.fields[tag]->size());
    const QRect screen = fx.mainWindow.frameGeometry();
    // The exact place is demanded where it is usable as it stands. Tag 4 wants x = -254, outside
    // the window, so it has to meet just the two checks below.
    if (screen.contains(QRect(expected, size)) && !QRect(expected, size).intersects(field))
        QCOMPARE(seen.pos, expected);
    QVERIFY(screen.contains(QRect(seen.pos, size)));
    QVERIFY(!QRect(seen.pos, size).intersects(field));
}

void TstKeypad::fitKeypad_data()
{
    QTest::addColumn<QPoint>("preferred");
    QTest::addColumn<QRect>("field");
    QTest::addColumn<QPoint>("placed");
    // A 479 x 360 keypad on a 1024 x 600 window at (0, 0).
    QTest::newRow("clear of the field: stays") << QPoint(300, 100) << QRect(50, 120, 200, 44) << QPoint(300, 100);
    // Just the coordinate that is out of bounds changes: x goes from -250 to 0 and y stays 100.
    QTest::newRow("off the left edge: in") << QPoint(-250, 100) << QRect(600, 120, 200, 44) << QPoint(0, 100);
    // 400 + 360 would end at 760, so the keypad moves up until it ends at 600, which is y = 240.
    QTest::newRow("below the foot: up") << QPoint(500, 400) << QRect(50, 120, 200, 44) << QPoint(500, 240);
    // The field ends at 100 + 44 = 144 and a gap of 8 gives 152. The keypad then ends at 512,
    // still on the window.
    QTest::newRow("over the field: below it") << QPoint(100, 50) << QRect(150, 100, 110, 44) << QPoint(100, 152);
    // Below the field the keypad would start at 552 and run off the window, so it goes above, at y
    // = 132.
    QTest::newRow("over a low field: above it")
        << QPoint(100, 300) << QRect(150, 500, 110, 44) << QPoint(100, 500 - 8 - 360);
    // There is no room above or below, so the keypad moves to x = 318, where its right side ends
    // at 797 of 1024.
    QTest::newRow("over a field as tall as the window: beside it")
        << QPoint(100, 0) << QRect(200, 0, 110, 600) << QPoint(200 + 110 + 8, 0);
}

void TstKeypad::fitKeypad()
{
    QFETCH(QPoint, preferred);
    QFETCH(QRect, field);
    QFETCH(QPoint, placed);
    QCOMPARE(FitKeypad(preferred, QSize(479, 360), field, QRect(0, 0, 1024, 600)), placed);
}

// A refused entry is said on the title line; the keypad stays open, empty, for the next.
void TstKeypad::promptSaysWhyAnEntryIsRefused()
{
    QWidget mainWindow;
    QStringList lines; // the title line when opened, after each Return
    QStringList displays;
    // Written out instead of using answerWith because the title and the display have to be read
    // after each Return, not once before the last token.
    ModalSeam::SetHandler([&](const ModalSeam::ModalRecord &, QDialog *dialog) {
        auto *calc = qobject_cast<TfrmCalc *>(dialog);
        lines << calc->lblTitle->text();
        for (const char *entry : {"1", "2"}) {
            play(calc, QLatin1String(entry));
            play(calc, QStringLiteral("Ret"));
            lines << calc->lblTitle->text();
            displays << calc->displayText();
            // An accepted entry closes the keypad, and a further key would then be played on a
            // closed dialog.
            if (!calc->isVisible())
                break;
        }
        return calc->result();
    });
    // The check answers with an empty string to accept an entry, or with the message to show when
    // it refuses.
    auto check = [](const QString &typed) {
        return typed == QLatin1String("2") ? QString() : QStringLiteral("口令错误！");
    };
    QCOMPARE(ShowKeypadPrompt(&mainWindow, 0, 0, check).value_or(QStringLiteral("<none>")), QStringLiteral("2"));
    // The third line is still the error message: accepting the 2 closes the keypad without putting
    // the title back.
    QCOMPARE(lines, QStringList({"请输入口令", "口令错误！", "口令错误！"}));
    // The refused 1 has been wiped from the display, while the accepted 2 is still there.
    QCOMPARE(displays, QStringList({"", "2"}));
    // A message from the opening on (a lock-out), in place of the title.
    lines.clear();
    // The handler from above is still in place and plays both entries. This check refuses each of
    // them, so the keypad ends without a value.
    QVERIFY(!ShowKeypadPrompt(
                 &mainWindow, 0, 0, [](const QString &) { return QStringLiteral("稍后"); }, QStringLiteral("稍后"))
                 .has_value());
    QCOMPARE(lines.first(), QStringLiteral("稍后"));
}

void TstKeypad::keypadFollowsMovedFields()
{
    Fixture fx;
    // Positions are worked out afresh on each call, so a field moved up by 100 takes its keypad
    // along by the same amount.
    const QPoint before4 = fx.at(4);
    fx.fields[4]->move(fx.fields[4]->x(), fx.fields[4]->y() - 100);
    QCOMPARE(fx.at(4), before4 - QPoint(0, 100));

    // 18 follows edtWeight3, not its own field.
    const QPoint before18 = fx.at(18);
    fx.fields[18]->move(0, 0);
    QCOMPARE(fx.at(18), before18);
    fx.fields[17]->move(fx.fields[17]->x() - 10, fx.fields[17]->y() - 100);
    QCOMPARE(fx.at(18), before18 - QPoint(10, 100));

    // W is edtMois1's live width.
    const QPoint before2 = fx.at(2);
    fx.fields[1]->resize(fx.fields[1]->width() + 20, fx.fields[1]->height());
    QCOMPARE(fx.at(2), before2 + QPoint(20, 0));

    fx.mainWindow.move(107, 61);
    // before2 was taken ahead of both changes, so the 20 of added width still counts. The window
    // went from (7, 11) to (107, 61), which adds 100 and 50.
    QCOMPARE(fx.at(2), before2 + QPoint(20 + 100, 50));
}

void TstKeypad::invalidTargets()
{
    QWidget window;
    auto *edit = new QLineEdit(QStringLiteral("5"), &window);
    Seen seen;
    answerWith({"Ret"}, &seen);
    // Valid field tags run from 1 to 27, so these are the first values outside each end. A missing
    // field is refused as well, and in all three cases no dialog reaches the handler.
    QVERIFY(!ShowKeypadFor(edit, 0, QPoint(), false));
    QVERIFY(!ShowKeypadFor(edit, 28, QPoint(), false));
    QVERIFY(!ShowKeypadFor(nullptr, 3, QPoint(), false));
    QCOMPARE(seen.opened, 0);
    // A tag without a rule of its own falls back to the window's corner.
    QCOMPARE(KeypadPosition(0, &window, edit, edit, edit), window.pos());
}

// Without a handler the seam really runs the modal loops.
void TstKeypad::realModalLoop()
{
    QWidget mainWindow;
    mainWindow.move(40, 30);
    // Should a step below fail, this ends the loops instead of hanging.
    QTimer failSafe;
    // The timer repeats, so it can end a second loop after the first. It works while a dialog
    // blocks the test because a modal loop goes on delivering timer events.
    failSafe.setInterval(5000);
    connect(&failSafe, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    failSafe.start();
    // Has to be queued before the prompt opens, since the call below returns only after the keypad
    // has closed. The zero delay makes it run once the modal loop is turning.
    QTimer::singleShot(0, [] {
        TfrmCalc *calc = CurrentKeypad();
        // A failed check leaves just this lambda. The keypad then stays open until the timer above
        // closes it.
        QVERIFY(calc && calc->isModal() && calc->isVisible());
        calc->edt7->click();
        calc->edtReturn->click();
    });
    QCOMPARE(ShowKeypadPrompt(&mainWindow, 300, 250).value_or(QStringLiteral("<none>")), QStringLiteral("7"));
    QCOMPARE(CurrentKeypad(), nullptr);

    // Queued ahead of the message box for the same reason. The box is found as the active modal
    // widget.
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("保存对话框"));
        box->button(QMessageBox::No)->click();
    });
    // The answer is the standard button that was clicked, as an int.
    QCOMPARE(ModalSeam::Message(&mainWindow, ModalSeam::Kind::Question, QStringLiteral("保存对话框"),
                                QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No),
             int(QMessageBox::No));
}

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstKeypad)
#include "tst_keypad.moc"
