#include "update/upgrader/Upgrader.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv::update {
namespace {

const QString kNotInstalled = QStringLiteral("L'aggiornamento non \u00e8 stato installato.");
const QString kPreviousKept = QStringLiteral("Il programma resta alla versione precedente.");

bool processRunning(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    // A zombie has ended: only its parent has not collected it yet.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() || text[close + 2] != 'Z';
}

QString asideName(const QString& target)
{
    for (int i = 0;; ++i) {
        const QString name = target + QStringLiteral(".uOLD") + (i ? QString::number(i) : QString());
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
}

QFileDevice::Permissions permissionsFor(const QString& target, bool executable)
{
    QFileDevice::Permissions p = QFileInfo::exists(target)
        ? QFile::permissions(target)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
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
    return QStringList{r.programPath, r.manifestPath, QString::number(r.programPid), QString::number(r.method)}
    + r.restartArguments;
}

std::optional<UpgraderRequest> parseUpgraderArguments(const QStringList& a, QString* error)
{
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
    if (pid <= 0)
        return true;
#ifdef SYS_pidfd_open
    // A pidfd becomes readable when the process ends: no polling, and no
    // confusion with a later process that reuses the id.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0 && errno == ESRCH)
        return true;
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do
            r = ::poll(&p, 1, timeoutMs);
        while (r < 0 && errno == EINTR);
        ::close(fd);
        if (r >= 0)
            return r > 0;
    }
#endif
    const QDeadlineTimer deadline(timeoutMs);
    while (processRunning(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

Upgrader::Upgrader()
    : moveFile([](const QString& from, const QString& to) { return QFile::rename(from, to); }),
      startProgram([](const QString& program, const QStringList& arguments) {
          return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
      }),
      runAndWait([](const QString& program, const QStringList& arguments) {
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

int Upgrader::run(const UpgraderRequest& request)
{
    if (!waitForProcessEnd(request.programPid, waitMs)) {
        tell(kNotInstalled + QLatin1Char('\n')
             + QStringLiteral("Il programma non si \u00e8 chiuso entro %1 secondi: chiuderlo e ripetere "
                              "l'aggiornamento.")
                   .arg(waitMs / 1000));
        return 2;
    }
    QFile file(request.manifestPath);
    QString why;
    std::optional<ReleaseManifest> manifest;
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
        if (runAndWait(m_setupProgram, request.restartArguments) < 0)
            tell(QStringLiteral("Impossibile avviare il programma di installazione \u00ab%1\u00bb.")
                     .arg(QFileInfo(m_setupProgram).fileName()));
        QFile::remove(m_setupProgram);
    }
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
    const QFileInfo program(request.programPath);
    const QString folder = program.absolutePath() + QLatin1Char('/');
    bool ownCopy = false;
    for (const ManifestEntry& e : manifest.entries)
        ownCopy = ownCopy || e.name == program.fileName();
    bool firstExecutableSeen = ownCopy;
    m_steps.clear();
    m_setupProgram.clear();
    for (const ManifestEntry& e : manifest.entries) {
        Step step{folder + e.name + QLatin1String(kDownloadSuffix), folder + e.name, {}, e.executable};
        qint64 size = -1;
        const QByteArray digest = fileSha256(step.download, &size);
        if (digest.isEmpty())
            return QStringLiteral("Manca il file scaricato \u00ab%1\u00bb.").arg(e.name);
        if (size != e.length || digest != e.sha256)
            return QStringLiteral("Il file scaricato \u00ab%1\u00bb non corrisponde a quello pubblicato "
                                  "(danneggiato o incompleto).")
                .arg(e.name);
        // On this system executables carry no extension: the manifest marks them.
        if (e.executable && !firstExecutableSeen) {
            firstExecutableSeen = true;
            if (request.method == 0)
                step.target = folder + program.fileName();
            else
                m_setupProgram = step.target;
        }
        step.executable = step.executable || step.target == folder + program.fileName();
        if (QFileInfo(step.target).isDir())
            return QStringLiteral("Al posto del file \u00ab%1\u00bb c'\u00e8 una cartella.").arg(e.name);
        m_steps << step;
    }
    return {};
}

QString Upgrader::install()
{
    for (Step& s : m_steps) {
        QFile::setPermissions(s.download, permissionsFor(s.target, s.executable));
        if (QFileInfo::exists(s.target) || QFileInfo(s.target).isSymLink()) {
            s.aside = asideName(s.target);
            if (!moveFile(s.target, s.aside)) {
                undo();
                return QStringLiteral("Impossibile spostare il file \u00ab%1\u00bb.").arg(QFileInfo(s.target).fileName());
            }
            s.asideDone = true;
        }
        if (!moveFile(s.download, s.target)) {
            undo();
            return QStringLiteral("Impossibile sostituire il file \u00ab%1\u00bb.").arg(QFileInfo(s.target).fileName());
        }
        s.movedIn = true;
    }
    for (const Step& s : m_steps)
        if (s.asideDone)
            QFile::remove(s.aside);
    return {};
}

// Puts every old file back; the new ones go back to their download names.
void Upgrader::undo()
{
    for (auto s = m_steps.rbegin(); s != m_steps.rend(); ++s) {
        if (s->movedIn && moveFile(s->target, s->download))
            s->movedIn = false;
        if (s->asideDone && !s->movedIn && moveFile(s->aside, s->target))
            s->asideDone = false;
    }
    m_setupProgram.clear();
}

void Upgrader::fail(const UpgraderRequest& request, const QString& why)
{
    // The previous program starts as it was: it must not believe it was upgraded.
    const bool started = QFileInfo::exists(request.programPath) && startProgram(request.programPath, {});
    tell(kNotInstalled + QLatin1Char('\n') + why + QLatin1Char('\n') + kPreviousKept
         + (started ? QString() : QStringLiteral("\nAvviare il programma a mano.")));
}

} // namespace orv::update
