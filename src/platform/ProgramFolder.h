#pragma once
#include <QString>

namespace orv {

// The program's two folders. Start-up decides them once (FolderLocator.h);
// tests point them at a temporary folder. Every path of the program is built
// from one of them, so an installed program never writes beside itself.
//
//   programFolder()       the folder of the executable (what a self-update
//                         replaces)
//   programShareFolder()  the program's read-only files: the manual
//                         "Manuale/" and the bundled standard library "DATI/"
//                         (<prefix>/share/orvanta/ when installed; the
//                         program folder itself in a portable copy)
//   userDataFolder()      the user's files: "DATI/", "KELMA.ini", the
//                         working file "actdoc.txm"
//   dataFolder()          the archive: userDataFolder() + "DATI/"
//
// All of them end with the native separator.
struct FolderLayout {
    QString programFolder;
    QString programShareFolder;
    QString userDataFolder;
    // The program lives in a folder of its own that the user may write (a
    // portable copy): it may update itself. False for a system install.
    bool portable = false;
};

QString programFolder();
QString programShareFolder();
QString userDataFolder();
QString dataFolder();
bool isPortableCopy();

// One folder for everything, as a portable copy is laid out: the program,
// its files and the user's data. Tests use it with a temporary folder.
void setProgramFolder(const QString& folder);
void setFolderLayout(const FolderLayout& layout);

} // namespace orv
