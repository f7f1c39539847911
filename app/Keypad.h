#pragma once
// The numeric keypad: a borderless black window with a display and fifteen
// keys, the only way numbers (and the password) are typed on the panel.
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>

class QPushButton;

class TfrmCalc : public QDialog {
    Q_OBJECT
public:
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

    // The display's current text (real, unmasked).
    QString displayText() const;
    // The text confirmed with Return; empty until then.
    QString confirmedText() const { return confirmedText_; }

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
    QString confirmedText_;
    int target_ = 0;
    QPointer<QLineEdit> targetField_;
};

// The keypad that is open right now, nullptr when none.
TfrmCalc *CurrentKeypad();
