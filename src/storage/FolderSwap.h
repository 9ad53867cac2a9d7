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
#include <QString>
#include <QStringList>
#include <functional>

namespace orv::storage {

struct SwapPaths {
    QString folder, staging, previous, journal;
};
SwapPaths swapPaths(const QString& folder);

class FolderSwap {
public:
    // `files`: paths relative to the folder, all present in the staging folder.
    FolderSwap(const QString& folder, const QStringList& files);

    // Writes the journal and moves the files in, the old ones aside. False
    // (with the folder exactly as before) when a move fails; `failedFile`
    // names it.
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

// Settles a swap that a crash interrupted (see above) and removes a staging
// folder left by an interrupted restore. Throws orv::Error when the files on
// disk do not match the journal, touching nothing more.
SwapRecovery settleInterruptedSwap(const QString& folder);

// Settles the folder before the archive is opened; returns the message to
// show, empty when there was nothing to do.
QString recoverInterruptedRestore(const QString& folder);

// Test seam: called before every step that changes the disk; a test throws
// from it to simulate the program being killed at that point.
enum class SwapStep { Journal, MoveAside, MoveIn, Commit, Cleanup, Undo };
void setSwapKillPoint(std::function<void(SwapStep)> hook);

} // namespace orv::storage
