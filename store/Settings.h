#pragma once
// Loading and saving the settings records in groups, and the password.
#include <QString>

// Fills all records; sets currentGrain to the category 小麦. A missing 小麦
// is raised only after the weight and manager groups have loaded.
void LoadAllSettings();
void SaveAllSettings();
void SaveWeightSettings();
// Puts the Argon2id stored form of plain into ConfigRec.Password.
void SetPassword(const QString &plain);
// True when plain (exactly as typed) matches the stored form.
bool CheckPassword(const QString &plain);
// The Argon2id stored form of plain (a new random salt each time).
QString PasswordStoredForm(const QString &plain);
// True for a text in the stored form, false for a plain password of an
// earlier version.
bool IsPasswordStoredForm(const QString &stored);
// Start-up delay clamped to 0..kMaxDelaySeconds.
int ClampDelay(long long seconds);
