/*
 * Asks for one line of text, in grain mode together with a grain category, and keeps the answer in
 * confirmed_. The constructor creates the widgets; FormShow, run on the first show, places them
 * for the mode and fills them, so the mode and the initial text must be set before that.
 * Confirming stores the result and closes, while cancelling closes without touching it. The touch
 * keyboard is shown and hidden with the dialog.
 */
#include "InputDialog.h"

#include "AppError.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "ModalSeam.h"
#include "Theme.h"
#include "TouchInput.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmInput::TfrmInput(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmInput"));
    setWindowTitle(QStringLiteral("输入对话框"));
    QFont big = font();
    big.setPixelSize(20);
    setFont(big);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = big;
    bold.setBold(true);
    lblTitle->setFont(bold);
    lblTitle->setProperty("role", QStringLiteral("caption"));
    lblTitle->setGeometry(20, 10, 470, 36);
    lbGrain = new QLabel(QStringLiteral("粮种大类"), this);
    lbGrain->setObjectName(QStringLiteral("lbGrain"));
    cbGrain = new QComboBox(this);
    cbGrain->setObjectName(QStringLiteral("cbGrain"));
    cbGrain->setEditable(false); // choice only
    edtInput = new QLineEdit(this);
    edtInput->setObjectName(QStringLiteral("edtInput"));
    edtReturn = new QPushButton(QStringLiteral("确 定"), this);
    edtReturn->setObjectName(QStringLiteral("edtReturn"));
    // Not a default key, and neither is cancel, so Enter in the text field presses neither.
    edtReturn->setAutoDefault(false);
    btnCancel = new QPushButton(QStringLiteral("取 消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    connect(cbGrain, &QComboBox::currentIndexChanged, this, &TfrmInput::cbGrainChange);
    connect(edtReturn, &QPushButton::clicked, this, &TfrmInput::edtReturnClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    lbGrain->setProperty("role", QStringLiteral("caption"));
    // Light field, dark type: the input method's underlined composition reads
    // as on paper. The rest wears the pages' look on their ground.
    edtInput->setProperty("role", QStringLiteral("edit"));
    setStyleSheet(ThemeDialogStyleSheet() +
                  QStringLiteral("QDialog#frmInput { background: %1; border: 2px solid #58a6e8; } "
                                 "QLabel#lblTitle { font-weight: bold; }")
                      .arg(ThemeGround().name()));
    setFixedSize(510, kPlainHeight);
}

void TfrmInput::setTitle(const QString &title) { lblTitle->setText(title); }

void TfrmInput::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ShowTouchKeyboard();
    // FormShow runs on the first show only; a later one would put the initial text back over what
    // was typed.
    if (prepared_)
        return;
    try {
        FormShow();
    } catch (const AppError &e) {
        prepared_ = true;
        ModalSeam::Message(this, ModalSeam::Kind::Error, QStringLiteral("错误对话框"), e.message());
    }
}

// However it closes (confirmed, 取 消, the close box), the keyboard goes with it.
void TfrmInput::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    HideTouchKeyboard();
}

void TfrmInput::FormShow()
{
    // Set before anything that can throw, so a failed fill is reported once and not repeated on
    // the next show.
    prepared_ = true;
    // Below the title line: the selector (grain mode), the text, and the two
    // finger-sized keys, cancel on the left, confirm on the right.
    const int top = withCategory_ ? 110 : 54;
    // With the selector the text field starts at 110 and the keys at 172, ending at 232; without
    // it they start at 54 and 116, and the keys end at 176. The height follows the same flag.
    setFixedSize(510, withCategory_ ? kGrainHeight : kPlainHeight);
    lbGrain->setGeometry(20, 56, 100, 44);
    cbGrain->setGeometry(130, 54, 360, 48);
    edtInput->setGeometry(20, top, 470, 48);
    btnCancel->setGeometry(70, top + 62, 160, 60);
    edtReturn->setGeometry(280, top + 62, 160, 60);
    lbGrain->setVisible(withCategory_);
    cbGrain->setVisible(withCategory_);
    edtInput->setText(initialText_);

    // Fetched before the selector is touched: if this throws, its entries stay as they were, and
    // the text is already in its field.
    const QStringList names = FillCategoryNames();
    {
        // Clearing and refilling change the current index, which would otherwise call
        // cbGrainChange for choices the operator did not make.
        const QSignalBlocker block(cbGrain);
        cbGrain->clear();
        cbGrain->addItems(names);
        // Category codes are 1, 2, 3 ... in list order.
        const int index = currentGrain.cod - 1;
        // Code 3 selects index 2. Code 0, or one beyond the list, selects nothing, and
        // edtReturnClick then waits for a choice.
        cbGrain->setCurrentIndex(index >= 0 && index < cbGrain->count() ? index : -1);
    }
    edtInput->setFocus();
}

void TfrmInput::cbGrainChange(int index)
{
    // -1 means that no entry is chosen; a real choice moves on to the text.
    if (index >= 0)
        edtInput->setFocus();
}

void TfrmInput::edtReturnClick()
{
    // Filled in a local first, so a return on the way leaves confirmed_ unchanged.
    InputDialogResult typed;
    if (withCategory_) {
        // A variety needs a category: without a choice the dialog stays open.
        if (cbGrain->currentIndex() < 0)
            return;
        try {
            typed.inputCategory = LoadGrainByListText(cbGrain->currentText());
        } catch (const AppError &e) {
            // The dialog stays open after the message, with the text kept for another try.
            ModalSeam::Message(this, ModalSeam::Kind::Error, QStringLiteral("错误对话框"), e.message());
            return;
        }
    }
    // Taken as typed, neither trimmed nor checked, so it may be empty. Without the selector,
    // inputCategory keeps its initial value.
    typed.inputText = edtInput->text();
    // Stored before accept(), so the result is in place when the dialog reports that it was
    // accepted.
    confirmed_ = typed;
    accept();
}
