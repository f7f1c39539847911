#pragma once
// The maintenance page ("仪器维护"): its controls and what the maintenance
// workflow may change on it.
#include "Maintenance.h"

#include "pages/DeferredPage.h"
#include "pages/PageWindow.h"

#include <QWidget>
#include <array>
#include <memory>

class QLabel;
class QToolButton;

class MaintainPage final : public QWidget, public DeferredPage, public MaintainView {
public:
    // The page alone; its controls come with Build, its keys wired to the
    // workflows of window's program.
    MaintainPage(QWidget *parent, PageWindow &window);
    void Build() override;
    bool Built() const override { return ui_ != nullptr; }
    // Nothing read from the records: its device-status label shows the state
    // from when it is made.
    void Refresh() override;

    void EnableMaintainKeys(bool enabled) override;

    void SetStatusLine(const QString &text); // lblMaintain

private:
    struct Controls {
        QLabel *lblMaintain;
        QToolButton *sBitBtn16, *sBitBtn17, *sBitBtn18;
        std::array<QToolButton *, 8> actuatorKeys{}; // in the order of kActuatorKeys
    };
    std::unique_ptr<Controls> ui_; // empty until built
    PageWindow &window_;
};
