/*
 * Sets the password kept in the manager store from a terminal and returns an exit code: 0 when
 * done, 1 on a failure, 2 when standard input is no terminal, 3 when the user is neither root nor
 * in the config folder's group. Terminal, folder, rights and link are checked before the password
 * is asked for, and the entry is checked before the file is written. ShareWithGroup then opens the
 * stored file to its group with mode 0660, setting the folder's group when run by root.
 */
#include "SetPasswordCommand.h"

#include "AppError.h"
#include "CommandLine.h"
#include "InstallLayout.h"
#include "Settings.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

QString GroupName(gid_t gid)
{
    const group *g = getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

bool InGroup(gid_t gid)
{
    // The effective group is tested on its own because getgroups need not list it.
    if (getegid() == gid)
        return true;
    // A size of 0 only asks for the count. If the second call fails, got is -1, the loop does not
    // run and the answer is no.
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

constexpr size_t kMaxLength = 256;

// Leaves the file to the group: 0660, and, for root, the folder's group
// (a member's file gets it from the set-group-id folder). Opened without
// following a link, so only the file just written is changed.
bool ShareWithGroup(const QString &path, gid_t group, QString *error)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // An owner of -1 leaves the owner as it is; only the group changes.
    if (ok && getuid() == 0 && st.st_gid != group)
        ok = fchown(fd, static_cast<uid_t>(-1), group) == 0;
    // Masking drops the file type bits: 0100600 becomes 0600, which differs from 0660 and is
    // changed.
    if (ok && (st.st_mode & 07777) != 0660)
        ok = fchmod(fd, 0660) == 0;
    if (!ok)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    close(fd);
    return ok;
}

} // namespace

int SetPasswordCommand(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!isatty(STDIN_FILENO)) {
        Say(QStringLiteral("humitro：标准输入不是终端，口令未设置。请在终端上运行 humitro --set-password，"
                           "口令只从终端读入，不在命令行或环境变量中给出。"));
        return 2;
    }
    const InstallLayout layout = CommandLayout();
    const QString configDir = layout.dataDir + QStringLiteral("config");
    struct stat folder {};
    // The folder's group decides who may set the password and is later passed on for the file, so
    // a missing folder ends the command here.
    if (stat(QFile::encodeName(configDir).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        Say(QStringLiteral("humitro：目录[%1]不存在，口令未设置。请先启动一次程序。").arg(configDir));
        return 1;
    }
    if (getuid() != 0 && !InGroup(folder.st_gid)) {
        Say(QStringLiteral("humitro：只有 root 或组[%1]的成员可以设置口令，口令未设置。")
                .arg(GroupName(folder.st_gid)));
        return 3;
    }
    InitStorePaths(layout.dataDir);
    const QString path = StorePath(QStringLiteral("manager"));
    if (QFileInfo(path).isSymLink()) {
        Say(QStringLiteral("humitro：[%1]是一个链接而不是口令文件，口令未设置。请检查后删除该链接。").arg(path));
        return 1;
    }

    const std::optional<std::string> first = ReadTerminalLine(QStringLiteral("新口令："), true, kMaxLength);
    const std::optional<std::string> second =
        first ? ReadTerminalLine(QStringLiteral("再次输入新口令："), true, kMaxLength) : std::nullopt;
    if (!first || !second) {
        Say(QStringLiteral("humitro：输入已结束，口令未设置。"));
        return 1;
    }
    if (*first != *second) {
        Say(QStringLiteral("humitro：两次输入的口令不一致，口令未设置。"));
        return 1;
    }
    if (first->size() > kMaxLength) {
        Say(QStringLiteral("humitro：口令太长（最多%1个字符），口令未设置。").arg(kMaxLength));
        return 1;
    }
    const QString password = QString::fromStdString(*first);
    if (!IsKeypadPassword(password)) {
        Say(QStringLiteral("humitro：口令只能由面板键盘上的数字、“-”和“.”组成，且不能为空，口令未设置。"));
        return 1;
    }

    try {
        // A damaged file does not stop the command: StorePasswordFile returns where it was put,
        // and the message names the place.
        const std::optional<MovedAsideStore> moved =
            StorePasswordFile(PasswordStoredForm(password), QDateTime::currentDateTime());
        if (moved)
            Say(QStringLiteral("humitro：损坏的口令文件(%1)已移至[%2]。").arg(moved->reason, moved->aside));
    } catch (const AppError &e) {
        Say(QStringLiteral("humitro：口令未设置：%1").arg(e.message()));
        return 1;
    }
    // The new password is already stored at this point, so a failure here returns 1 but says that
    // the password is set.
    QString error;
    if (!ShareWithGroup(path, folder.st_gid, &error)) {
        Say(QStringLiteral("humitro：口令已设置，但无法把[%1]交给组[%2]（0660）：%3")
                .arg(path, GroupName(folder.st_gid), error));
        return 1;
    }
    Say(QStringLiteral("humitro：口令已设置[%1]。").arg(path));
    return 0;
}
