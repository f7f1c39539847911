/*
 * Builds the number pad and edits the text on its display by hand: a key finds where the caret or
 * selection starts, rebuilds the string and puts the caret back. Showing the dialog loads the
 * initial text and selects it, so the first digit starts afresh. Return runs the optional check,
 * then stores the text, writes it to the target field if there is one, and accepts; the close key
 * rejects without storing. Title and message share one label, the message taking precedence.
 */
#include "Keypad.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>

namespace {
// Set by the constructor and cleared by the destructor, so it follows the object's lifetime, not
// its visibility; the keypad is not owned here.
TfrmCalc *g_currentKeypad = nullptr;

// The password mask of the panel is '#', not the platform's bullet.
class HashMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '#';
        // No delay: with one, the last typed character could stand in clear for a moment before it
        // is masked.
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

enum class Symbol { Delete, Clear, Enter, Close };

// The four caption-less keys carry drawn symbols, so no picture files are needed.
QIcon symbolIcon(Symbol symbol)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (symbol) {
    case Symbol::Delete: {
        QPainterPath path;
        path.moveTo(4, 20);
        path.lineTo(14, 8);
        path.lineTo(36, 8);
        path.lineTo(36, 32);
        path.lineTo(14, 32);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(19, 14, 30, 26);
        p.drawLine(30, 14, 19, 26);
        break;
    }
    case Symbol::Clear:
        p.drawEllipse(QRectF(6, 6, 28, 28));
        p.drawLine(14, 14, 26, 26);
        p.drawLine(26, 14, 14, 26);
        break;
    case Symbol::Enter:
        p.drawLine(32, 8, 32, 24);
        p.drawLine(32, 24, 8, 24);
        p.drawLine(8, 24, 15, 17);
        p.drawLine(8, 24, 15, 31);
        break;
    case Symbol::Close:
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(10, 10, 30, 30);
        p.drawLine(30, 10, 10, 30);
        break;
    }
    return QIcon(pixmap);
}
} // namespace

TfrmCalc *CurrentKeypad() { return g_currentKeypad; }

