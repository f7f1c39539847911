#pragma once
// The lock a running program holds on its program folder, so that a restore
// from the command line cannot swap the stores under it. An advisory lock
// (flock) on "<folder>/.humitro.lock": the kernel drops it when the process
// ends, however it ends, so a crash never leaves a stale lock behind.
#include <QString>

class FolderLock final {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Takes the lock without waiting; false when another process holds it
    // (or the file cannot be opened: error says why).
    bool tryLock(const QString &folder, QString *error = nullptr);
    bool held() const { return fd_ >= 0; }
    void unlock();

private:
    int fd_ = -1;
};
