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

// An installed program's folder is shared by the members of its group, but
// SQLite makes its files readable only for the group: this lets the group
// write the databases of config/ and data/ that the current user owns.
void ShareStoresWithGroup(const QString &dataDir);

// What `humitro --help` prints.
QString CommandLineHelp();
