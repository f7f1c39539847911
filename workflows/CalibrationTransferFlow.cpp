/*
 * Runs the two button handlers that move calibrations out to a file and back in, asking the view
 * at each decision. Both handlers go strictly forward, and a cancelled dialog or a failed step
 * returns before anything later runs. Export gathers the names it needs, then asks for scope and
 * folder, and writes last. Import reads bytes, parses them, builds a preview without applying it,
 * and calls ApplyImport only after the operator agrees. The object keeps no state between clicks
 * except the view reference, so the view must outlive it.
 */
#include "CalibrationTransferFlow.h"

#include "AppError.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "MqttSettings.h"
#include "SafeOpen.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

std::optional<QByteArray> ReadCalibrationBytes(const QString &path, QString *error)
{
    const int fd = OpenRegular(path, OpenFor::Read, error);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // After a successful open the QFile owns fd and closes it on each return below. After a failed
    // one it does not, so the descriptor is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = FormatText(QStringLiteral("%s：%s"), {path, file.errorString()});
        return std::nullopt;
    }
    // One byte past the limit is enough to know the file is too large.
    const QByteArray bytes = file.read(kCalibrationFileMaxBytes + 1);
    // A failed read can also return an empty or short array, so error() is what tells it from a
    // small file.
    if (file.error() != QFileDevice::NoError) {
        *error = FormatText(QStringLiteral("%s：%s"), {path, file.errorString()});
        return std::nullopt;
    }
    return bytes;
}

CalibrationTransferFlow::CalibrationTransferFlow(CalibrationTransferView &view)
    : view_(view)
{}

void CalibrationTransferFlow::btnExportClick()
{
    // A file carries categories: a variety chosen on the page is exported as
    // its category, and the question names that one.
    QString panel, category = currentGrain.nam;
    try {
        // When the lookup gives no record (flag false), the current grain's own name stays in the
        // question.
        if (const TGrainRec row = LoadCategoryByCode(currentGrain.cod); row.flag)
            category = row.nam;
        panel = LoadMqttConfig().panel;
    } catch (const AppError &e) {
        view_.TransferWarning(FormatText(QStringLiteral("读取设置失败（%s），未导出！"), {e.message()}));
        return;
    }
    const std::optional<ExportScope> scope = view_.AskExportScope(category);
    if (!scope)
        return;
    const std::optional<QString> folder = view_.ChooseExportFolder();
    if (!folder || folder->isEmpty())
        return;
    // No code stands for all categories.
    const std::optional<int> code =
        *scope == ExportScope::Current ? std::optional<int>(currentGrain.cod) : std::nullopt;
    const CalibrationExport e = ExportCalibration(*folder, code, panel, QDateTime::currentDateTime());
    if (e.ok)
        view_.TransferInformation(QStringLiteral("校准文件已导出：") + e.path);
    else
        view_.TransferWarning(e.error);
}

void CalibrationTransferFlow::btnImportClick()
{
    const std::optional<QString> path = view_.ChooseCalibrationFile();
    if (!path || path->isEmpty())
        return;
    QString error;
    const std::optional<QByteArray> bytes = ReadCalibrationBytes(*path, &error);
    if (!bytes) {
        LogError(FormatText(QStringLiteral("校准导入：读取[%s]失败（%s）."), {*path, error}));
        view_.TransferWarning(FormatText(QStringLiteral("校准文件读取失败（%s），未导入！"), {error}));
        return;
    }
    const CalibrationImport file = ReadCalibrationFile(*bytes);
    if (!file.refusal.isEmpty()) {
        LogError(FormatText(QStringLiteral("校准导入：[%s]%s."), {*path, file.refusal}));
        view_.TransferWarning(file.refusal);
        return;
    }
    ImportPreview preview;
    try {
        preview = PreviewImport(file);
    } catch (const AppError &e) {
        view_.TransferWarning(FormatText(QStringLiteral("读取粮种信息失败（%s），未导入！"), {e.message()}));
        return;
    }
    // One grain that is not refused and would change a coefficient or the intercept is enough.
    bool importable = false;
    for (const ImportPreviewGrain &g : preview.grains)
        importable = importable || (g.refusal.isEmpty() && (g.coefficientsChange || g.interceptChange));
    // The preview is shown even when nothing can be imported, so the operator sees each line. The
    // second test then stops the import whatever the view answered.
    if (!view_.ReviewImport(preview.panel, PreviewLines(preview), importable) || !importable)
        return;
    const QStringList lines = ApplyImport(preview);
    view_.ShowCurrentCalibration();
    view_.TransferInformation(QStringLiteral("校准导入完成：\n") + lines.join(u'\n'));
}
