/*
 * Turns measurements and panel states into compact JSON messages. ResultPayload and StatusPayload
 * each fill one object, and both write times through IsoTimeWithOffset so that a reader can place
 * them without knowing the panel's time zone.
 */
#include "ResultPayload.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdlib>

namespace {
// JSON has no NaN or infinity, so these become null.
QJsonValue Number(double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null); }
QJsonValue Number(const std::optional<double> &v) { return v ? Number(*v) : QJsonValue(QJsonValue::Null); }
} // namespace

QString IsoTimeWithOffset(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    // The sign is written separately, since half an hour west of UTC has zero hours and would lose
    // it. Example: -12600 s gives 210 minutes, written -03:30.
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray ResultPayload(qint64 seq, const QString &panel, const MeasuredResult &r)
{
    QJsonObject o{
        {QStringLiteral("seq"), seq},
        {QStringLiteral("time"), IsoTimeWithOffset(r.time)},
        {QStringLiteral("panel"), panel},
        {QStringLiteral("mode"), r.manual ? QStringLiteral("manual") : QStringLiteral("auto")},
        {QStringLiteral("grainCode"), r.grainCode},
        {QStringLiteral("grainName"), r.grainName},
        {QStringLiteral("moisture"), Number(r.moisture)},
        {QStringLiteral("raw"), r.raw},
        {QStringLiteral("temperature"), Number(r.temperature)},
        {QStringLiteral("humidity"), Number(r.humidity)},
        {QStringLiteral("fault"), r.fault},
    };
    // Only when known: a consumer that does not know the field sees nothing new.
    if (r.calibration)
        o.insert(QStringLiteral("calibration"), static_cast<qint64>(*r.calibration));
    // Automatic results lack these three keys altogether; in a manual result, a null weight or
    // density means that no usable number was there.
    if (r.manual) {
        o.insert(QStringLiteral("weight"), Number(r.weight));
        o.insert(QStringLiteral("density"), Number(r.density));
        o.insert(QStringLiteral("sample"), r.sample);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray StatusPayload(const QString &panel, const QString &state, const QString &device, const QDateTime &time)
{
    // device is present even when empty, so a status has the same four keys each time.
    const QJsonObject o{{QStringLiteral("panel"), panel},
                        {QStringLiteral("state"), state},
                        {QStringLiteral("device"), device},
                        {QStringLiteral("time"), IsoTimeWithOffset(time)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
