#pragma once
// Finds the program's folders at start-up and makes the user data folder
// ready. Two kinds of copy are told apart by what the executable's folder
// holds:
//   - a portable copy keeps a writable "DATI/" beside the executable: that
//     folder holds the program, its files and the user's data, as always;
//   - an installed program (a system package, any install prefix, the build
//     tree) keeps its read-only files in <prefix>/share/orvanta/ and the
//     user's data in <data home>/Orvanta/, created on first start from the
//     bundled standard library.
// A folder chosen by the user (option or environment variable) wins over
// both, for a shared data folder or a test.
#include "platform/ProgramFolder.h"

namespace orv {

// The environment variable that names another user data folder.
inline constexpr char kDataFolderVariable[] = "ORVANTA_DATI";
// The user data folder's name under the data home.
inline constexpr char kUserDataFolderName[] = "Orvanta";

// What start-up knows when it looks for the folders.
struct FolderRequest {
    QString executableFolder;
    QString chosenDataFolder; // empty: none chosen
    QString dataHome;         // $XDG_DATA_HOME, normally ~/.local/share
};

// The running program's request: its executable's folder, the folder chosen
// on the command line (`option`) or else in ORVANTA_DATI, and the data home.
FolderRequest currentFolderRequest(const QString& option);

// Decides the folders from the request and what is on disk; changes nothing.
//   programShareFolder: <executable>/../share/orvanta/ when that exists,
//                       otherwise the executable's folder;
//   userDataFolder:     the chosen folder; otherwise the executable's folder
//                       when it holds a writable DATI/; otherwise
//                       <data home>/Orvanta/;
//   portable:           the executable's folder holds a writable DATI/.
FolderLayout locateFolders(const FolderRequest& request);

// Creates the user data folder when missing and, when it holds no DATI/,
// copies the bundled standard library (programShareFolder + "DATI/") into it.
// Nothing that exists is ever overwritten. The copy is made under a temporary
// name and renamed, so a start cut short leaves no half archive behind.
// Returns true when it copied the library. Throws orv::Error (Italian text)
// when the folder cannot be made or the library is missing or cannot be copied.
bool prepareUserDataFolder(const FolderLayout& layout);

} // namespace orv
