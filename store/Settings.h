#pragma once
// Loading and saving the settings records in groups, and the password.
#include "KeyValueStore.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

// Fills all records; sets currentGrain to the category 小麦. A catalogue
// without 小麦 (edited by hand, brought from elsewhere) must not stop an
// unattended start: the error is logged and the first category taken
// instead. Returns that category's name (empty when there is no category at
// all) when 小麦 was missing, none when it was found.
std::optional<QString> LoadAllSettings();
void SaveAllSettings();
void SaveWeightSettings();
// Puts the Argon2id stored form of plain into ConfigRec.Password.
void SetPassword(const QString &plain);
// True when plain (exactly as typed) matches the stored form.
bool CheckPassword(const QString &plain);
// True when a password is loaded that an entry can match. Without one
// (manager.db missing or damaged, no Admin row) the file is read again
// first: an administrator may have set a password since the start.
bool PasswordAvailable();
// True when the loaded password is the build's initial one.
bool InitialPasswordInUse();
// A password the panel's keypad can type: one or more of 0-9, '-' and '.'.
bool IsKeypadPassword(const QString &plain);
// The Argon2id stored form of plain (a new random salt each time).
QString PasswordStoredForm(const QString &plain);
// True for a text in the stored form, false for a plain password of an
// earlier version.
bool IsPasswordStoredForm(const QString &stored);
// Fills CalibRec from table calib (a missing row is added with its first
// value); a table that cannot be read is logged and the defaults stay.
void LoadCalibSettings();
// Throws AppError.
void SaveCalibSettings();
// Fills AnalyseRec from table analyse. Throws AppError (AnalyseRec then holds
// the defaults).
void LoadAnalyseSettings();
// Start-up step after the store files and tables are made: the analysis
// settings' load. Never throws: a failure is logged, the defaults stay and the
// page later shows an empty chart with its message.
void LoadAnalyseSettingsOrDefaults();
// Start-up delay clamped to 0..kMaxDelaySeconds.
int ClampDelay(long long seconds);

// ---- the settings tables ----
// Every key of the config, conn, weight, calib and analyse tables is one
// SettingDef: the first-run rows, the rows the load adds, the load, the save
// and the system page's fields all come from these definitions. (The manager
// row is the password's own: see SetPassword. The broker settings are a value
// the publisher owns: see MqttSettings.)

// The field in memory; its type is the setting's text form: double real,
// int32_t integer, bool boolean ("True"/"False"), QString text unchanged,
// char one character (NUL for an empty text), QMap one real per grain code,
// each in a row of its own keyed <key><code>.
using SettingField = std::variant<double *, int32_t *, bool *, QString *, char *, QMap<int, double> *>;

enum class SettingRow {
    FirstRun,    // written when its database file (or table) is created
    AddedByLoad, // not a first-run row: the load adds it when the key is missing
    Both,        // a first-run row that the load adds again when missing
    AddedBySave, // no row at first: each is added when a value is first saved
};

// What the load does with a value outside min..max.
enum class OutOfRange {
    Clamp,    // integers are kept within the bounds (reals have none)
    Fallback, // the text is read as a real; outside the bounds, it is no value
              // and takes the fallback (an integer drops its fraction)
};

struct SettingDef {
    const char *table; // "config", "conn", "weight", "calib", "analyse"
    const char *key;   // nam of the row (per grain code: the part before the code)
    SettingField field;
    double fallback;   // numbers: the value of a text that does not convert
    int id;            // id of its row
    const char *value; // text of that row
    SettingRow row;
    double min = -std::numeric_limits<double>::infinity(); // see OutOfRange
    double max = std::numeric_limits<double>::infinity();
    OutOfRange outside = OutOfRange::Clamp;
};

// The settings of table in save order (config, conn, weight, calib, analyse;
// empty for others).
std::vector<const SettingDef *> SettingsOf(const QString &table);
// The setting of table with key; throws AppError when there is none.
const SettingDef &FindSetting(const QString &table, const QString &key);
// The value in memory in its text form (empty for a per-grain setting, whose
// rows are written one code at a time).
QString SettingText(const SettingDef &s);
// Writes the value in memory of one setting to its row. Throws AppError.
void SaveSetting(const SettingDef &s);
// Sets the value in memory from text in its text form; a number that does not
// convert takes fallback. Out-of-range values as s.outside says.
void SetSettingFromText(const SettingDef &s, const QString &text, double fallback);
// The rows a settings table is made with, in id order.
QList<KeyValueRow> FirstSettingRows(const QString &table);
// Fills the fields of table from its rows (adding the rows the load adds) /
// writes them to their rows. Throw AppError.
void LoadSettingsTable(const QString &table);
void SaveSettingsTable(const QString &table);
