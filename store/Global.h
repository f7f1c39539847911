#pragma once
// The settings records, the grain record and the program-wide instances of
// them. Changed only on the UI thread; other threads read whole numbers only.
#include <QString>
#include <array>
#include <cstdint>

struct TConfigRec {
    double Volume = 0;
    double Tare = 0;
    double Freq = 0;
    double Decay = 0;
    int32_t ASK = 0;
    double StartFreq = 0;
    double StopFreq = 0;
    int32_t Step = 0;
    int32_t Delay = 0;
    QString Password; // stored (hashed) form only
};

struct TPlcRec {
    QString Ip;
    int32_t Port = 0;
    QString HeartIp;
    int32_t HeartPort = 0;
    QString CommandHosts; // IPv4 addresses that may command through the server; empty: any host
};

struct TWrRec {
    QString SerialPort;
    int32_t Baud = 0;
    char Parity = 0;
    int32_t Data_bit = 0;
    int32_t Stop_bit = 0;
};

struct TSampleRec {
    bool AutoSave = false;
    QString SampleName;
    QString SamplePrefix;
    QString SampleDir;
};

struct TWeightRec {
    double k = 0, b = 0, tare = 0, range = 0;
    double test1 = 0, test2 = 0, test3 = 0;
    double std1 = 0, std2 = 0, std3 = 0;
};

struct TGrainRec {
    int32_t cod = 0;
    QString no;
    QString nam;
    std::array<QString, 5> coef{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                QStringLiteral("0")};
    QString intercept = QStringLiteral("0");
    bool flag = false;
    // The calibration in force when the row was read: the id of the row's
    // newest calibration-history record, 0 when none. Filled by the category
    // lookups of automatic mode only (LoadCategoryByCode,
    // CachedCategoryByCode), 0 from every other read. A record kept in
    // memory (currentGrain) may hold an old one: what is stored with a
    // manual test is looked up when it is stored.
    int64_t calibration = 0;
    bool operator==(const TGrainRec &) const = default;
};

// Start-up delay bounds: a negative or huge Delay would keep the window from
// ever appearing.
inline constexpr int32_t kMaxDelaySeconds = 3600;
// Characters of the sample file-name prefix and of the sample name: as many
// as their fields show in full, Chinese characters included.
inline constexpr int kMaxSamplePrefixLength = 5;
inline constexpr int kMaxSampleNameLength = 12;

extern TConfigRec ConfigRec;
extern TPlcRec PlcRec;
extern TWrRec WrRec;
extern TSampleRec SampleRec;
extern TWeightRec WeightRec;
extern bool AutoRun;
extern int32_t Time1;
extern int32_t Time2;
extern TGrainRec currentGrain;

// Puts every record and variable back to its state before the load
// (numbers 0, texts empty, booleans false). Start-up and tests.
void ResetSettingsRecords();
