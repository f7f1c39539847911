#pragma once
// The system settings page ("系统信息"): its controls and what the system
// settings may show on it.
#include "StoreBackup.h"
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

class SystemPage final : public QWidget, public DeferredPage, public SystemView, public StoreBackupView {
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

    // StoreBackupView: the folder dialog of the samples' folder, the file
    // dialog of backup files, the preview, the line beside the keys.
    std::optional<QString> ChooseBackupFolder() override;
    bool AskYesNo(const QString &question) override;
    std::optional<QString> ChooseBackupFile() override;
    bool ConfirmRestore(const QStringList &lines) override;
    void ShowBackupProgress(const QString &text) override;
    void SetBackupBusy(bool busy) override;
    void InformationBox(const QString &text) override;
    void WarningBox(const QString &text) override;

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
        QToolButton *btnBackup, *btnRestore; // the stores to a file and back
        QLabel *lblBackup;                   // how far a backup is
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
    // Qt's own file dialog, sized for the touch panel, through the modal seam.
    std::optional<QString> ChooseFile(const QString &title, bool folder, const QString &start);
    std::unique_ptr<Controls> ui_; // empty until built
    PageWindow &window_;
};
