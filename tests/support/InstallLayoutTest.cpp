/*
 * Runs the install-layout, group-sharing and autostart functions against real files in temporary
 * folders. The first test feeds settings texts to the reader and compares the returned struct and
 * error text; the second sets file modes, runs the sharing pass once and reads the modes back; the
 * third writes an autostart entry and checks its Exec line. That last test changes process-wide
 * state, so its calls have to keep their order.
 */
#include "InstallLayout.h"
#include "PubUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT here returns from this helper alone, and the calling test goes on. The file is
// closed on return, so the text can be read by path at once.
void Write(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(InstallLayout, FolderAndLauncherFromTheFileBesideTheProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.path(), slash = exe + u'/';
    // A relative folder counts from the program folder: with the program in /tmp/a, "../state"
    // becomes /tmp/state, and the slash is added back because cleanPath drops it. Blanks around
    // key and value, a CR and an existing final slash must not change the result. A missing file
    // is the one row that is neither installed nor an error.
    const struct {
        const char *file; // nullptr: no file
        QString dataDir, launcher;
        bool installed, error;
    } cases[] = {
        {nullptr, slash, {}, false, false},
        {"folder=/var/lib/humitro\nlauncher=/opt/humitro/humitro-launch\n", QStringLiteral("/var/lib/humitro/"),
         QStringLiteral("/opt/humitro/humitro-launch"), true, false},
        {"# comment\n\n  folder = /var/lib/h/ \r\n", QStringLiteral("/var/lib/h/"), {}, true, false},
        {"folder=../state\n", QDir::cleanPath(exe + QStringLiteral("/../state")) + u'/', {}, true, false},
        // Anything unclear keeps the program folder, so nothing is written elsewhere by guess.
        {"launcher=/usr/bin/humitro\n", slash, {}, false, true},
        {"folder=\n", slash, {}, false, true},
        {"folder=/x\nrm -rf /\n", slash, {}, false, true},
        {"colour=red\n", slash, {}, false, true},
    };
    for (const auto &c : cases) {
        // Keeps one row's file from being read by a later row that has none.
        QFile::remove(slash + QStringLiteral("humitro.install"));
        if (c.file)
            Write(slash + QStringLiteral("humitro.install"), c.file);
        QString error;
        const InstallLayout l = ReadInstallLayout(exe, &error);
        const char *what = c.file ? c.file : "(no file)";
        EXPECT_EQ(l.programDir, slash) << what;
        EXPECT_EQ(l.dataDir, c.dataDir) << what;
        EXPECT_EQ(l.launcher, c.launcher) << what;
        EXPECT_EQ(l.installed, c.installed) << what;
        EXPECT_EQ(!error.isEmpty(), c.error) << what << " " << error.toStdString();
    }
}

// The group-sharing pass: the program's folders and files for the group only,
// and nothing reached through a link or owned by someone else is changed.
TEST(InstallLayout, SharingPassLeavesNothingForOtherAccountsAndFollowsNoLink)
{
    QTemporaryDir dir, elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    const QString top = dir.path() + u'/';
    for (const char *sub : {"config", "data", "log"})
        ASSERT_TRUE(QDir(top).mkpath(QLatin1String(sub)));
    // lstat describes a link itself, not its target. The mask keeps the setgid bit beside the
    // permissions, and the -1 of a failed call matches no expected mode.
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    const auto set = [](const QString &path, mode_t m) { ::chmod(QFile::encodeName(path).constData(), m); };
    const struct {
        const char *file;
        mode_t before, after;
    } files[] = {
        {"config/manager.db", 0644, 0660}, {"config/mqtt.db", 0600, 0660},   {"config/conn.db-journal", 0640, 0660},
        {"data/data.db", 0666, 0660},      {"data/data.db-wal", 0604, 0660}, {"log/log4me_err.log", 0664, 0660},
    };
    for (const auto &f : files) {
        Write(top + QLatin1String(f.file), "x");
        set(top + QLatin1String(f.file), f.before);
    }
    set(top + QStringLiteral("config"), 02775);
    set(top + QStringLiteral("data"), 0755);
    // Links planted by another member onto files and a folder elsewhere.
    const QString decoy = elsewhere.path() + QStringLiteral("/decoy");
    Write(decoy, "x");
    set(decoy, 0644);
    set(elsewhere.path(), 0755);
    ASSERT_TRUE(QFile::link(decoy, top + QStringLiteral("config/config.db")));
    ASSERT_TRUE(QFile::link(decoy, top + QStringLiteral("data/evil.db-journal")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), top + QStringLiteral("logs")));
    // mkfifo's mode is cut by the umask, hence the chmod after it. The pass must leave whatever is
    // not a regular file or folder alone.
    ASSERT_EQ(::mkfifo(QFile::encodeName(top + QStringLiteral("data/fifo")).constData(), 0644), 0);
    set(top + QStringLiteral("data/fifo"), 0644);

    ShareStoresWithGroup(dir.path());

    for (const auto &f : files)
        EXPECT_EQ(mode(top + QLatin1String(f.file)), f.after) << f.file;
    // 02775 to 02770: the setgid bit survives while others lose r-x.
    EXPECT_EQ(mode(top + QStringLiteral("config")), mode_t(02770));
    EXPECT_EQ(mode(top + QStringLiteral("data")), mode_t(0770));
    // mkpath made this folder under the current umask, so just the bits for others are
    // predictable.
    EXPECT_EQ(mode(top + QStringLiteral("log")) & 07, mode_t(0));
    EXPECT_EQ(mode(decoy), mode_t(0644));
    EXPECT_EQ(mode(elsewhere.path()), mode_t(0755));
    EXPECT_EQ(mode(top + QStringLiteral("data/fifo")), mode_t(0644));
}

TEST(InstallLayout, AutostartEntryStartsTheLauncher)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Has to come before SetAutoRun, so that the entry lands in the temporary folder and not in
    // the real account's settings.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    SetAutoRunProgram(QStringLiteral("/opt/humitro/humitro-launch"));
    SetAutoRun(true, QStringLiteral("Humitro"));
    // Cleared before the first ASSERT on the entry, which could leave the test early with the
    // launcher still set for later tests.
    SetAutoRunProgram(QString());
    QFile f(AutoRunEntryPath(QStringLiteral("Humitro")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The newlines on both sides pin the whole line: a quoted path with no arguments.
    EXPECT_TRUE(f.readAll().contains("\nExec=\"/opt/humitro/humitro-launch\"\n"));
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
