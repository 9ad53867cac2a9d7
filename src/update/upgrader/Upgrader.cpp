/*
 * Installs a verified release in the program folder and finishes or reverses an install that was
 * cut short. Upgrader::run waits for the program's process to end, settles any leftover journal,
 * then reads the manifest. plan() checks every download and fills m_steps, and install() applies
 * those steps through the journal. On a failure, undo() reverses the steps and fail() restarts the
 * old program. plan() must run before install(), undo() and writeJournal(), because they share the
 * state it fills: m_folder, m_steps and m_setupProgram. settleInterruptedUpgrade() reads the
 * journal that writeJournal() writes, and a test hook can interrupt install() before each of its
 * steps.
 */
#include "update/upgrader/Upgrader.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv::update {
namespace {

const QString kNotInstalled = QStringLiteral("L'aggiornamento non \u00e8 stato installato.");
const QString kPreviousKept = QStringLiteral("Il programma resta alla versione precedente.");

bool processRunning(qint64 pid)
{
    // Signal 0 sends nothing and only tests for the process. EPERM means the process exists under
    // another user, so it still counts as running.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    // A zombie has ended: only its parent has not collected it yet.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // When /proc cannot be read, the process is assumed to be running, so the wait goes on rather
    // than ending early.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself contain ")" or spaces, so the last ")" ends it
    // and the state letter is two characters later. Example: "42 (a) b) Z 1" has its last ")" at
    // index 9, and the 'Z' at 11 means it has ended. Text with no ")" or cut short counts as
    // running.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// Returns the first free name in the order target.uOLD, target.uOLD1, target.uOLD2 and so on. The
// isSymLink test is needed because QFileInfo::exists follows links, so a dangling link would
// otherwise look free.
QString asideName(const QString& target)
{
    for (int i = 0;; ++i) {
        const QString name = target + QStringLiteral(".uOLD") + (i ? QString::number(i) : QString());
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
}

constexpr char kJournalHeader[] = "orvanta-aggiornamento 1";
constexpr char kJournalComplete[] = "COMPLETO";

std::function<void(UpgradeStep)>& killPointHook()
{
    // A function-local static, so the hook exists on first use. It is empty by default, and then
    // killPoint() does nothing.
    static std::function<void(UpgradeStep)> hook;
    return hook;
}

void killPoint(UpgradeStep step)
{
    if (killPointHook())
        killPointHook()(step);
}

bool syncFile(const QString& path)
{
    // O_NOFOLLOW makes a symbolic link at `path` fail the open, so syncFile returns false. fsync
    // works on a descriptor opened read-only.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Makes the renames and links in the folder durable.
void syncFolder(const QString& folder)
{
    // Failures are ignored: a folder that cannot be opened or synced stops nothing.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool exists(const QString& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as existing, unlike
    // QFileInfo::exists.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Two names of one file (rename() between them would do nothing).
bool sameFile(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    // Both names must exist; a match needs both the same device and the same inode.
    return ::lstat(QFile::encodeName(a).constData(), &sa) == 0 && ::lstat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool renameOver(const QString& from, const QString& to)
{
    // rename() replaces `to` in one step within a file system; this is the default moveFile.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QFileDevice::Permissions permissionsFor(const QString& target, bool executable)
{
    // A new target gets rw-r--r--. An existing one keeps its current bits, so the installed file
    // keeps the old file's mode.
    QFileDevice::Permissions p = QFileInfo::exists(target)
        ? QFile::permissions(target)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Execute is added for owner and user, and for group or others only where they can already
    // read. Example: a new executable ends as rwxr-xr-x.
    if (executable) {
        p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
        if (p & QFileDevice::ReadGroup)
            p |= QFileDevice::ExeGroup;
        if (p & QFileDevice::ReadOther)
            p |= QFileDevice::ExeOther;
    }
    return p;
}

} // namespace

QStringList upgraderArguments(const UpgraderRequest& r)
{
    // The order here must match parseUpgraderArguments: program, manifest, pid, method, then every
    // restart argument.
    return QStringList{r.programPath, r.manifestPath, QString::number(r.programPid), QString::number(r.method)}
    + r.restartArguments;
}

std::optional<UpgraderRequest> parseUpgraderArguments(const QStringList& a, QString* error)
{
    // Needs at least four entries, a pid that is a non-negative integer, a method that is exactly
    // "0" or "1", and an absolute program path. Anything after the fourth entry is a restart
    // argument.
    bool ok = a.size() >= 4;
    UpgraderRequest r;
    if (ok) {
        r.programPath = a[0];
        r.manifestPath = a[1];
        r.programPid = a[2].toLongLong(&ok);
        ok = ok && r.programPid >= 0 && (a[3] == QLatin1String("0") || a[3] == QLatin1String("1"))
            && QFileInfo(r.programPath).isAbsolute();
        r.method = a[3] == QLatin1String("1") ? 1 : 0;
        r.restartArguments = a.mid(4);
    }
    if (!ok) {
        if (error)
            *error = QStringLiteral("Argomenti non validi. Uso: orvanta-upgrader PROGRAMMA ELENCO PID METODO "
                                    "[ARGOMENTO...]");
        return std::nullopt;
    }
    return r;
}

bool waitForProcessEnd(qint64 pid, int timeoutMs)
{
    // A pid of 0 (or below) means nothing to wait for.
    if (pid <= 0)
        return true;
#ifdef SYS_pidfd_open
    // A pidfd becomes readable when the process ends: no polling, and no
    // confusion with a later process that reuses the id.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    // ESRCH means the process is already gone. Any other failure of pidfd_open falls through to
    // the polling loop.
    if (fd < 0 && errno == ESRCH)
        return true;
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do
            r = ::poll(&p, 1, timeoutMs);
        while (r < 0 && errno == EINTR);
        ::close(fd);
        // poll returns 1 when the pidfd is readable (the process has ended) and 0 on timeout,
        // which gives false. A poll error falls through to polling.
        if (r >= 0)
            return r > 0;
    }
#endif
    // Polls every 50 ms until the process is gone or the deadline passes.
    const QDeadlineTimer deadline(timeoutMs);
    while (processRunning(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

Upgrader::Upgrader()
    : moveFile(&renameOver),
      startProgram([](const QString& program, const QStringList& arguments) {
          // The program is started detached, with its own folder as working directory.
          return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
      }),
      runAndWait([](const QString& program, const QStringList& arguments) {
          // Output goes to the upgrader's own channels, and the wait has no limit. -1 means the
          // program never started or never finished.
          QProcess p;
          p.setWorkingDirectory(QFileInfo(program).absolutePath());
          p.setProcessChannelMode(QProcess::ForwardedChannels);
          p.start(program, arguments);
          if (!p.waitForStarted() || !p.waitForFinished(-1))
              return -1;
          return p.exitCode();
      }),
      tell([](const QString&) {})
{
}

void setUpgradeKillPoint(std::function<void(UpgradeStep)> point) { killPointHook() = std::move(point); }

UpgradeRecovery settleInterruptedUpgrade(const QString& programFolder)
{
    const QString folder = QDir(programFolder).absolutePath() + QLatin1Char('/');
    // Nothing to settle when no journal can be opened.
    const QString journalPath = folder + QLatin1String(kUpgradeJournal);
    QFile journal(journalPath);
    if (!journal.open(QIODevice::ReadOnly))
        return UpgradeRecovery::Nothing;
    // Reading one byte over the limit lets the size test below refuse an oversized journal.
    const QByteArray text = journal.read(kMaxManifestSize + 1);
    journal.close();
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // A trailing "COMPLETO" line means install() passed its complete mark.
    const bool complete = !lines.isEmpty() && lines.last() == kJournalComplete;
    if (complete)
        lines.removeLast();
    // Only what this upgrader writes is acted on: plain names in this folder.
    struct Entry {
        QString target, aside;
    };
    QList<Entry> entries;
    // lines.size() - 2 counts the entry lines between the header and the "end" line. Example:
    // header, "app app.uOLD", "end 1", then "COMPLETO" after it is stripped. Any fault leaves the
    // journal in place and returns Nothing.
    bool valid = text.size() <= kMaxManifestSize && lines.size() >= 2 && lines.first() == kJournalHeader
        && lines.last() == "end " + QByteArray::number(lines.size() - 2);
    for (qsizetype i = 1; valid && i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        valid = f.size() == 2;
        if (!valid)
            break;
        const Entry e{QFile::decodeName(f[0]), f[1] == "-" ? QString() : QFile::decodeName(f[1])};
        // The aside name must begin with the target's ".uOLD" name and hold no "/", so recovery
        // only renames or removes files inside this folder.
        valid = checkLocalFileName(e.target).isEmpty()
            && (e.aside.isEmpty() || (e.aside.startsWith(e.target + QLatin1String(".uOLD"))
                                      && !e.aside.contains(u'/')));
        entries << e;
    }
    if (!valid)
        return UpgradeRecovery::Nothing;
    // Entries are visited last to first, the same order undo() uses.
    for (auto e = entries.crbegin(); e != entries.crend(); ++e) {
        const QString target = folder + e->target, aside = folder + e->aside;
        const QString download = target + QLatin1String(kDownloadSuffix);
        // After the complete mark the new files are in place, so only the old files' second names
        // go.
        if (complete) {
            if (!e->aside.isEmpty())
                QFile::remove(aside);
        } else if (!e->aside.isEmpty()) {
            // The old file's second name is there: it goes back over the new one.
            if (sameFile(aside, target)) {
                QFile::remove(aside); // kept, but nothing moved in yet
            } else if (exists(aside)) {
                // The new file keeps its download name before the old file is renamed back over
                // the target. This happens only when that name is free.
                if (exists(target) && !exists(download))
                    ::link(QFile::encodeName(target).constData(), QFile::encodeName(download).constData());
                renameOver(aside, target);
            }
        } else if (exists(target) && !exists(download)) {
            // The download name is free, so the new file had moved in and is moved back to it.
            renameOver(target, download); // a new name: moved in, moved back
        }
    }
    // The renames are made durable before the journal is removed, then the removal itself is
    // synced.
    syncFolder(folder);
    QFile::remove(journalPath);
    syncFolder(folder);
    return complete ? UpgradeRecovery::Completed : UpgradeRecovery::RolledBack;
}

int Upgrader::run(const UpgraderRequest& request)
{
    // Exit code 2: the program is still running after waitMs.
    if (!waitForProcessEnd(request.programPid, waitMs)) {
        tell(kNotInstalled + QLatin1Char('\n')
             + QStringLiteral("Il programma non si \u00e8 chiuso entro %1 secondi: chiuderlo e ripetere "
                              "l'aggiornamento.")
                   .arg(waitMs / 1000));
        return 2;
    }
    // An install cut short before is finished first.
    settleInterruptedUpgrade(QFileInfo(request.programPath).absolutePath());
    QFile file(request.manifestPath);
    QString why;
    std::optional<ReleaseManifest> manifest;
    // The size is checked before reading, and the read is capped as well.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxManifestSize)
        why = QStringLiteral("Impossibile leggere l'elenco dei file verificati.");
    else
        manifest = readManifest(file.read(kMaxManifestSize + 1), &why);
    if (manifest)
        why = plan(*manifest, request);
    if (why.isEmpty())
        why = install();
    if (!why.isEmpty()) {
        fail(request, why);
        return 1;
    }
    if (!m_setupProgram.isEmpty()) {
        // The setup program gets the restart arguments. It is removed even when it could not be
        // started.
        if (runAndWait(m_setupProgram, request.restartArguments) < 0)
            tell(QStringLiteral("Impossibile avviare il programma di installazione \u00ab%1\u00bb.")
                     .arg(QFileInfo(m_setupProgram).fileName()));
        QFile::remove(m_setupProgram);
    }
    // Only a successful restart returns 0.
    if (!startProgram(request.programPath, request.restartArguments)) {
        tell(QStringLiteral("L'aggiornamento \u00e8 stato installato, ma il programma non si avvia:\n%1")
                 .arg(request.programPath));
        return 1;
    }
    return 0;
}

// Checks every file before anything is touched and decides each target.
QString Upgrader::plan(const ReleaseManifest& manifest, const UpgraderRequest& request)
{
    // Resets m_folder, m_steps and m_setupProgram, so each call starts clean and every step's
    // target lies in the program's own folder.
    const QFileInfo program(request.programPath);
    m_folder = program.absolutePath() + QLatin1Char('/');
    m_steps.clear();
    m_setupProgram.clear();
    for (const ManifestEntry& e : manifest.entries) {
        // Only an optional file may be missing: a release without its program
        // (or one of its programs) is not a release.
        if (e.skipped) {
            // A skipped entry gets no step, so its target is left as it is, unless it is
            // executable or the program itself, which refuses the whole release.
            if (e.executable || e.name == program.fileName())
                return QStringLiteral("Manca il file \u00ab%1\u00bb: l'aggiornamento \u00e8 incompleto.").arg(e.name);
            continue;
        }
        Step step{m_folder + e.name + QLatin1String(kDownloadSuffix), m_folder + e.name, {}, e.executable};
        qint64 size = -1;
        // An empty digest means the download is missing or unreadable. Both the length and the
        // SHA-256 must match.
        const QByteArray digest = fileSha256(step.download, &size);
        if (digest.isEmpty())
            return QStringLiteral("Manca il file scaricato \u00ab%1\u00bb.").arg(e.name);
        if (size != e.length || digest != e.sha256)
            return QStringLiteral("Il file scaricato \u00ab%1\u00bb non corrisponde a quello pubblicato "
                                  "(danneggiato o incompleto).")
                .arg(e.name);
        // On this system executables carry no extension: the manifest marks them.
        if (e.executable && request.method == 1 && m_setupProgram.isEmpty())
            m_setupProgram = step.target;
        // The program's own file is always installed as executable, whatever the manifest says.
        step.executable = step.executable || e.name == program.fileName();
        if (QFileInfo(step.target).isDir())
            return QStringLiteral("Al posto del file \u00ab%1\u00bb c'\u00e8 una cartella.").arg(e.name);
        m_steps << step;
    }
    return {};
}

QString Upgrader::install()
{
    // Reverses what has been done so far, then names the file that failed.
    const auto failed = [this](const QString& what, const QString& name) {
        undo();
        return what.arg(QFileInfo(name).fileName());
    };
    killPoint(UpgradeStep::SyncDownloads);
    for (Step& s : m_steps) {
        // Permissions are set on the download so the rename carries them to the target. A failure
        // here returns without undo, since nothing in the program folder has been renamed yet.
        QFile::setPermissions(s.download, permissionsFor(s.target, s.executable));
        if (!syncFile(s.download))
            return QStringLiteral("Impossibile scrivere su disco il file \u00ab%1\u00bb.")
                .arg(QFileInfo(s.target).fileName());
        // An aside name is chosen only when the target exists, or is a dangling link.
        if (QFileInfo::exists(s.target) || QFileInfo(s.target).isSymLink())
            s.aside = asideName(s.target);
    }
    syncFolder(m_folder);
    killPoint(UpgradeStep::Journal);
    // The journal is written before any link is made, so settleInterruptedUpgrade() can find every
    // aside name.
    if (!writeJournal(false))
        return QStringLiteral("Impossibile scrivere il registro dell'aggiornamento nella cartella del programma.");
    for (Step& s : m_steps) {
        if (s.aside.isEmpty())
            continue;
        killPoint(UpgradeStep::KeepOld);
        // A second name for the old file: the target is never missing.
        if (::link(QFile::encodeName(s.target).constData(), QFile::encodeName(s.aside).constData()) != 0)
            return failed(QStringLiteral("Impossibile conservare il file \u00ab%1\u00bb."), s.target);
        s.asideDone = true;
    }
    syncFolder(m_folder);
    // asideDone and movedIn record each step's progress, so undo() reverses only what happened.
    for (Step& s : m_steps) {
        killPoint(UpgradeStep::MoveIn);
        if (!moveFile(s.download, s.target))
            return failed(QStringLiteral("Impossibile sostituire il file \u00ab%1\u00bb."), s.target);
        s.movedIn = true;
    }
    syncFolder(m_folder);
    killPoint(UpgradeStep::CompleteMark);
    // After this mark, recovery keeps the new files instead of rolling them back.
    if (!writeJournal(true))
        return failed(QStringLiteral("Impossibile scrivere il registro dell'aggiornamento (\u00ab%1\u00bb)."),
                      QLatin1String(kUpgradeJournal));
    // From here on, failures are ignored and nothing is undone.
    for (const Step& s : m_steps) {
        if (!s.asideDone)
            continue;
        killPoint(UpgradeStep::RemoveOld);
        QFile::remove(s.aside);
    }
    killPoint(UpgradeStep::RemoveJournal);
    QFile::remove(m_folder + QLatin1String(kUpgradeJournal));
    syncFolder(m_folder);
    return {};
}

// Puts every old file back; the new ones go back to their download names.
void Upgrader::undo()
{
    // Steps are reversed last to first. A step that only has its aside link loses that extra name.
    // A flag is cleared only when its reversal succeeds.
    for (auto s = m_steps.rbegin(); s != m_steps.rend(); ++s) {
        if (s->movedIn && s->asideDone) {
            // Keep the new file under its download name, then the old one
            // replaces it at once.
            ::link(QFile::encodeName(s->target).constData(), QFile::encodeName(s->download).constData());
            if (moveFile(s->aside, s->target))
                s->movedIn = s->asideDone = false;
        } else if (s->movedIn) {
            // The target was a new name, so the file goes back to its download name.
            if (moveFile(s->target, s->download))
                s->movedIn = false;
        } else if (s->asideDone && QFile::remove(s->aside)) {
            s->asideDone = false;
        }
    }
    syncFolder(m_folder);
    // Whatever could not be put back is left to the journal's recovery.
    bool allBack = true;
    for (const Step& s : std::as_const(m_steps))
        allBack = allBack && !s.movedIn && !s.asideDone;
    // The journal is removed only when every step was reversed. Otherwise it stays, without a
    // complete mark, so the next settle rolls back the rest.
    if (allBack) {
        QFile::remove(m_folder + QLatin1String(kUpgradeJournal));
        syncFolder(m_folder);
    }
    // No setup program stays recorded after a rollback.
    m_setupProgram.clear();
}

// journal = "orvanta-aggiornamento 1" LF *(name SP aside LF) "end " count LF ["COMPLETO" LF]
// aside   = the old file's second name, or "-" when the name is new
bool Upgrader::writeJournal(bool complete)
{
    // Only plain file names are written, as settleInterruptedUpgrade() expects. Example: "app"
    // replaced and "lib" new gives "orvanta-aggiornamento 1\napp app.uOLD\nlib -\nend 2\n".
    QByteArray text = QByteArray(kJournalHeader) + '\n';
    for (const Step& s : std::as_const(m_steps))
        text += QFile::encodeName(QFileInfo(s.target).fileName()) + ' '
            + (s.aside.isEmpty() ? QByteArray("-") : QFile::encodeName(QFileInfo(s.aside).fileName())) + '\n';
    text += "end " + QByteArray::number(m_steps.size()) + '\n';
    if (complete)
        text += QByteArray(kJournalComplete) + '\n';
    // QSaveFile writes an unnamed file, syncs it and renames it in: the
    // journal is there whole or not at all.
    QSaveFile file(m_folder + QLatin1String(kUpgradeJournal));
    // Without the fallback, a save file that cannot be made fails, instead of the journal being
    // written directly over the old one.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return false;
    syncFolder(m_folder);
    return true;
}

void Upgrader::fail(const UpgraderRequest& request, const QString& why)
{
    // The previous program starts as it was: it must not believe it was upgraded.
    const bool started = QFileInfo::exists(request.programPath) && startProgram(request.programPath, {});
    // When the program did not start, the message asks the clerk to start it by hand.
    tell(kNotInstalled + QLatin1Char('\n') + why + QLatin1Char('\n') + kPreviousKept
         + (started ? QString() : QStringLiteral("\nAvviare il programma a mano.")));
}

} // namespace orv::update
