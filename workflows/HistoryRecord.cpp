/*
 * Appends a calibration record and turns an AppError into a log entry and a warning line, so the
 * caller can carry on; other exceptions pass through.
 */
#include "HistoryRecord.h"

#include "AppError.h"
#include "TextForms.h"
#include "log4me.h"

std::optional<InsightLine> RecordCalibration(const CalibrationRecord &record)
{
    try {
        AppendCalibrationRecord(record);
        return std::nullopt;
    } catch (const AppError &e) {
        LogError(FormatText(QStringLiteral("错误：粮种[%s]的校准记录写入失败--[%s]."), {record.nam, e.message()}));
        return InsightLine{FormatText(QStringLiteral("警告：数值已保存，但校准记录未能写入（%s）！"), {e.message()}),
                           true};
    }
}
