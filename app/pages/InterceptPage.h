#pragma once
// The intercept page ("手动-截距") with the grain catalogue's editing keys:
// its controls and what the intercept adjustment and the grain list may show.
#include "GrainSelection.h"
#include "InterceptAdjust.h"

#include "pages/DeferredPage.h"
#include "pages/PageWindow.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QLabel;
class QLCDNumber;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

class InterceptPage final : public QWidget, public DeferredPage, public InterceptView, public GrainInterceptView {
public:
    // The page alone; its controls come with Build, its keys wired to the
    // workflows of window's program.
    InterceptPage(QWidget *parent, PageWindow &window);
    void Build() override;
    bool Built() const override { return ui_ != nullptr; }
    // The current grain and its intercept as the records hold them.
    void Refresh() override;

    QString InterText(int n) const override;
    void SetInterText(int n, const QString &text) override;
    QString ManValText() const override;
    QString InterceptText() const override;
    void SetInterceptText(const QString &text) override;
    void ShowInterClock(double seconds) override;
    void ShowSpreadLine(const InsightLine &line) override;
    void Fill(const QStringList &texts) override;
    int SelectedRow() const override;
    QString SelectedText() const override;
    void SetHighlight(int row) override;
    void SetGrainCaption(const QString &text) override;
    void SetIntercept(const QString &text) override;
    std::optional<GrainNameInput> AskGrainName(const QString &initialText) override;

    void SetStatusLine(const QString &text); // lblInter

private:
    struct Controls {
        QLCDNumber *mtInterClock;
        std::array<QLineEdit *, 3> edtInter{};
        std::array<QPushButton *, 3> btnInter{};
        QLineEdit *edtManVal, *edtIntercept;
        QLabel *sLabel70, *lblInter;
        QLabel *lblInterSpread;
        QListWidget *lbType2;
        QToolButton *btnAdd, *btnModfy, *btnDel, *btnCopm1, *btnSave1;
    };
    std::unique_ptr<Controls> ui_; // empty until built
    PageWindow &window_;
};
