/*
 * Turns a backup's description into indented JSON and back, and computes the digests it lists.
 * Writing takes the caller's values as they are. Reading gives up at the first field that fails,
 * so a manifest that is returned holds known part names, none twice, with sizes of 0 or more and
 * well-formed digests. Whether those sizes and digests fit the archive's data is left to the code
 * that reads the archive.
 */
#include "BackupManifest.h"

#include "Backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <sodium.h>

namespace {

bool KnownPart(const QString &name)
{
    for (const char *p : {kConfigPart, kConnPart, kGrainPart, kWeightPart, kMqttPart, kLabPairsPart, kResultsPart})
        if (name == QLatin1String(p))
            return true;
    return false;
}

// Upper case is refused because the restore compares digests as text with its own lower-case
// output; 64 digits are the 32 bytes of SHA-256.
bool IsHex64(const QString &s)
{
    if (s.size() != 64)
        return false;
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

} // namespace

QByteArray ManifestBytes(const BackupManifest &m)
{
    QJsonArray parts;
    for (const BackupPart &p : m.parts)
        parts.append(QJsonObject{{QStringLiteral("name"), p.name},
                                 {QStringLiteral("bytes"), static_cast<double>(p.bytes)},
                                 {QStringLiteral("sha256"), p.sha256}});
    // A local time prints no offset in ISO form, so it is first turned into a fixed-offset time,
    // which does (+08:00).
    const QJsonObject o{
        {QStringLiteral("format"), QLatin1String(kBackupFormat)},
        {QStringLiteral("version"), kBackupFileVersion},
        {QStringLiteral("panel"), m.panel},
        {QStringLiteral("program"), m.program},
        {QStringLiteral("layout"), m.layout},
        {QStringLiteral("created"), m.created.toOffsetFromUtc(m.created.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("results"), m.results},
        {QStringLiteral("parts"), parts}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<BackupManifest> ParseManifest(const QByteArray &bytes, int *fileVersion)
{
    if (bytes.size() > kManifestMaxBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != QLatin1String(kBackupFormat))
        return std::nullopt;
    const QJsonValue version = o.value(QStringLiteral("version"));
    const QJsonValue layout = o.value(QStringLiteral("layout"));
    const QJsonValue parts = o.value(QStringLiteral("parts"));
    // Types are tested here because toInt and toBool quietly give 0 or false for a missing or
    // mistyped field.
    if (!version.isDouble() || !layout.isDouble() || !parts.isArray() || !o.value(QStringLiteral("panel")).isString() ||
        !o.value(QStringLiteral("program")).isString() || !o.value(QStringLiteral("results")).isBool())
        return std::nullopt;
    BackupManifest m;
    m.panel = o.value(QStringLiteral("panel")).toString();
    m.program = o.value(QStringLiteral("program")).toString();
    m.layout = layout.toInt();
    m.results = o.value(QStringLiteral("results")).toBool();
    // Not tested above: a missing time reads as an empty text, which is no valid date.
    m.created = QDateTime::fromString(o.value(QStringLiteral("created")).toString(), Qt::ISODate);
    if (!m.created.isValid())
        return std::nullopt;
    QSet<QString> seen;
    for (const QJsonValue &v : parts.toArray()) {
        const QJsonObject p = v.toObject();
        // A missing or mistyped size becomes -1, and an entry that is no object gets an empty
        // name; the test below refuses both.
        BackupPart part{p.value(QStringLiteral("name")).toString(),
                        static_cast<qint64>(p.value(QStringLiteral("bytes")).toDouble(-1)),
                        p.value(QStringLiteral("sha256")).toString()};
        if (!KnownPart(part.name) || seen.contains(part.name) || part.bytes < 0 || !IsHex64(part.sha256))
            return std::nullopt;
        seen.insert(part.name);
        m.parts.append(part);
    }
    // Set only on success; after a refusal the caller's variable is unchanged.
    if (fileVersion)
        *fileVersion = version.toInt();
    return m;
}

QString Sha256Hex(const QByteArray &bytes)
{
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}
