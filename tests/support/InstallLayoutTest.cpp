#include "InstallLayout.h"
#include "PubUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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

TEST(InstallLayout, AutostartEntryStartsTheLauncher)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    SetAutoRunProgram(QStringLiteral("/opt/humitro/humitro-launch"));
    SetAutoRun(true, QStringLiteral("Humitro"));
    SetAutoRunProgram(QString());
    QFile f(AutoRunEntryPath(QStringLiteral("Humitro")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\nExec=\"/opt/humitro/humitro-launch\"\n"));
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
