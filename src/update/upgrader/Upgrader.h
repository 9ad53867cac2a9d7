#pragma once
// The upgrader: puts a verified release in place of the program once the
// program has ended, then starts it again. It runs as its own small program
// (orvanta-upgrader), written out and started by the program:
//
//   orvanta-upgrader PROGRAM MANIFEST PID METHOD [RESTART-ARGUMENT ...]
//
//   PROGRAM   full path of the program's executable; its folder holds the
//             downloads "<name>.uTMP"
//   MANIFEST  the verified files (ReleaseManifest.h)
//   PID       the program's process id, waited for (0: nothing to wait for)
//   METHOD    "0" self-upgrade, "1" external setup
//   RESTART-ARGUMENT  the arguments the program is started again with
//
// Every argument is one argv entry, so paths with spaces or "+" arrive whole.
// Without arguments it shows what it is; with unreadable ones it says so and
// ends with code 3 (Upgrader::run gives the other codes).
//
// What it does:
//  1. waits (bounded) for the program's process to end;
//  2. checks every manifest entry again (name, length, SHA-256); any fault
//     refuses the whole release and installs nothing;
//  3. refuses an incomplete set: the manifest lists every file of the signed
//     release, and only an optional file that is not executable and not the
//     program may be missing. Every file is installed under its own name; for
//     external setup the first executable entry is the setup program;
//  4. installs through a journal in the program folder (kUpgradeJournal):
//     each download and the folder are synced, the journal is written, each
//     old file is kept as a hard link ("<name>.uOLD"), each new one is
//     renamed over its target (an atomic replace), the journal is marked
//     complete, the old files and the journal are removed. A failed step is
//     undone at once; a kill or a power loss at any point is completed or
//     rolled back by settleInterruptedUpgrade() at the next start of the
//     upgrader or the program, so the program file is always there, old or
//     new;
//  5. runs the setup program, if any, and waits for it, then removes it;
//  6. starts the program with the restart arguments (after a failure: without
//     them) and tells the clerk what went wrong.
#include "update/upgrader/ReleaseManifest.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orv::update {

struct UpgraderRequest {
    QString programPath;
    QString manifestPath;
    qint64 programPid = 0;
    int method = 0; // 0 self-upgrade, 1 external setup
    QStringList restartArguments;
};

// The arguments after the upgrader's own path, and back.
QStringList upgraderArguments(const UpgraderRequest& request);
std::optional<UpgraderRequest> parseUpgraderArguments(const QStringList& arguments, QString* error = nullptr);

// Waits until the process `pid` has ended (a zombie counts as ended), at most
// `timeoutMs`. True when it has ended (or never existed).
bool waitForProcessEnd(qint64 pid, int timeoutMs);

// The install journal in the program folder: never a release file's name
// (a release name cannot start with ".").
inline constexpr char kUpgradeJournal[] = ".orvanta-aggiornamento";

// The steps of an install, in order; a test kills the install before any of them.
enum class UpgradeStep { SyncDownloads, Journal, KeepOld, MoveIn, CompleteMark, RemoveOld, RemoveJournal };

enum class UpgradeRecovery { Nothing, RolledBack, Completed };
// Finishes an install cut short in `programFolder`: before its complete mark
// every old file goes back (the new files are removed or stay as downloads),
// after it the old files are removed. Nothing when there is no journal.
UpgradeRecovery settleInterruptedUpgrade(const QString& programFolder);

// Called before each step of an install (tests throw from it to simulate a kill).
void setUpgradeKillPoint(std::function<void(UpgradeStep)> point);

class Upgrader {
public:
    Upgrader();

    // Exit code: 0 installed and restarted, 1 refused or failed (the clerk
    // was told), 2 the program still runs after the wait.
    int run(const UpgraderRequest& request);

    // Seams, replaced by tests.
    std::function<bool(const QString& from, const QString& to)> moveFile;   // replaces `to` at once
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
    std::function<int(const QString& program, const QStringList& arguments)> runAndWait; // exit code, -1 not started
    std::function<void(const QString& message)> tell; // Italian, for the clerk
    int waitMs = 60000;

private:
    struct Step {
        QString download; // <name>.uTMP
        QString target;
        QString aside;    // the old file's second name; empty when there was none
        bool executable = false;
        bool asideDone = false;
        bool movedIn = false;
    };
    QString m_folder;

    QString plan(const ReleaseManifest& manifest, const UpgraderRequest& request);
    QString install();
    void undo();
    bool writeJournal(bool complete);
    void fail(const UpgraderRequest& request, const QString& why);

    QList<Step> m_steps;
    QString m_setupProgram;
};

} // namespace orv::update
