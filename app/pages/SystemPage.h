#pragma once
// The system settings page ("系统信息"): its controls and what the system
// settings may show on it.
#include "SystemSettings.h"

#include "pages/DeferredPage.h"
#include "pages/PageWindow.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TestPage;

class SystemPage final : public QWidget, public DeferredPage, public SystemView {
public:
    // The page alone; its controls come with Build, its keys wired to the
    // workflows of window's program.
    SystemPage(QWidget *parent, PageWindow &window);
    void Build() override;
    bool Built() const override { return ui_ != nullptr; }
    // The settings (when they could be loaded), the version and the broker's
    // state as the records hold them.
    void Refresh() override;

    QString FieldText(SystemField field) const override;
    void SetFieldText(SystemField field, const QString &text) override;
    bool BoxChecked(SystemBox box) const override;
    void SetBoxChecked(SystemBox box, bool on) override;
    void SetSerialPorts(const QStringList &ports) override;
    void SetTestAutoSave(bool on) override;
    void SetTestSampleName(const QString &text) override;
    // Qt's own folder dialog, sized for the touch panel, through the modal seam.
    std::optional<QString> ChooseFolder(const QString &start) override;
    void SetCommandHostsStatus(const QString &text) override;

    // The broker's connection state (lblMqttState).
    void ShowBrokerState(const QString &text);
    TestPage *testPage = nullptr; // set by the window: its auto-save box and sample name follow
    // The system page's line that the build's initial password is in use.
    void ShowInitialPasswordNotice();

private:
    struct Controls {
        QLabel *lblVersion;
        QLineEdit *edtIP, *edtPort, *edtTime1, *edtTime2, *edtPrefix, *edtDir, *edtDelay, *edtHeartIP, *edtHeartPort,
            *edtBaud, *edtParity, *edtData_bit, *edtStop_bit, *edtPassword;
        QComboBox *cbSerialPort;
        QCheckBox *cbAutoSave, *cbAutoRun, *cbDebug;
        QToolButton *btnOSK, *btnDir, *btnSaveInfo, *btnReset;
        // Who may command the instrument: the list (typed through the input
        // dialog of its key) and the line that says why a typed list was refused.
        QLineEdit *edtCommandHosts;
        QToolButton *btnCommandHosts;
        QLabel *lblCommandHosts;
        QToolButton *btnMqtt;       // the plant broker settings
        QLabel *lblMqttState;       // the plant broker connection
        QLabel *lblInitialPassword; // shown while the build's initial password opens manual mode
    };
    QLineEdit *Edit(SystemField field) const;
    QCheckBox *Box(SystemBox box) const;
    void btnCommandHostsClick();
    // The plant broker's settings dialog, centred on the window.
    void btnMqttClick();
    std::unique_ptr<Controls> ui_; // empty until built
    PageWindow &window_;
};
