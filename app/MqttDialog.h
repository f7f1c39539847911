#pragma once
// The plant broker settings ("MQTT发布设置"), opened from the system page:
// touch-sized fields that open the numeric keypad (port) or the text input
// dialog (the rest), a "测试连接" key that says what happened, and "保存".
// The stored password is never shown: its field shows only whether one is set.
#include "MqttSettings.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class OperationsHost;
class QPushButton;
class ResultPublisher;

class TfrmMqtt final : public QDialog {
public:
    // The broker test runs through host, off the UI thread.
    TfrmMqtt(QWidget *parent, ResultPublisher &publisher, OperationsHost &host);

    QLineEdit *edtMqttHost, *edtMqttPort, *edtMqttCaFile, *edtMqttUser, *edtMqttPassword, *edtMqttTopic, *edtMqttPanel;
    QCheckBox *cbMqttTls;
    QLabel *lblMqttTest;
    QPushButton *btnMqttClearPw, *btnMqttTest, *btnMqttSave, *btnMqttClose;

    // How a field is typed: the text input dialog (masked for the password)
    // and the numeric keypad; none when the typing was cancelled.
    std::function<std::optional<QString>(const QString &initial, bool masked)> typeText;
    std::function<std::optional<QString>(const QString &initial)> typeNumber;

    void btnMqttTestClick();
    void btnMqttSaveClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowPasswordState();
    std::optional<MqttConfig> ReadForm(bool forTest);

    ResultPublisher &publisher_;
    OperationsHost &host_;
    QString newPassword_;
    bool clearPassword_ = false;
    QLineEdit *typing_ = nullptr; // the field a text dialog is open for
};
