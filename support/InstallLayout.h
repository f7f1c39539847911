#pragma once
// Where an installed program keeps what it writes. A build folder is one
// program folder: executable, core/, config/, data/, log/ side by side. An
// installed program lies in a folder its user cannot write (/opt/humitro), so
// the package puts a file "humitro.install" beside the executable that names
// the writable folder and what the autostart entry starts (the launcher that
// restarts the program after a crash):
//   folder=/var/lib/humitro
//   launcher=/opt/humitro/humitro-launch
// Lines that are empty or start with '#' are ignored; a relative folder is
// taken from the executable's folder.
#include <QString>

struct InstallLayout {
    QString programDir; // the executable's folder (core/ lies here), ends with '/'
    QString dataDir;    // config/, data/, log/, logs/; ends with '/'
    QString launcher;   // what the autostart entry starts; empty: the executable
    bool installed = false;
};

// exeDir: the executable's folder. Without a readable humitro.install both
// folders are exeDir. An unreadable or malformed file falls back the same way
// and says why in error (empty when all is well).
InstallLayout ReadInstallLayout(const QString &exeDir, QString *error = nullptr);

// What the program writes is for the members of its group only (an installed
// program's folder is shared by them): config/, data/, log/ and logs/ and the
// files in them that the current user owns become 2770 / 0770 and 0660 -
// SQLite's own files are made without group write, and files of an earlier
// version may be readable by everyone. Links and special files are skipped,
// never followed.
void ShareStoresWithGroup(const QString &dataDir);

// What `humitro --help` prints.
QString CommandLineHelp();
