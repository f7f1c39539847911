#include "Settings.h"

#include "AppError.h"
#include "Global.h"
#include "GrainCatalogue.h"
#include "KeyValueStore.h"
#include "PubUtils.h"
#include "StoreFiles.h"
#include "TextForms.h"
#include "log4me.h"

#include <sodium.h>

#include <algorithm>
#include <optional>

namespace {

const QString kConfig = QStringLiteral("config");
const QString kConn = QStringLiteral("conn");
const QString kGrain = QStringLiteral("grain");
const QString kWeight = QStringLiteral("weight");
const QString kManager = QStringLiteral("manager");
const QString kAdmin = QStringLiteral("Admin");

double ReadReal(const QString &table, const QString &key, double fallback)
{
    double v = 0;
    return ParseDouble(ReadSetting(table, key), &v) ? v : fallback;
}

int32_t ReadInt(const QString &table, const QString &key, int32_t fallback)
{
    int v = 0;
    return ParseInt32(ReadSetting(table, key), &v) ? v : fallback;
}

// "True"/"False" in any case, or a number (0 false, else true); anything
// else, empty included, is false.
bool ReadBool(const QString &table, const QString &key)
{
    const QString text = ReadSetting(table, key);
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    double v = 0;
    return ParseDouble(text, &v) && v != 0;
}

void InsertWhenMissing(const QString &table, int id, const QString &key, const QString &value)
{
    if (SettingExists(table, key) == 0)
        InsertSetting(table, id, key, value);
}

void Write(const QString &table, const char *key, const QString &value)
{
    UpdateSetting(table, QLatin1String(key), value);
}

void WriteReal(const QString &table, const char *key, double v)
{
    Write(table, key, FormatGeneral(v));
}

void WriteInt(const QString &table, const char *key, int32_t v)
{
    Write(table, key, QString::number(v));
}

void LogTable(const char *format, const QString &table)
{
    LogInfo(FormatText(QString::fromUtf8(format), {table}));
}

void LoadConfig()
{
    ConfigRec.StartFreq = ReadReal(kConfig, QStringLiteral("StartFreq"), 10500);
    ConfigRec.StopFreq = ReadReal(kConfig, QStringLiteral("StopFreq"), 12000);
    ConfigRec.Step = ReadInt(kConfig, QStringLiteral("Step"), 50);
    ConfigRec.Freq = ReadReal(kConfig, QStringLiteral("Freq"), 0);
    ConfigRec.Decay = ReadReal(kConfig, QStringLiteral("Decay"), 1);
    ConfigRec.ASK = ReadInt(kConfig, QStringLiteral("ASK"), 1);
    ConfigRec.Volume = ReadReal(kConfig, QStringLiteral("Volume"), 0);
    ConfigRec.Tare = ReadReal(kConfig, QStringLiteral("Tare"), 1000);
    const QString delayKey = QStringLiteral("Delay");
    QString delay = ReadSetting(kConfig, delayKey);
    // A Delay row that exists but is empty is not inserted again: a second
    // row 9 would break the load on its key.
    if (delay.isEmpty() && SettingExists(kConfig, delayKey) == 0) {
        InsertSetting(kConfig, 9, delayKey, QStringLiteral("10"));
        delay = ReadSetting(kConfig, delayKey);
    }
    int d = 0;
    ConfigRec.Delay = ClampDelay(ParseInt32(delay, &d) ? d : 0);
    LogTable("系统：载入 %s-系统参数 (设备参数).", kConfig);
}

void LoadConn()
{
    PlcRec.Ip = ReadSetting(kConn, QStringLiteral("Ip"));
    PlcRec.Port = ReadInt(kConn, QStringLiteral("Port"), 1502);
    WrRec.SerialPort = ReadSetting(kConn, QStringLiteral("SerialPort"));
    WrRec.Baud = ReadInt(kConn, QStringLiteral("Baud"), 115200);
    WrRec.Data_bit = ReadInt(kConn, QStringLiteral("Data_bit"), 8);
    WrRec.Stop_bit = ReadInt(kConn, QStringLiteral("Stop_bit"), 1);
    AutoRun = ReadBool(kConn, QStringLiteral("AutoRun"));
    Time1 = ReadInt(kConn, QStringLiteral("Time1"), 20);
    Time2 = ReadInt(kConn, QStringLiteral("Time2"), 30);
    const QString parity = ReadSetting(kConn, QStringLiteral("Parity"));
    WrRec.Parity = parity.isEmpty() ? '\0' : parity.front().toLatin1();

    InsertWhenMissing(kConn, 11, QStringLiteral("AutoSave"), QStringLiteral("0"));
    InsertWhenMissing(kConn, 12, QStringLiteral("SamplePrefix"), QString());
    InsertWhenMissing(kConn, 13, QStringLiteral("SampleDir"), QString());
    InsertWhenMissing(kConn, 14, QStringLiteral("SampleName"), QString());
    SampleRec.AutoSave = ReadBool(kConn, QStringLiteral("AutoSave"));
    SampleRec.SamplePrefix = ReadSetting(kConn, QStringLiteral("SamplePrefix"));
    SampleRec.SampleDir = ReadSetting(kConn, QStringLiteral("SampleDir"));
    SampleRec.SampleName = ReadSetting(kConn, QStringLiteral("SampleName"));

    // The first heartbeat address is a value of the installation.
    InsertWhenMissing(kConn, 15, QStringLiteral("HeartIp"), QStringLiteral(HUMITRO_FIRST_HEART_IP));
    PlcRec.HeartIp = ReadSetting(kConn, QStringLiteral("HeartIp"));
    InsertWhenMissing(kConn, 16, QStringLiteral("HeartPort"), QStringLiteral("8868"));
    PlcRec.HeartPort = ReadInt(kConn, QStringLiteral("HeartPort"), 8868);
    LogTable("系统：载入 %s-系统参数 (扦捡系统、水分仪、存储参数).", kConn);
}

void LoadWeight()
{
    WeightRec.k = ReadReal(kWeight, QStringLiteral("k"), 1);
    WeightRec.b = ReadReal(kWeight, QStringLiteral("b"), 1);
    WeightRec.tare = ReadReal(kWeight, QStringLiteral("tare"), 0);
    WeightRec.range = ReadReal(kWeight, QStringLiteral("range"), 0);
    WeightRec.test1 = ReadReal(kWeight, QStringLiteral("test1"), 0);
    WeightRec.test2 = ReadReal(kWeight, QStringLiteral("test2"), 0);
    WeightRec.test3 = ReadReal(kWeight, QStringLiteral("test3"), 0);
    WeightRec.std1 = ReadReal(kWeight, QStringLiteral("std1"), 0);
    WeightRec.std2 = ReadReal(kWeight, QStringLiteral("std2"), 0);
    WeightRec.std3 = ReadReal(kWeight, QStringLiteral("std3"), 0);
    LogTable("系统：载入 %s-系统参数 (y=kx+b).", kWeight);
}

void LoadManager()
{
    // Without an "Admin" row there is no password to accept: Password stays
    // empty and CheckPassword refuses every entry, instead of turning the
    // missing row into an empty password that opens manual mode.
    if (SettingExists(kManager, kAdmin) > 0) {
        const QString stored = ReadSetting(kManager, kAdmin);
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

int ClampDelay(long long seconds)
{
    return static_cast<int>(std::clamp<long long>(seconds, 0, kMaxDelaySeconds));
}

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

bool IsPasswordStoredForm(const QString &stored)
{
    return stored.startsWith(QLatin1String("$argon2id$"));
}

void SetPassword(const QString &plain)
{
    ConfigRec.Password = PasswordStoredForm(plain);
}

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

void LoadAllSettings()
{
    if (StoreExists(kConfig))
        LoadConfig();
    if (StoreExists(kConn))
        LoadConn();

    // A catalogue without 小麦 must not keep the weight and manager groups
    // from loading (an unloaded password would be empty): its error is
    // raised after them.
    std::optional<AppError> grainError;
    if (StoreExists(kGrain)) {
        try {
            currentGrain = LoadGrainByListText(QStringLiteral("小麦"));
            LogTable("系统：载入 %s-粮种参数 (粮种代码、名称、校准系数).", kGrain);
        } catch (const AppError &e) {
            grainError = e;
        }
    }

    if (StoreExists(kWeight))
        LoadWeight();
    if (StoreExists(kManager))
        LoadManager();

    if (grainError) {
        LogError(FormatText(QStringLiteral("粮种：载入小麦粮种失败--[%s]."), {grainError->message()}));
        throw *grainError;
    }
}

void SaveAllSettings()
{
    if (StoreExists(kConfig)) {
        ConfigRec.Delay = ClampDelay(ConfigRec.Delay);
        WriteReal(kConfig, "StartFreq", ConfigRec.StartFreq);
        WriteReal(kConfig, "StopFreq", ConfigRec.StopFreq);
        WriteInt(kConfig, "Step", ConfigRec.Step);
        WriteReal(kConfig, "Freq", ConfigRec.Freq);
        WriteReal(kConfig, "Decay", ConfigRec.Decay);
        WriteInt(kConfig, "ASK", ConfigRec.ASK);
        WriteReal(kConfig, "Volume", ConfigRec.Volume);
        WriteReal(kConfig, "Tare", ConfigRec.Tare);
        WriteInt(kConfig, "Delay", ConfigRec.Delay);
        LogTable("系统：保存 %s-系统参数 (设备参数).", kConfig);
    }
    if (StoreExists(kConn)) {
        Write(kConn, "Ip", PlcRec.Ip);
        WriteInt(kConn, "Port", PlcRec.Port);
        Write(kConn, "HeartIp", PlcRec.HeartIp);
        WriteInt(kConn, "HeartPort", PlcRec.HeartPort);
        Write(kConn, "SerialPort", WrRec.SerialPort);
        WriteInt(kConn, "Baud", WrRec.Baud);
        Write(kConn, "Parity", WrRec.Parity ? QString(QChar::fromLatin1(WrRec.Parity)) : QString());
        WriteInt(kConn, "Data_bit", WrRec.Data_bit);
        WriteInt(kConn, "Stop_bit", WrRec.Stop_bit);
        Write(kConn, "AutoRun", BoolToText(AutoRun));
        WriteInt(kConn, "Time1", Time1);
        WriteInt(kConn, "Time2", Time2);
        Write(kConn, "AutoSave", BoolToText(SampleRec.AutoSave));
        Write(kConn, "SamplePrefix", SampleRec.SamplePrefix);
        Write(kConn, "SampleDir", SampleRec.SampleDir);
        Write(kConn, "SampleName", SampleRec.SampleName);
        LogTable("系统：保存 %s-系统参数 (扦捡系统、水分仪、存储参数).", kConn);
    }
    if (StoreExists(kManager)) {
        // Only a stored form is ever written: an unloaded (empty) password
        // must not replace the one in the table.
        if (IsPasswordStoredForm(ConfigRec.Password))
            Write(kManager, "Admin", ConfigRec.Password);
        LogTable("系统：保存 %s-管理参数 (手动模式口令).", kManager);
    }
    SaveWeightSettings();
}

void SaveWeightSettings()
{
    if (!StoreExists(kWeight))
        return;
    WriteReal(kWeight, "k", WeightRec.k);
    WriteReal(kWeight, "b", WeightRec.b);
    WriteReal(kWeight, "tare", WeightRec.tare);
    WriteReal(kWeight, "range", WeightRec.range);
    WriteReal(kWeight, "test1", WeightRec.test1);
    WriteReal(kWeight, "test2", WeightRec.test2);
    WriteReal(kWeight, "test3", WeightRec.test3);
    WriteReal(kWeight, "std1", WeightRec.std1);
    WriteReal(kWeight, "std2", WeightRec.std2);
    WriteReal(kWeight, "std3", WeightRec.std3);
    LogTable("系统：保存 %s-参数 (y=kx+b).", kWeight);
}
