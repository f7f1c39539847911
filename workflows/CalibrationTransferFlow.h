#pragma once
// The calibration page's "导出" and "导入": which grains go into a file and
// where it goes, which file comes in, its preview and the import, with the
// operator asked at each step. The file itself is CalibrationTransfer's.
#include "CalibrationTransfer.h"

#include <QString>
#include <QStringList>
#include <optional>

// Which categories an export writes.
enum class ExportScope { Current, All };

// The calibration page as the transfer sees it: its questions and boxes.
class CalibrationTransferView {
public:
    virtual ~CalibrationTransferView() = default;
    // "导出当前粮种" / "导出全部粮种" / 取消 (none); grainName is the category
    // of the current grain type.
    virtual std::optional<ExportScope> AskExportScope(const QString &grainName) = 0;
    // The folder dialog; none when closed without a choice.
    virtual std::optional<QString> ChooseExportFolder() = 0;
    // The file dialog of calibration files; none when closed without a choice.
    virtual std::optional<QString> ChooseCalibrationFile() = 0;
    // The preview of a file from panel: one line per grain; true when the
    // operator imports. importable false: nothing in the file would change
    // anything here, only 取消 is offered.
    virtual bool ReviewImport(const QString &panel, const QStringList &lines, bool importable) = 0;
    virtual void TransferWarning(const QString &text) = 0;     // a warning box
    virtual void TransferInformation(const QString &text) = 0; // an information box
    // The calibration just changed under the page: show the current grain type again.
    virtual void ShowCurrentCalibration() = 0;
};

class CalibrationTransferFlow final {
public:
    explicit CalibrationTransferFlow(CalibrationTransferView &view);
    // "导出".
    void btnExportClick();
    // "导入".
    void btnImportClick();

private:
    CalibrationTransferView &view_;
};

// The bytes of the file at path, read without following a link and refused
// past kCalibrationFileMaxBytes (the bytes read then hold one more byte, so
// ReadCalibrationFile refuses them too); none with *error set when it cannot
// be read.
std::optional<QByteArray> ReadCalibrationBytes(const QString &path, QString *error);
