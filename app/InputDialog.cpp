#include "InputDialog.h"

#include "AppError.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "ModalSeam.h"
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

    lbGrain = new QLabel(QStringLiteral("粮种大类"), this);
    lbGrain->setObjectName(QStringLiteral("lbGrain"));
    cbGrain = new QComboBox(this);
    cbGrain->setObjectName(QStringLiteral("cbGrain"));
    cbGrain->setEditable(false); // choice only
    edtInput = new QLineEdit(this);
    edtInput->setObjectName(QStringLiteral("edtInput"));
    edtReturn = new QPushButton(QStringLiteral("确 定"), this);
    edtReturn->setObjectName(QStringLiteral("edtReturn"));
    edtReturn->setAutoDefault(false);

    connect(cbGrain, &QComboBox::currentIndexChanged, this, &TfrmInput::cbGrainChange);
    connect(edtReturn, &QPushButton::clicked, this, &TfrmInput::edtReturnClick);
    setFixedSize(510, 120);
}

void TfrmInput::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (prepared_)
        return;
    try {
        FormShow();
    } catch (const AppError &e) {
        prepared_ = true;
        ModalSeam::Message(this, ModalSeam::Kind::Error, QStringLiteral("错误对话框"), e.message());
    }
}

void TfrmInput::FormShow()
{
    prepared_ = true;
    if (withCategory_) {
        setFixedSize(510, 200);
        lbGrain->setGeometry(20, 22, 100, 36);
        cbGrain->setGeometry(130, 20, 360, 40);
        edtInput->setGeometry(20, 80, 470, 40);
        edtReturn->setGeometry(190, 138, 130, 46);
    } else {
        setFixedSize(510, 120);
        edtInput->setGeometry(20, 15, 470, 40);
        edtReturn->setGeometry(190, 64, 130, 46);
    }
    lbGrain->setVisible(withCategory_);
    cbGrain->setVisible(withCategory_);
    edtInput->setText(initialText_);

    const QStringList names = FillCategoryNames();
    {
        const QSignalBlocker block(cbGrain);
        cbGrain->clear();
        cbGrain->addItems(names);
        // Category codes are 1, 2, 3 ... in list order.
        const int index = currentGrain.cod - 1;
        cbGrain->setCurrentIndex(index >= 0 && index < cbGrain->count() ? index : -1);
    }
    edtInput->setFocus();
}

void TfrmInput::cbGrainChange(int index)
{
    if (index >= 0)
        edtInput->setFocus();
}

void TfrmInput::edtReturnClick()
{
    InputDialogResult typed;
    if (withCategory_) {
        // A variety needs a category: without a choice the dialog stays open.
        if (cbGrain->currentIndex() < 0)
            return;
        try {
            typed.inputCategory = LoadGrainByListText(cbGrain->currentText());
        } catch (const AppError &e) {
            ModalSeam::Message(this, ModalSeam::Kind::Error, QStringLiteral("错误对话框"), e.message());
            return;
        }
    }
    typed.inputText = edtInput->text();
    confirmed_ = typed;
    HideTouchKeyboard();
    accept();
}
