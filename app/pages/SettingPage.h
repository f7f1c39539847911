#pragma once
// The measurement parameters page ("手动-设置"): its controls and what the
// parameters workflow reads from it.
#include "MeasureParams.h"

#include "pages/DeferredPage.h"
#include "pages/PageWindow.h"

#include <QWidget>
#include <memory>

class QLineEdit;
class QListWidget;
class QToolButton;

class SettingPage final : public QWidget, public DeferredPage, public MeasureParamsView {
public:
    // The page alone; its controls come with Build, its keys wired to the
    // workflows of window's program.
    SettingPage(QWidget *parent, PageWindow &window);
    void Build() override;
    bool Built() const override { return ui_ != nullptr; }
    // The measurement parameters as the records hold them.
    void Refresh() override;

    QString FieldText(ParamField field) const override;
    int AskIndex() const override;
    void SetKeysWaiting(bool waiting) override;

private:
    struct Controls {
        QLineEdit *edtVolume, *edtTare, *edtFreq, *edtDecay, *edtStartFreq, *edtStopFreq, *edtStep;
        QListWidget *lbASK;
        QToolButton *btnSetting;
    };
    std::unique_ptr<Controls> ui_; // empty until built
    PageWindow &window_;
};
