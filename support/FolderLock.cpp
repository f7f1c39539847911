/*
 * Holds an advisory flock on a file in the given folder: tryLock opens or creates that file and
 * keeps its descriptor in fd_, which is both the held state and the lock itself, so unlock only
 * has to close it.
 */
#include "FolderLock.h"

#include "SafeOpen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::~FolderLock() { unlock(); }

bool FolderLock::tryLock(const QString &folder, QString *error)
{
    if (fd_ >= 0)
        return true;
    QString path = folder;
    if (!path.endsWith(u'/'))
        path += u'/';
    path += QStringLiteral(".humitro.lock");
    int fd = OpenRegular(path, OpenFor::Append, nullptr);
    if (fd < 0 && errno == ENOENT)
        fd = OpenRegular(path, OpenFor::CreateNew, nullptr);
    if (fd < 0 && errno == EEXIST) // made meanwhile by the other process
        fd = OpenRegular(path, OpenFor::Append, nullptr);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Empty text marks a lock that was not granted, unlike the open failure above, which fills
        // in a message.
        if (error)
            *error = QString();
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FolderLock::unlock()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
