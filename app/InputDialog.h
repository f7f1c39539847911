#pragma once
// The text input dialog: free text (sample name, file prefix, grain names)
// typed on the system touch keyboard, optionally with a grain category.
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmInput : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInput(QWidget *parent = nullptr);

    void setWithCategory(bool withCategory) { withCategory_ = withCategory; }
    bool withCategory() const { return withCategory_; }
    void setInitialText(const QString &text) { initialText_ = text; }

    QLabel *lbGrain = nullptr;
    QComboBox *cbGrain = nullptr;
    QLineEdit *edtInput = nullptr;
    QPushButton *edtReturn = nullptr;

    // Size and selector for the mode, the initial text, the category names
    // with currentGrain's category preselected. Throws AppError when the
    // catalogue cannot be read. Runs on showing unless already run.
    void FormShow();
    void cbGrainChange(int index);
    // In grain mode: sets inputCategory and inputText, hides the touch
    // keyboard and closes; stays open while no category is selected. In
    // plain-text mode the (hidden) category is ignored and inputCategory left
    // as it is.
    void edtReturnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool withCategory_ = false;
    bool prepared_ = false;
    QString initialText_;
};