TfrmCalc::TfrmCalc(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmCalc"));
    setFixedSize(479, 316 + kTitleHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    QFont big = font();
    big.setPixelSize(28);
    big.setBold(true);
    setFont(big);

    // The keys keep their places under the title line.
    const int top = kTitleHeight;
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setGeometry(20, 8, 442, top - 8);
    lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont titleFont = big;
    titleFont.setPixelSize(22);
    lblTitle->setFont(titleFont);
    setMessage(QString());

    edtInput = new QLineEdit(this);
    edtInput->setObjectName(QStringLiteral("edtInput"));
    edtInput->setGeometry(20, top + 15, 341, 54);
    // Not read-only: a read-only edit hides the caret the keys insert at.
    auto *mask = new HashMaskStyle;
    // QWidget::setStyle does not take ownership, so the display is made the style's parent and
    // deletes it.
    mask->setParent(edtInput);
    edtInput->setStyle(mask);

    const int xs[] = {20, 110, 200, 290, 390};
    const int ys[] = {top + 85, top + 160, top + 235};
    auto makeKey = [this](const char *name, const QString &caption, int x, int y, int w, int h) {
        auto *key = new QPushButton(caption, this);
        key->setObjectName(QLatin1String(name));
        key->setGeometry(x, y, w, h);
        key->setFocusPolicy(Qt::NoFocus); // a key press must not take the selection away
        // Push buttons in a dialog are auto-default otherwise, and Return on a real keyboard would
        // click one of them.
        key->setAutoDefault(false);
        key->setIconSize(QSize(36, 36));
        return key;
    };
    QPushButton **digits[10] = {&edt0, &edt1, &edt2, &edt3, &edt4, &edt5, &edt6, &edt7, &edt8, &edt9};
    // digit -> (column, row)
    const int place[10][2] = {{3, 2}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    // Digit 5 has place {1, 1}, so it stands at x = 110 and y = 44 + 160 = 204; 0 has {3, 2}, the
    // fourth column of the bottom row. The Tag set here is what edt1Click reads back.
    for (int d = 0; d < 10; ++d) {
        const QByteArray name = "edt" + QByteArray::number(d);
        QPushButton *key = makeKey(name.constData(), QString::number(d), xs[place[d][0]], ys[place[d][1]], 71, 61);
        key->setProperty("Tag", d);
        connect(key, &QPushButton::clicked, this, &TfrmCalc::edt1Click);
        *digits[d] = key;
    }
    edtAdd = makeKey("edtAdd", QStringLiteral("+/-"), xs[3], ys[0], 71, 61);
    edtDel = makeKey("edtDel", QString(), xs[4], ys[0], 71, 61);
    edtDoc = makeKey("edtDoc", QStringLiteral("."), xs[3], ys[1], 71, 61);
    edtEsc = makeKey("edtEsc", QString(), xs[4], ys[1], 71, 61);
    edtReturn = makeKey("edtReturn", QString(), xs[4], ys[2], 71, 61);
    edtClose = makeKey("edtClose", QString(), 430, top + 15, 32, 32);
    edtDel->setIcon(symbolIcon(Symbol::Delete));
    edtEsc->setIcon(symbolIcon(Symbol::Clear));
    edtReturn->setIcon(symbolIcon(Symbol::Enter));
    edtClose->setIcon(symbolIcon(Symbol::Close));
    edtClose->setIconSize(QSize(24, 24));
    edtClose->setFlat(true);
    connect(edtAdd, &QPushButton::clicked, this, &TfrmCalc::edtAddClick);
    connect(edtDoc, &QPushButton::clicked, this, &TfrmCalc::edtDocClick);
    connect(edtDel, &QPushButton::clicked, this, &TfrmCalc::edtDelClick);
    connect(edtEsc, &QPushButton::clicked, this, &TfrmCalc::edtEscClick);
    connect(edtReturn, &QPushButton::clicked, this, &TfrmCalc::edtReturnClick);
    connect(edtClose, &QPushButton::clicked, this, &TfrmCalc::edtCloseClick);

    g_currentKeypad = this;
}

TfrmCalc::~TfrmCalc()
{
    if (g_currentKeypad == this)
        g_currentKeypad = nullptr;
}

void TfrmCalc::setTitle(const QString &title)
{
    title_ = title;
    // Redraws the line through setMessage with the message unchanged, so a message being shown
    // stays in front and the new title appears once it is emptied.
    setMessage(message_);
}

void TfrmCalc::setMessage(const QString &message)
{
    message_ = message;
    lblTitle->setText(titleLine());
    lblTitle->setStyleSheet(message_.isEmpty() ? QStringLiteral("color: #ffffff;") : QStringLiteral("color: #ffe14d;"));
}

QString TfrmCalc::titleLine() const { return message_.isEmpty() ? title_ : message_; }

void TfrmCalc::setMasked(bool masked) { edtInput->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal); }

bool TfrmCalc::isMasked() const { return edtInput->echoMode() == QLineEdit::Password; }

QString TfrmCalc::displayText() const { return edtInput->text(); }

void TfrmCalc::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmCalc::FormShow()
{
    // setText drops the selection, so selectAll comes last. Each showing starts from initialText_
    // again, losing what was typed before.
    edtInput->setText(initialText_);
    edtInput->setFocus();
    edtInput->selectAll();
}

int TfrmCalc::selStart() const
{
    // With a selection the cursor may sit at either end, depending on the direction it was made,
    // so its start is asked for instead.
    return edtInput->hasSelectedText() ? edtInput->selectionStart() : edtInput->cursorPosition();
}

bool TfrmCalc::wholeTextSelected() const
{
    // An empty display counts as wholly selected (0 == 0); the callers then clear what is already
    // empty, which changes nothing.
    const int length = edtInput->hasSelectedText() ? int(edtInput->selectionLength()) : 0;
    return selStart() == 0 && length == edtInput->text().size();
}

// The selection collapses to its start (its text stays) and the piece goes in there.
void TfrmCalc::insertAtCaret(const QString &piece)
{
    // Read before setText, which resets selection and caret. With "12.5" and ".5" selected, 7 goes
    // in at 2: the text becomes "127.5" and the caret stands at 3.
    const int s = selStart();
    QString text = edtInput->text();
    text.insert(s, piece);
    edtInput->setText(text);
    edtInput->setCursorPosition(s + int(piece.size()));
}

void TfrmCalc::typeDigit(int digit)
{
    // Only a full selection is replaced: "50" selected on opening and 7 typed gives "7", while
    // with the caret at its end it gives "507".
    if (wholeTextSelected())
        edtInput->clear();
    insertAtCaret(QString::number(digit));
}

void TfrmCalc::edt1Click()
{
    const QObject *key = sender();
    // sender() is null when this is called directly rather than through a key's signal; a missing
    // Tag leaves ok false. In both cases nothing is typed.
    if (!key)
        return;
    bool ok = false;
    const int digit = key->property("Tag").toInt(&ok);
    if (ok && digit >= 0 && digit <= 9)
        typeDigit(digit);
}

// Unlike a digit it leaves a full selection in place: "50" selected becomes "-50".
void TfrmCalc::edtAddClick() { insertAtCaret(QStringLiteral("-")); }

void TfrmCalc::edtDocClick() { insertAtCaret(QStringLiteral(".")); }

void TfrmCalc::edtDelClick()
{
    if (wholeTextSelected()) {
        edtInput->clear();
        return;
    }
    const int s = selStart();
    if (s < 1)
        return;
    QString text = edtInput->text();
    text.remove(s - 1, 1);
    edtInput->setText(text);
    edtInput->setCursorPosition(s - 1);
}

void TfrmCalc::edtEscClick() { edtInput->clear(); }

void TfrmCalc::edtReturnClick()
{
    // The check comes before anything is stored, so a refused entry reaches neither confirmedText_
    // nor the field. The refusal stays on the title line while the next try is typed.
    if (check_) {
        const QString refused = check_(edtInput->text());
        if (!refused.isEmpty()) {
            setMessage(refused);
            edtInput->clear();
            edtInput->setFocus();
            return;
        }
    }
    confirmedText_ = edtInput->text();
    if (target_ != 0 && targetField_)
        targetField_->setText(confirmedText_);
    accept();
}

void TfrmCalc::edtCloseClick() { reject(); }
