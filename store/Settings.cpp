#include "Settings.h"

#include "AnalyseSettings.h"
#include "AppError.h"
#include "CalibSettings.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "KeyValueStore.h"
#include "PubUtils.h"
#include "StorePaths.h"
#include "TextForms.h"
#include "log4me.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <span>

namespace {

const QString kConfig = QStringLiteral("config");
const QString kConn = QStringLiteral("conn");
const QString kGrain = QStringLiteral("grain");
const QString kWeight = QStringLiteral("weight");
const QString kManager = QStringLiteral("manager");
const QString kCalib = QStringLiteral("calib");
const QString kAnalyse = QStringLiteral("analyse");
const QString kAdmin = QStringLiteral("Admin");
// The Admin row as last read or written by this program: a save writes the
// password only when it changed here, so that one an administrator set
// meanwhile from the command line is not put back.
QString gStoredAdmin;

using enum SettingRow;
constexpr double kInf = std::numeric_limits<double>::infinity();

// One table per record, each in save order; ids and values are the rows'.
// TConfigRec (its Password is the manager row's).
const SettingDef kConfigSettings[] = {
    {"config", "StartFreq", &ConfigRec.StartFreq, 10500, 1, "10500", FirstRun},
    {"config", "StopFreq", &ConfigRec.StopFreq, 12000, 2, "12000", FirstRun},
    {"config", "Step", &ConfigRec.Step, 50, 3, "50", FirstRun},
    {"config", "Freq", &ConfigRec.Freq, 0, 4, "0", FirstRun},
    {"config", "Decay", &ConfigRec.Decay, 1, 5, "1", FirstRun},
    {"config", "ASK", &ConfigRec.ASK, 1, 6, "1", FirstRun},
    {"config", "Volume", &ConfigRec.Volume, 0, 7, "0.52", FirstRun},
    {"config", "Tare", &ConfigRec.Tare, 1000, 8, "1040", FirstRun},
    // Tables made before Delay existed get its row from the load.
    {"config", "Delay", &ConfigRec.Delay, 0, 9, "10", Both, 0, kMaxDelaySeconds},
};
// TPlcRec. The first heartbeat address is a value of the installation.
const SettingDef kPlcSettings[] = {
    {"conn", "Ip", &PlcRec.Ip, 0, 1, "127.0.0.1", FirstRun},
    {"conn", "Port", &PlcRec.Port, 1502, 2, "1502", FirstRun},
    {"conn", "HeartIp", &PlcRec.HeartIp, 0, 15, HUMITRO_FIRST_HEART_IP, AddedByLoad},
    {"conn", "HeartPort", &PlcRec.HeartPort, 8868, 16, "8868", AddedByLoad},
    // Empty: any host may command, as before the key existed.
    {"conn", "CommandHosts", &PlcRec.CommandHosts, 0, 20, "", AddedByLoad},
};
// TWrRec.
const SettingDef kWrSettings[] = {
    {"conn", "SerialPort", &WrRec.SerialPort, 0, 3, "COM8", FirstRun},
    {"conn", "Baud", &WrRec.Baud, 115200, 4, "115200", FirstRun},
    {"conn", "Parity", &WrRec.Parity, 0, 5, "N", FirstRun},
    {"conn", "Data_bit", &WrRec.Data_bit, 8, 6, "8", FirstRun},
    {"conn", "Stop_bit", &WrRec.Stop_bit, 1, 7, "1", FirstRun},
};
// The plain variables AutoRun, Time1, Time2.
const SettingDef kRunSettings[] = {
    {"conn", "AutoRun", &AutoRun, 0, 8, "false", FirstRun},
    {"conn", "Time1", &Time1, 20, 9, "20", FirstRun},
    {"conn", "Time2", &Time2, 30, 10, "30", FirstRun},
};
// TSampleRec.
const SettingDef kSampleSettings[] = {
    {"conn", "AutoSave", &SampleRec.AutoSave, 0, 11, "0", AddedByLoad},
    {"conn", "SamplePrefix", &SampleRec.SamplePrefix, 0, 12, "", AddedByLoad},
    {"conn", "SampleDir", &SampleRec.SampleDir, 0, 13, "", AddedByLoad},
    {"conn", "SampleName", &SampleRec.SampleName, 0, 14, "", AddedByLoad},
};
// TWeightRec.
const SettingDef kWeightSettings[] = {
    {"weight", "k", &WeightRec.k, 1, 1, "1", FirstRun},
    {"weight", "b", &WeightRec.b, 1, 2, "1", FirstRun},
    {"weight", "tare", &WeightRec.tare, 0, 3, "0", FirstRun},
    {"weight", "range", &WeightRec.range, 0, 4, "0", FirstRun},
    {"weight", "test1", &WeightRec.test1, 0, 5, "0", FirstRun},
    {"weight", "test2", &WeightRec.test2, 0, 6, "0", FirstRun},
    {"weight", "test3", &WeightRec.test3, 0, 7, "0", FirstRun},
    {"weight", "std1", &WeightRec.std1, 0, 8, "0", FirstRun},
    {"weight", "std2", &WeightRec.std2, 0, 9, "0", FirstRun},
    {"weight", "std3", &WeightRec.std3, 0, 10, "0", FirstRun},
};
// TCalibRec (table calib of config.db). A negative tolerance would warn about
// every sample. The lab tolerance must leave room for a bias to pass (above 0)
// and must not let any bias a meter can have pass (a few percent).
const SettingDef kCalibSettings[] = {
    {"calib", "SpreadTolerance", &CalibRec.SpreadTolerance, 0.5, 1, "0.5", Both, 0, kInf, OutOfRange::Fallback},
    {"calib", "LabTolerance", &CalibRec.LabTolerance, 0.3, 2, "0.3", Both, kLabToleranceMin, kLabToleranceMax,
     OutOfRange::Fallback},
};
// TAnalyseRec (table analyse of config.db): its rows are written one at a
// time by the analysis page, never by a save of the whole table.
const SettingDef kAnalyseSettings[] = {
    {"analyse", "KeepDays", &AnalyseRec.KeepDays, kDefaultKeepDays, 1, "90", FirstRun, 1, kMaxKeepDays,
     OutOfRange::Fallback},
    {"analyse", "Tolerance", &AnalyseRec.Tolerance, 0.5, 2, "0.5", FirstRun, 0, 100, OutOfRange::Fallback},
    // Only the codes whose target was set have a row.
    {"analyse", "Target", &AnalyseRec.Target, 0, 0, "", AddedBySave, 0, 100, OutOfRange::Fallback},
};

// A table's save order is the order of its records here.
const std::span<const SettingDef> kRecords[] = {kConfigSettings, kPlcSettings,    kWrSettings,    kRunSettings,
                                                kSampleSettings, kWeightSettings, kCalibSettings, kAnalyseSettings};

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

int32_t Bounded(const SettingDef &s, int32_t v)
{
    return s.outside == OutOfRange::Clamp ? static_cast<int32_t>(std::clamp<double>(v, s.min, s.max)) : v;
}

// The number text stands for when it is one within the bounds of s (and of
// the field's type); none otherwise.
std::optional<double> InRange(const SettingDef &s, const QString &text)
{
    double d = 0;
    if (!ParseDouble(text, &d) || d < s.min || d > s.max)
        return std::nullopt;
    if (std::holds_alternative<int32_t *>(s.field) &&
        (d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return d;
}

// Every row keyed <key><code> whose value is in range, by code.
void SetPerGrainFromRows(const SettingDef &s, QMap<int, double> &out, const QHash<QString, QString> &stored)
{
    out.clear();
    const QLatin1String prefix(s.key);
    for (auto row = stored.cbegin(); row != stored.cend(); ++row) {
        if (!row.key().startsWith(prefix))
            continue;
        bool ok = false;
        const int code = row.key().mid(prefix.size()).toInt(&ok);
        if (const std::optional<double> v = InRange(s, row.value()); ok && v)
            out.insert(code, *v);
    }
}

// "True"/"False" in any case, or a number (0 false, else true); anything
// else, empty included, is false.
bool BoolFromText(const QString &text)
{
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    double v = 0;
    return ParseDouble(text, &v) && v != 0;
}

void LogTable(const char *format, const QString &table) { LogInfo(FormatText(QString::fromUtf8(format), {table})); }

// The first-run rows are read as they are; the rows the load adds are added
// when missing, in id order, and read afterwards. The table is read whole,
// once (and again after an addition): a start opens each file a few times,
// not once per key.
void LoadGroup(const QString &table)
{
    QHash<QString, QString> stored = ReadSettings(table);
    auto read = [&stored](const SettingDef &s) { return stored.value(QLatin1String(s.key)); };
    std::vector<const SettingDef *> added;
    for (const SettingDef *s : SettingsOf(table)) {
        if (QMap<int, double> *const *perGrain = std::get_if<QMap<int, double> *>(&s->field))
            SetPerGrainFromRows(*s, **perGrain, stored);
        else if (s->row == FirstRun)
            SetSettingFromText(*s, read(*s), s->fallback);
        else
            added.push_back(s);
    }
    std::ranges::sort(added, {}, &SettingDef::id);
    bool inserted = false;
    for (const SettingDef *s : added) {
        if (!stored.contains(QLatin1String(s->key))) {
            InsertSetting(table, s->id, QLatin1String(s->key), QString::fromUtf8(s->value));
            inserted = true;
        }
    }
    if (inserted)
        stored = ReadSettings(table);
    for (const SettingDef *s : added)
        SetSettingFromText(*s, read(*s), s->fallback);
}

// Bounds first, so that memory holds what is written even when a key fails.
void SaveGroup(const QString &table)
{
    std::vector<const SettingDef *> settings = SettingsOf(table);
    std::erase_if(settings, [](const SettingDef *s) { return s->row == AddedBySave; });
    for (const SettingDef *s : settings)
        if (int32_t *const *v = std::get_if<int32_t *>(&s->field))
            **v = Bounded(*s, **v);
    for (const SettingDef *s : settings)
        UpdateSetting(table, QLatin1String(s->key), SettingText(*s));
}

void LoadManager()
{
    // Without an "Admin" row there is no password to accept: Password stays
    // empty and CheckPassword refuses every entry, instead of turning the
    // missing row into an empty password that opens manual mode.
    const QHash<QString, QString> rows = ReadSettings(kManager);
    if (const auto admin = rows.constFind(kAdmin); admin != rows.cend()) {
        const QString &stored = *admin;
        gStoredAdmin = stored;
        if (IsPasswordStoredForm(stored))
            ConfigRec.Password = stored;
        else
            SetPassword(stored); // plain text of an earlier version
    }
    LogTable("系统：载入 %s-管理参数 (手动模式口令).", kManager);
}

void EnsureSodium()
{
    if (sodium_init() < 0)
        throw AppError(QStringLiteral("The password library cannot be initialised"));
}

} // namespace

void LoadCalibSettings()
{
    CalibRec = TCalibRec{};
    if (!StoreExists(kConfig))
        return;
    // The tolerance only shapes a hint: a table that cannot be read keeps the
    // default instead of stopping the start.
    try {
        LoadGroup(kCalib);
    } catch (const AppError &e) {
        CalibRec = TCalibRec{};
        LogError(FormatText(QStringLiteral("错误：载入 %s-校准参数失败--[%s]."), {kCalib, e.message()}));
    }
}

void SaveCalibSettings()
{
    if (StoreExists(kConfig))
        SaveGroup(kCalib);
}

void LoadAnalyseSettings()
{
    // Everything is read before any field is set: a failure leaves the defaults.
    AnalyseRec = TAnalyseRec{};
    LoadGroup(kAnalyse);
}

void LoadAnalyseSettingsOrDefaults()
{
    AnalyseRec = TAnalyseRec{};
    const QString error = ErrorOf([] { LoadAnalyseSettings(); });
    if (!error.isEmpty())
        LogError(FormatText(QStringLiteral("存储：分析参数无法读取, 使用默认值--[%s]."), {error}));
}

int ClampDelay(long long seconds) { return static_cast<int>(std::clamp<long long>(seconds, 0, kMaxDelaySeconds)); }

std::vector<const SettingDef *> SettingsOf(const QString &table)
{
    std::vector<const SettingDef *> out;
    for (std::span<const SettingDef> record : kRecords)
        for (const SettingDef &s : record)
            if (table == QLatin1String(s.table))
                out.push_back(&s);
    return out;
}

const SettingDef &FindSetting(const QString &table, const QString &key)
{
    for (const SettingDef *s : SettingsOf(table))
        if (key == QLatin1String(s->key))
            return *s;
    throw AppError(QStringLiteral("No setting \"%1\" in table \"%2\"").arg(key, table));
}

QString SettingText(const SettingDef &s)
{
    return std::visit(Overload{[](double *v) { return FormatGeneral(*v); },
                               [](int32_t *v) { return QString::number(*v); }, [](bool *v) { return BoolToText(*v); },
                               [](QString *v) { return *v; },
                               [](char *v) { return *v ? QString(QChar::fromLatin1(*v)) : QString(); },
                               [](QMap<int, double> *) { return QString(); }},
                      s.field);
}

void SaveSetting(const SettingDef &s) { UpdateSetting(QLatin1String(s.table), QLatin1String(s.key), SettingText(s)); }

void SetSettingFromText(const SettingDef &s, const QString &text, double fallback)
{
    std::visit(
        Overload{[&](double *v) {
                     double d = 0;
                     if (s.outside == OutOfRange::Fallback)
                         *v = InRange(s, text).value_or(fallback);
                     else
                         *v = ParseDouble(text, &d) ? d : fallback;
                 },
                 [&](int32_t *v) {
                     int i = 0;
                     if (s.outside == OutOfRange::Fallback)
                         *v = static_cast<int32_t>(InRange(s, text).value_or(fallback));
                     else
                         *v = Bounded(s, ParseInt32(text, &i) ? i : static_cast<int32_t>(fallback));
                 },
                 [&](bool *v) { *v = BoolFromText(text); }, [&](QString *v) { *v = text; },
                 [&](char *v) { *v = text.isEmpty() ? '\0' : text.front().toLatin1(); },
                 [&](QMap<int, double> *) {
                     throw AppError(
                         QStringLiteral("\"%1\" is kept per grain code, not as one text").arg(QLatin1String(s.key)));
                 }},
        s.field);
}

QList<KeyValueRow> FirstSettingRows(const QString &table)
{
    std::vector<const SettingDef *> defs;
    for (const SettingDef *s : SettingsOf(table))
        if (s->row == FirstRun || s->row == Both)
            defs.push_back(s);
    std::ranges::sort(defs, {}, &SettingDef::id);
    QList<KeyValueRow> rows;
    for (const SettingDef *r : defs)
        rows.append({r->id, QLatin1String(r->key), QString::fromUtf8(r->value)});
    return rows;
}

void LoadSettingsTable(const QString &table) { LoadGroup(table); }

void SaveSettingsTable(const QString &table) { SaveGroup(table); }

QString PasswordStoredForm(const QString &plain)
{
    EnsureSodium();
    const QByteArray utf8 = plain.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw AppError(QStringLiteral("The password cannot be stored: out of memory"));
    return QString::fromLatin1(out);
}

bool IsPasswordStoredForm(const QString &stored) { return stored.startsWith(QLatin1String("$argon2id$")); }

void SetPassword(const QString &plain) { ConfigRec.Password = PasswordStoredForm(plain); }

bool CheckPassword(const QString &plain)
{
    if (!IsPasswordStoredForm(ConfigRec.Password))
        return false;
    EnsureSodium();
    const QByteArray stored = ConfigRec.Password.toLatin1();
    const QByteArray utf8 = plain.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

bool PasswordAvailable()
{
    if (!IsPasswordStoredForm(ConfigRec.Password) && StoreExists(kManager)) {
        try {
            LoadManager();
        } catch (const AppError &) {
            // Still unusable: the entry stays closed.
        }
    }
    return IsPasswordStoredForm(ConfigRec.Password);
}

bool InitialPasswordInUse() { return CheckPassword(QStringLiteral(HUMITRO_INITIAL_PASSWORD)); }

bool IsKeypadPassword(const QString &plain)
{
    static const QString keys = QStringLiteral("0123456789-.");
    return !plain.isEmpty() && std::ranges::all_of(plain, [](QChar c) { return keys.contains(c); });
}

std::optional<QString> LoadAllSettings()
{
    if (StoreExists(kConfig)) {
        LoadGroup(kConfig);
        LogTable("系统：载入 %s-系统参数 (设备参数).", kConfig);
        LoadCalibSettings();
    }
    if (StoreExists(kConn)) {
        LoadGroup(kConn);
        LogTable("系统：载入 %s-系统参数 (扦捡系统、水分仪、存储参数).", kConn);
    }

    std::optional<QString> fallback;
    if (StoreExists(kGrain)) {
        try {
            currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
            LogTable("系统：载入 %s-粮种参数 (粮种代码、名称、校准系数).", kGrain);
        } catch (const AppError &e) {
            LogError(FormatText(QStringLiteral("粮种：载入小麦粮种失败--[%s]."), {e.message()}));
            std::optional<TGrainRec> first;
            try {
                first = FirstCategory();
            } catch (const AppError &) {
                // A catalogue that cannot even be listed: no grain, the start goes on.
            }
            currentGrain = first.value_or(TGrainRec{});
            fallback = currentGrain.nam;
            LogInfo(first ? FormatText(QStringLiteral("粮种：改用第一个粮种类别[%s]."), {currentGrain.nam})
                          : QStringLiteral("粮种：粮种库中没有粮种类别，未载入粮种."));
        }
    }

    if (StoreExists(kWeight)) {
        LoadGroup(kWeight);
        LogTable("系统：载入 %s-系统参数 (y=kx+b).", kWeight);
    }
    if (StoreExists(kManager))
        LoadManager();
    return fallback;
}

void SaveAllSettings()
{
    if (StoreExists(kConfig)) {
        SaveGroup(kConfig);
        LogTable("系统：保存 %s-系统参数 (设备参数).", kConfig);
    }
    if (StoreExists(kConn)) {
        SaveGroup(kConn);
        LogTable("系统：保存 %s-系统参数 (扦捡系统、水分仪、存储参数).", kConn);
    }
    if (StoreExists(kManager)) {
        // Only a stored form is ever written: an unloaded (empty) password
        // must not replace the one in the table.
        if (IsPasswordStoredForm(ConfigRec.Password) && ConfigRec.Password != gStoredAdmin) {
            UpdateSetting(kManager, kAdmin, ConfigRec.Password);
            gStoredAdmin = ConfigRec.Password;
        }
        LogTable("系统：保存 %s-管理参数 (手动模式口令).", kManager);
    }
    SaveWeightSettings();
}

void SaveWeightSettings()
{
    if (!StoreExists(kWeight))
        return;
    SaveGroup(kWeight);
    LogTable("系统：保存 %s-参数 (y=kx+b).", kWeight);
}
