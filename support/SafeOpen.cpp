/*
 * Opens, creates and re-modes files without following a link in the last part of their path.
 * OpenRegular checks the descriptor it has opened, not the path, and reports failure through -1,
 * errno and an optional text; errno is part of its contract, as callers choose their next step by
 * it. WriteNumberedNewFile builds on it and WriteAllBytes to store bytes under a name not yet
 * taken. RestrictToGroup opens by itself because it must accept folders too.
 */
#include "SafeOpen.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A signal can interrupt an open before it finishes, which is no failure of the file. On any other
// error errno is left as open set it, for the caller to read.
int OpenRetrying(const QByteArray &path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

// Shared by both refusals in OpenRegular: the link that open itself rejects and the special file
// found by fstat.
QString NotRegularText(const QString &path)
{
    return QStringLiteral("%1: 不是普通文件（链接或其他），拒绝打开").arg(path);
}

int OpenRegular(const QString &path, OpenFor mode, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    switch (mode) {
    case OpenFor::Append:
        flags |= O_RDWR | O_APPEND;
        break;
    case OpenFor::Read:
        // A FIFO planted in place of the file must not block the open.
        flags |= O_RDONLY | O_NONBLOCK;
        break;
    case OpenFor::CreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    }
    // The mode 0660 counts only when CreateNew makes the file, and the process's umask can still
    // take bits from it.
    const int fd = OpenRetrying(name, mode == OpenFor::Append ? flags | O_NONBLOCK : flags, 0660);
    if (fd < 0) {
        const int e = errno;
        // O_NOFOLLOW reports a link as ELOOP, but with O_CREAT and O_EXCL an existing link gives
        // EEXIST, the same as an ordinary file, so IsLink has to tell them apart.
        if (error)
            *error = e == ELOOP || (e == EEXIST && IsLink(path))
                         ? NotRegularText(path)
                         : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(e)));
        // Building the text may have changed errno, and tryLock and WriteNumberedNewFile branch on
        // ENOENT and EEXIST.
        errno = e;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = NotRegularText(path);
        errno = EINVAL;
        return -1;
    }
    // Regular files never block; the flag only kept a FIFO from stalling the open.
    if (mode != OpenFor::CreateNew)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool IsLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool WriteAllBytes(int fd, const char *data, qsizetype size)
{
    size_t left = static_cast<size_t>(size);
    while (left > 0) {
        // A write may take fewer bytes than asked: of 10 bytes it may store 4, and the loop goes
        // on with the remaining 6.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for callers that turn it into
            // text.
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool RestrictToGroup(const QString &path)
{
    // The mode is changed through a descriptor of what was opened, so a link
    // swapped in between a check and the change cannot redirect it.
    const int fd = OpenRetrying(QFile::encodeName(path), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    // A link, a missing entry or one that may not be read counts as nothing to do, not as a
    // failure.
    if (fd < 0)
        return errno == ELOOP || errno == ENOENT || errno == EACCES;
    struct stat st {};
    bool ok = true;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        // A folder keeps its set-group-ID bit, by which new files inherit its group: 2755 becomes
        // 2770 and 0755 becomes 0770. A file at 0644 becomes 0660.
        const mode_t want = S_ISDIR(st.st_mode) ? ((st.st_mode & S_ISGID) | 0770) : 0660;
        if ((st.st_mode & 07777) != want)
            ok = ::fchmod(fd, want) == 0;
    }
    ::close(fd);
    return ok;
}

bool WriteNumberedNewFile(const QString &path, const QByteArray &bytes, QString *written, QString *error)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    // A dot that starts the name is no extension: "/a/.conf" has slash 2 and dot 3, and 3 > 3
    // fails. A dot in a folder name, as in "/a.d/b", lies before the slash and fails too.
    const bool hasExt = dot > slash + 1;
    const QString stem = hasExt ? path.left(dot) : path;
    const QString ext = hasExt ? path.mid(dot) : QString();
    QString at = path, why;
    int fd = -1;
    for (int n = 2;; ++n) {
        fd = OpenRegular(at, OpenFor::CreateNew, &why);
        // Only a name taken by something other than a link leads to the next number: "b.tar",
        // "b-2.tar", "b-3.tar". CreateNew tests and creates in one step, so two writers cannot get
        // the same name.
        if (fd >= 0 || errno != EEXIST || IsLink(at))
            break;
        at = stem + u'-' + QString::number(n) + ext;
    }
    bool ok = fd >= 0 && WriteAllBytes(fd, bytes.constData(), bytes.size());
    if (fd >= 0 && !ok)
        why = at + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    // Some file systems report a failed write only at close. An earlier write error keeps its own
    // text.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        why = at + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    // Set on failure too, to the last name tried.
    if (written)
        *written = at;
    if (error)
        *error = ok ? QString() : why;
    return ok;
}

QString PanelFileNamePart(const QString &panel)
{
    constexpr int kMaxPanelChars = 64; // keeps the name far below the 255 bytes a name may have
    QString safe;
    int chars = 0;
    // Going by code points keeps a surrogate pair whole at the cut. Dropped characters do not
    // count towards the limit. "../a/b" becomes "_a_b": both leading dots go and each slash turns
    // into an underscore.
    for (char32_t c : panel.toUcs4()) {
        if (chars == kMaxPanelChars)
            break;
        if (QChar::category(c) == QChar::Other_Control)
            continue;
        if (c == U'/' || c == U'\\')
            c = U'_';
        if (c == U'.' && safe.isEmpty())
            continue; // a hidden file, or "." and ".."
        safe += QString::fromUcs4(&c, 1);
        ++chars;
    }
    // Trimming serves the test only; a name with other characters keeps its outer spaces.
    return safe.trimmed().isEmpty() ? QStringLiteral("未命名") : safe;
}
