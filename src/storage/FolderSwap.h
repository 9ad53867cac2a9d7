#pragma once
// Moving a set of restored files into the data folder so that a power loss
// at any moment leaves a state the next start can settle to a whole archive:
// either every old file or every new one, never a mix.
//
// Beside the data folder DATI:
//   DATI.ripristino         the new files, staged
//   DATI.precedente         the files they replace, moved aside
//   DATI.ripristino.elenco  the journal: the files to move, written and
//                           synced before the first move; marked complete
//                           once every file is in place and accepted
// Without the complete mark an interrupted swap is rolled back; with it the
// swap is finished. The journal goes last, so settling again is harmless.
// When the folder above DATI cannot be written, the same three live inside
// DATI as .ripristino, .precedente and .ripristino.elenco.
//
// Others may be able to create entries beside DATI (a shared data folder):
// no link is ever followed, the swap folders and the journal must be this
// user's own, and the journal names only plain relative paths. Anything else
// stops with an Error and touches nothing.
#include <QString>
#include <QStringList>
#include <functional>

namespace orv::storage {

enum class SwapPlace { Beside, Inside };

struct SwapPaths {
    QString folder, staging, previous, journal;
};
SwapPaths swapPaths(const QString& folder, SwapPlace place = SwapPlace::Beside);
// Beside the folder when the folder above it can take new entries, else inside.
SwapPlace swapPlaceFor(const QString& folder);

class FolderSwap {
public:
    // `files`: paths relative to the folder, all present in the staging folder.
    FolderSwap(const QString& folder, const QStringList& files, SwapPlace place = SwapPlace::Beside);

    // Writes the journal and moves the files in, the old ones aside. False
    // (with the folder exactly as before) when a move fails or a name is not
    // a plain relative path; `failedFile` names it. Throws Error, touching
    // nothing, when the folders are not this user's own.
    bool moveIn(QString* failedFile);
    // Marks the journal complete, then removes the old files and the journal.
    void commit();
    // Puts every old file back and removes the new ones and the journal.
    void rollBack();

private:
    SwapPaths m_paths;
    QStringList m_files;
};

// What settleInterruptedSwap found.
enum class SwapRecovery { Nothing, RolledBack, Completed };

// Settles a swap that a crash interrupted (see above), in either place, and
// removes a staging folder left by an interrupted restore (a link in its
// place is removed, not followed). Throws orv::Error when the files on disk
// do not match the journal, or the journal or a swap folder is not this
// user's own, touching nothing more.
SwapRecovery settleInterruptedSwap(const QString& folder);

// Settles the folder before the archive is opened; returns the message to
// show, empty when there was nothing to do.
QString recoverInterruptedRestore(const QString& folder);

// Test seam: called before every step that changes the disk; a test throws
// from it to simulate the program being killed at that point.
enum class SwapStep { Journal, MoveAside, MoveIn, Commit, Cleanup, Undo };
void setSwapKillPoint(std::function<void(SwapStep)> hook);

} // namespace orv::storage
