#pragma once
// The text input dialog: free text (sample name, file prefix, grain names)
// typed on the on-screen keyboard through the input method, optionally with a
// grain category. A title line names what is asked for; "取 消" closes it
// storing nothing. The on-screen keyboard is up while the dialog is.
#include "Global.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the dialog hands back when confirmed.
struct InputDialogResult {
    QString inputText;       // as typed, not trimmed
    TGrainRec inputCategory; // grain mode: the category picked; empty otherwise
    bool operator==(const InputDialogResult &) const = default;
};

class TfrmInput : public QDialog {
    Q_OBJECT
public:
    // The dialog's height in plain-text and in grain mode (width 510).
    static constexpr int kPlainHeight = 190;
    static constexpr int kGrainHeight = 246;

    explicit TfrmInput(QWidget *parent = nullptr);

    void setWithCategory(bool withCategory) { withCategory_ = withCategory; }
    bool withCategory() const { return withCategory_; }
    void setInitialText(const QString &text) { initialText_ = text; }
    // What the dialog asks for: the caption of the field it types into.
    void setTitle(const QString &title);

    QLabel *lblTitle = nullptr;

    QLabel *lbGrain = nullptr;
    QComboBox *cbGrain = nullptr;
    QLineEdit *edtInput = nullptr;
    QPushButton *edtReturn = nullptr;
    QPushButton *btnCancel = nullptr;

    // Size and selector for the mode, the initial text, the category names
    // with currentGrain's category preselected. Throws AppError when the
    // catalogue cannot be read. Runs on showing unless already run.
    void FormShow();
    void cbGrainChange(int index);
    // Takes the text (and, in grain mode, the selected category) and closes;
    // in grain mode stays open while no category is selected. In plain-text
    // mode the (hidden) selector is ignored.
    void edtReturnClick();
    // What edtReturnClick took; empty before.
    const InputDialogResult &confirmed() const { return confirmed_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool withCategory_ = false;
    bool prepared_ = false;
    QString initialText_;
    InputDialogResult confirmed_;
};
