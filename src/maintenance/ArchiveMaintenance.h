#pragma once
// The safe ways to save and restore an archive, shared by the backup dialog
// and orvanta-admin.
#include "maintenance/BackupFile.h"

#include <QString>
#include <QStringList>

namespace orv::maintenance {

// TBackupFile::Backup that never destroys the previous archive before the
// new one is complete: a single-volume target (MaxSize 0) is written under a
// fresh hidden name beside `archive` (platform/SafeFile.h) and renamed over
// `archive` at the end; the temporary file is removed on failure. Volume sets (diskettes) and ":STREAM" are
// written directly, as the engine does.
bool backupReplacing(TBackupFile& engine, const QStringList& masks, const QString& archive);

struct RestoreOptions {
    // Only table files (.DAT, .IDX, .BLB) are written; every other stored
    // name is skipped and listed. The restored tables must open before they
    // replace the old ones (a damaged one is accepted: the open check repairs it).
    bool tablesOnly = false;
};

struct RestoreOutcome {
    bool ok = false;     // the restored files are in place
    QStringList written; // paths relative to the folder
    QStringList skipped; // stored names left out (tablesOnly)
    QString failure;     // our own failure (Italian), empty when the engine decided
};

// All or nothing: TBackupFile::Restore into a staging folder beside `folder`
// (its name + ".ripristino"; inside it, as ".ripristino", when the folder
// above cannot be written); only when the end of the archive was reached
// are the files moved in, the files they replace first moved aside into its
// name + ".precedente" and removed once every file is in place (and, with
// tablesOnly, the tables open). On any failure, a stop request included,
// `folder` is left exactly as it was. The engine's restore mode still
// compares with the files of `folder`. Engine exceptions travel on after the
// staging folder is removed. The moves are journaled (storage/FolderSwap.h):
// an earlier swap that a crash interrupted is settled before anything else,
// and an exception during the moves travels on after the same settling.
// An empty or relative `folder` is refused (failure) before anything is done.
RestoreOutcome restoreStaged(TBackupFile& engine, const QString& archive, const QString& folder,
                             const RestoreOptions& options = {});

} // namespace orv::maintenance
