#pragma once
// The numeric keypad: a borderless black window with a display and fifteen
// keys, the only way numbers (and the password) are typed on the panel.
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

class TfrmCalc : public QDialog {
    Q_OBJECT
public:
    // The line above the display: what the keypad asks for, or why an entry
    // was refused. The keys stand below it.
    static constexpr int kTitleHeight = 44;
    // Checks a text confirmed with Return: empty lets it through, any other
    // text refuses it; the keypad then says that text, empties the display
    // and stays open for the next try.
    using Check = std::function<QString(const QString &)>;

    explicit TfrmCalc(QWidget *parent = nullptr);
    ~TfrmCalc() override;

    // What the display shows on opening.
    void setInitialText(const QString &text) { initialText_ = text; }
    QString initialText() const { return initialText_; }
    // Shows every character as '#'; the text written back stays the real one.
    void setMasked(bool masked);
    bool isMasked() const;
    // What the keypad is open for: 0 the password prompt (Return only
    // confirms), 1..27 the field with that Tag, kUntaggedField a field
    // without one; Return writes into the field (nothing when it is gone).
    void setTarget(int target, QLineEdit *field)
    {
        target_ = target;
        targetField_ = field;
    }
    int target() const { return target_; }
    // What the keypad asks for ("请输入口令", the field's caption).
    void setTitle(const QString &title);
    QString title() const { return title_; }
    // Said on the title line instead of the title (yellow); empty: the title.
    void setMessage(const QString &message);
    QString message() const { return message_; }
    void setCheck(Check check) { check_ = std::move(check); }
    // What the title line shows now.
    QString titleLine() const;

    // The display's current text (real, unmasked).
    QString displayText() const;
    // The text confirmed with Return; empty until then.
    QString confirmedText() const { return confirmedText_; }

    QLabel *lblTitle = nullptr;
    QLineEdit *edtInput = nullptr;
    QPushButton *edt0 = nullptr, *edt1 = nullptr, *edt2 = nullptr, *edt3 = nullptr, *edt4 = nullptr;
    QPushButton *edt5 = nullptr, *edt6 = nullptr, *edt7 = nullptr, *edt8 = nullptr, *edt9 = nullptr;
    QPushButton *edtAdd = nullptr, *edtDoc = nullptr, *edtDel = nullptr, *edtEsc = nullptr;
    QPushButton *edtReturn = nullptr, *edtClose = nullptr;

    void edt1Click(); // every digit key; the digit is the sender's "Tag"
    void edtAddClick();
    void edtDocClick();
    void edtDelClick();
    void edtEscClick();
    void edtReturnClick();
    void edtCloseClick();
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void insertAtCaret(const QString &piece);
    void typeDigit(int digit);
    bool wholeTextSelected() const;
    int selStart() const;

    QString initialText_;
    QString title_, message_;
    Check check_;
    QString confirmedText_;
    int target_ = 0;
    QPointer<QLineEdit> targetField_;
};

// The keypad that is open right now, nullptr when none.
TfrmCalc *CurrentKeypad();
