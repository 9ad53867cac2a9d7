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
//  3. when the release does not carry the program under its own name, the
//     first executable entry replaces the program (self-upgrade) or is the
//     setup program (external setup);
//  4. installs each file by renaming the old one aside, moving the new one in
//     and, when a step fails, undoing every step so far: the previous program
//     is always complete;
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

class Upgrader {
public:
    Upgrader();

    // Exit code: 0 installed and restarted, 1 refused or failed (the clerk
    // was told), 2 the program still runs after the wait.
    int run(const UpgraderRequest& request);

    // Seams, replaced by tests.
    std::function<bool(const QString& from, const QString& to)> moveFile;   // never overwrites
    std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
    std::function<int(const QString& program, const QStringList& arguments)> runAndWait; // exit code, -1 not started
    std::function<void(const QString& message)> tell; // Italian, for the clerk
    int waitMs = 60000;

private:
    struct Step {
        QString download; // <name>.uTMP
        QString target;
        QString aside;    // the old file's temporary name; empty when there was none
        bool executable = false;
        bool asideDone = false;
        bool movedIn = false;
    };

    QString plan(const ReleaseManifest& manifest, const UpgraderRequest& request);
    QString install();
    void undo();
    void fail(const UpgraderRequest& request, const QString& why);

    QList<Step> m_steps;
    QString m_setupProgram;
};

} // namespace orv::update
