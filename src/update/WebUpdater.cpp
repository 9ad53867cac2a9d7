/*
 * Runs the whole update cycle over one HTTP transfer object. CheckUpdate fetches the signed
 * information file, and ProcessInfoFile checks its signature and stamp, reads the file list and
 * offers the upgrade. DownloadNextFile then fetches each listed file beside the program under a
 * temporary name. fileDone checks each file against its signed digest and length and adds it to
 * the manifest. RunUpgrader hands the complete manifest to the upgrader process and closes the
 * program. The flags m_infoPhase and m_downloadPhase route every HTTP callback to its phase;
 * StopUpgrade and AbortUpgrade undo a run, and a timer starts one silent check.
 */
#include "update/WebUpdater.h"

#include "platform/Clock.h"
#include "platform/Commands.h"
#include "platform/Error.h"
#include "platform/ProgramFolder.h"
#include "platform/Dialogs.h"
#include "update/ReleaseSignature.h"
#include "update/SelfUpdate.h"
#include "update/UpdateForms.h"
#include "update/WizardForm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSaveFile>
#include <QUrl>
#include <cmath>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv {

const QString kInfoFileNotSigned = QStringLiteral(
    "Il file delle informazioni di aggiornamento non porta una firma valida del produttore: "
    "potrebbe essere stato alterato. Per sicurezza l' aggiornamento non viene eseguito.");
const QString kInfoFileTooLarge = QStringLiteral(
    "Il file delle informazioni di aggiornamento ricevuto dal server è troppo grande o non può "
    "essere letto. Per sicurezza l' aggiornamento non viene eseguito.");
const QString kReleaseFilesNotDescribed = QStringLiteral(
    "Il file delle informazioni di aggiornamento non indica l' impronta e la dimensione di "
    "ogni file della nuova versione. Per sicurezza l' aggiornamento non viene eseguito.");
const QString kReleaseNotInstalled = QStringLiteral(
    "Per sicurezza l' aggiornamento non viene installato: il programma resta alla versione attuale.");
const QString kInfoFileOtherProduct = QStringLiteral(
    "Il file delle informazioni di aggiornamento è di un altro prodotto («%1»). Per sicurezza "
    "l' aggiornamento non viene eseguito.");
const QString kInfoFileExpired = QStringLiteral(
    "Il file delle informazioni di aggiornamento è scaduto il %1: potrebbe essere una copia vecchia. "
    "Per sicurezza l' aggiornamento non viene eseguito.");
const QString kInfoFileReplayed = QStringLiteral(
    "Il file delle informazioni di aggiornamento è più vecchio di uno già ricevuto (numero %1, "
    "già ricevuto il numero %2): potrebbe essere una copia vecchia ripresentata. Per sicurezza "
    "l' aggiornamento non viene eseguito.");
const QString kNotHttpsAddress = QStringLiteral(
    "L' indirizzo della nuova versione («%1») non è un indirizzo https: per sicurezza non "
    "viene aperto.");
// The file in the user data folder that keeps the highest release serial accepted so far.
const char kReleaseSerialFileName[] = "aggiornamento.serie";

namespace {

const QString kUpdaterAgent = QStringLiteral("TWebUpdater/3.0 (+https://www.orvanta.it)");

} // namespace

void TWebUpdaterWizard::SetLanguage(TWebUpdaterLanguage language)
{
    m_language = language;
    SetUpdateLanguage(language);
}

TWebUpdater::TWebUpdater(QObject* parent) : TLoginComponent(parent), m_timer(this)
{
    m_http.Agent = kUpdaterAgent;
    m_http.HiddenFile = true;
    connectHttp();
    // The copy written by an earlier upgrade has done its work.
    QFile::remove(UpgraderProgramPath());
    update::removeLeftUpgraders();
    // With date control the running version defaults to today, so only a release dated after today
    // counts as newer until the owner sets VersionDate.
    VersionDate = Clock::today().toString(QStringLiteral("MM/dd/yyyy"));
    ReleasePublicKey = BuiltInReleasePublicKey();
    if (!userDataFolder().isEmpty())
        ReleaseSerialFile = userDataFolder() + QLatin1String(kReleaseSerialFileName);
    OnlineCheck = &TWebUpdater::IsOnline;
    // These hooks are plain members, so the owner can replace the network check, the browser, the
    // self-update refusal or the launch.
    OpenBrowser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    SelfUpdateRefusal = [] { return update::selfUpdateRefusal(); };
    LaunchUpgrader = &update::launchUpgrader;
    connect(&m_timer, &QTimer::timeout, this, [this] { runGuarded([this] { timerTick(); }); });
}

TWebUpdater::~TWebUpdater()
{
    m_timer.stop();
    // The callbacks capture this, so they are cleared before AbortTransfer; an abort that reported
    // back would otherwise reach an updater being destroyed.
    m_http.OnDone = nullptr;
    m_http.OnHTTPError = nullptr;
    m_http.OnConnectionLost = nullptr;
    m_http.OnHostUnreachable = nullptr;
    m_http.OnPasswordRequest = nullptr;
    m_http.OnTransferFailed = nullptr;
    m_http.OnHeaderInfo = nullptr;
    m_http.OnTransferProgress = nullptr;
    m_http.OnTransferAborted = nullptr;
    m_http.AbortTransfer();
    if (m_wizard)
        m_wizard->CloseWithoutAsking();
}

void TWebUpdater::connectHttp()
{
    // Both phases share the one transfer object; the phase flags set by CheckUpdate and
    // DownloadNextFile decide which handler each result reaches.
    m_http.OnDone = [this](THttpTransfer&, const QString&, QIODevice* data, qint64) {
        if (m_infoPhase)
            infoFileDone(data);
        else if (m_downloadPhase)
            fileDone();
    };
    m_http.OnHTTPError = [this](THttpTransfer&, int status, QIODevice*) {
        if (m_infoPhase)
            noInfoFile();
        else if (m_downloadPhase)
            lostFile(status);
    };
    m_http.OnTransferFailed = [this](THttpTransfer& http) {
        // Only a failure on this side, such as saving the data, is handled here; any other failure
        // passes through this handler without effect.
        if (!http.LocalFailure())
            return;
        if (m_infoPhase)
            infoFileFailed();
        else if (m_downloadPhase)
            fileNotSaved();
    };
    m_http.OnHeaderInfo = [this](THttpTransfer& http, const QString&, const QString&, const QString&, const QString&,
                                 qint64 length, const QDateTime&, const QDateTime& lastModified, const QDateTime&,
                                 bool& carryOn) {
        // An error page is not the file: its outcome is the lost-file question.
        if (m_downloadPhase && !m_infoPhase && (http.StatusCode() == 200 || http.StatusCode() == 206))
            fileHeaders(length, lastModified, carryOn);
    };
    m_http.OnTransferProgress = [this](THttpTransfer&, const QString&, qint64, qint64, int, int, quint8, float,
                                       QIODevice*) {
        if (m_downloadPhase && !m_infoPhase)
            fileProgress();
    };
    m_http.OnTransferAborted = [this](THttpTransfer&) {
        if (m_downloadPhase && !m_infoPhase)
            skipCurrentFile(); // the header handler skipped the file
    };
    m_http.OnConnectionLost = [this](THttpTransfer&, const QString&, qint64, qint64, QIODevice*) { connectionLost(); };
    m_http.OnHostUnreachable = [this](THttpTransfer&) { hostUnreachable(); };
    m_http.OnPasswordRequest = [this](THttpTransfer&, const QString& realm, bool& tryAgain) {
        passwordRequest(realm, tryAgain);
    };
}

void TWebUpdater::SetHTTPUsername(const QString& value)
{
    TLoginComponent::SetHTTPUsername(value);
    m_http.SetHTTPUsername(value);
}

void TWebUpdater::SetHTTPPassword(const QString& value)
{
    TLoginComponent::SetHTTPPassword(value);
    m_http.SetHTTPPassword(value);
}

void TWebUpdater::SetAutoCheck(bool value)
{
    if (value == m_autoCheck)
        return;
    m_autoCheck = value;
    rearmTimer();
}

void TWebUpdater::SetRestartParams(const QString& value)
{
    // An empty value becomes one space, so the restart string is never empty. restartArguments("
    // ") still yields no arguments, and RunUpgrader can cut the value from between '+' and the
    // method digit.
    m_restartParams = value.isEmpty() ? QStringLiteral(" ") : value;
}

void TWebUpdater::CheckUpdate()
{
    // Both flags are reset even when a transfer is already running and the call returns at once;
    // timerTick sets the silent flag only after this call.
    m_upgradeAborted = false;
    m_silentCheck = false;
    if (Busy())
        return;
    m_infoPhase = true;
    // The cache is off, so each check asks the server afresh; the cleared FileName names no local
    // file for the information file.
    m_http.UseCache = false;
    m_http.TransferBufferSize = 4096;
    m_http.ProgressInterval = 0;
    m_http.URL = InfoFileURL;
    m_http.FileName.clear();
    m_http.StartTransfer();
}

void TWebUpdater::AbortUpgrade()
{
    // The flag makes a late downloadsFinished return without launching anything.
    m_upgradeAborted = true;
    StopUpgrade();
    if (OnAborted)
        OnAborted(*this);
}

void TWebUpdater::StopUpgrade()
{
    // The transfer is stopped first, so no callback of this run arrives during the cleanup below.
    m_http.AbortTransfer();
    CloseUpgradeQuestion();
    if (m_wizard)
        m_wizard->CloseWithoutAsking();
    m_wizard = nullptr;
    if (m_downloadPhase) {
        // What this run fetched is of no use on its own: the program folder
        // goes back to how it was.
        m_downloadPhase = false;
        // Partial downloads are deleted only in the download phase, so stopping after a mere check
        // leaves the folder alone.
        update::removeStaleDownloads(DownloadFolder());
        m_manifest = {};
    }
}

void TWebUpdater::Loaded() { Loaded(QCoreApplication::arguments()); }

void TWebUpdater::Loaded(const QStringList& arguments)
{
    // The stored account reaches the HTTP object through the setters.
    SetHTTPUsername(HTTPUsername());
    SetHTTPPassword(HTTPPassword());
    // The program counts as restarted when its first argument equals the restart parameters, such
    // as "/afterupgrade".
    if (OnAfterRestart && arguments.size() > 1 && arguments[1] == m_restartParams)
        OnAfterRestart(*this);
}

// ---- information phase ----------------------------------------------------

void TWebUpdater::infoFileDone(QIODevice* data)
{
    // A missing device is processed as an empty file, which then fails the signature check.
    ProcessInfoFile(data ? data->readAll() : QByteArray());
}

// A local failure while receiving the information file is reported as too large or unreadable.
void TWebUpdater::infoFileFailed() { refuseInfoFile(kInfoFileTooLarge); }

void TWebUpdater::noInfoFile()
{
    if (OnNoInfoFile)
        OnNoInfoFile(*this);
    if (ShowMessages & mNoInfoFile)
        ShowUpdateError(UpdateText(25));
}

void TWebUpdater::connectionLost()
{
    if (OnConnLost)
        OnConnLost(*this);
    if (ShowMessages & mConnLost)
        ShowUpdateError(UpdateText(31));
    StopUpgrade();
}

void TWebUpdater::hostUnreachable()
{
    const QString host = m_http.RemoteHostName();
    if (OnHostUnreachable)
        OnHostUnreachable(*this, m_http.URL, host);
    // A silent check that finds no host shows no message; it clears the fired flag and rearms the
    // timer, so the next tick tries again.
    if (m_silentCheck) {
        m_autoCheckFired = false;
        rearmTimer();
    } else if (ShowMessages & mHostUnreachable) {
        ShowUpdateError(UpdateTextFmt(26, {QStringLiteral("http://") + host}));
    }
    StopUpgrade();
}

void TWebUpdater::passwordRequest(const QString& realm, bool& tryAgain)
{
    if (OnPasswordRequest)
        OnPasswordRequest(*this, realm, tryAgain);
    // The password window is shown only if the handler did not already ask for a retry; Cancel
    // there aborts the whole upgrade.
    if (!tryAgain && (ShowMessages & mPasswordRequest)) {
        tryAgain = AskPassword(*this, m_http.RemoteFileName());
        if (!tryAgain)
            AbortUpgrade();
    }
}

void TWebUpdater::refuseInfoFile(const QString& why)
{
    if (OnInfoFileRefused)
        OnInfoFileRefused(*this);
    // A silent check reports a refusal only through OnInfoFileRefused.
    if (!m_silentCheck)
        ShowUpdateError(why);
}

void TWebUpdater::ProcessInfoFile(const QByteArray& file)
{
    // Both lists are emptied first, so a refused file leaves behind no file list from an earlier
    // check.
    m_files.clear();
    m_releaseFiles.clear();
    if (VerifyInfoFile(file, ReleasePublicKey) != SignatureCheck::Valid) {
        refuseInfoFile(kInfoFileNotSigned);
        return;
    }
    // Decoded only now: the signature covers the bytes.
    const QString text = DecodeInfoFileText(SignedPart(file));
    if (const QString why = checkReleaseStamp(text); !why.isEmpty()) {
        refuseInfoFile(why);
        return;
    }
    m_releaseFiles = ReadFileList(text);
    for (const TReleaseFile& f : m_releaseFiles)
        m_files << f.URL;
    // An empty file list counts as no update, even when the version is newer.
    if (!UpdateAvailable(text) || m_files.isEmpty()) {
        noUpdate();
        return;
    }
    beginUpgrade(text);
}

qint64 TWebUpdater::HighestAcceptedSerial() const
{
    QFile file(ReleaseSerialFile);
    // A missing file, an unreadable file, or a value that is not a positive number all count as 0.
    if (ReleaseSerialFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    // Only the first 32 bytes are read; "42\n" trims to 42.
    const qint64 serial = file.read(32).trimmed().toLongLong(&ok);
    return ok && serial > 0 ? serial : 0;
}

// The file must be this product's, still good and not older than one already
// accepted: a signed file from the past cannot hold the clerk back or bring
// an older release back.
QString TWebUpdater::checkReleaseStamp(const QString& text)
{
    const TReleaseStamp stamp = ReadReleaseStamp(text);
    // A stamp missing any of its parts is refused with the same text as a bad signature.
    if (!stamp.Complete())
        return kInfoFileNotSigned;
    if (stamp.Product.compare(ReleaseProduct, Qt::CaseInsensitive) != 0)
        return kInfoFileOtherProduct.arg(stamp.Product.left(80));
    if (stamp.Expires < Clock::today())
        return kInfoFileExpired.arg(stamp.Expires.toString(QStringLiteral("dd/MM/yyyy")));
    const qint64 highest = HighestAcceptedSerial();
    // After 7 has been accepted, serial 5 is refused, 7 again passes without rewriting the file,
    // and 8 is stored.
    if (stamp.Serial < highest)
        return kInfoFileReplayed.arg(stamp.Serial).arg(highest);
    if (stamp.Serial > highest && !ReleaseSerialFile.isEmpty()) {
        // A file that cannot be written costs only the memory, not the update.
        QSaveFile file(ReleaseSerialFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(stamp.Serial) + '\n');
            file.commit();
        }
    }
    return {};
}

void TWebUpdater::noUpdate()
{
    if (OnNoUpdateAvailable)
        OnNoUpdateAvailable(*this);
    if (!m_silentCheck && (ShowMessages & mNoUpdateAvailable))
        ShowUpdateError(UpdateText(24));
}

void TWebUpdater::beginUpgrade(const QString& text)
{
    m_upgradeMethod = ReadUpgradeMethod(InfoFileValue(text, QStringLiteral("method")));
    // Files to be installed are checked against their signed digests, so
    // each must carry one; a web page to open needs none.
    if (m_upgradeMethod != umRedirectToURL) {
        for (const TReleaseFile& f : m_releaseFiles) {
            if (!f.HasDigest()) {
                refuseInfoFile(kReleaseFilesNotDescribed);
                return;
            }
        }
    }
    bool canUpgrade = true;
    const QString message = InfoFileBracedValue(text, QStringLiteral("message"));
    if (OnBeginUpgrade)
        OnBeginUpgrade(*this, message, TUpgradeMethod(m_upgradeMethod), m_files, canUpgrade);
    // The question window is skipped when mAskUpgrade is off. OnBeginUpgrade may already have
    // cleared canUpgrade or changed m_files. A refusal from either goes to OnLaterUpgrade.
    if (canUpgrade && (!(ShowMessages & mAskUpgrade) || AskUpgrade(*this, message))) {
        if (m_upgradeMethod == umRedirectToURL) {
            if (!m_files.isEmpty() && OpenBrowser) {
                // Only a web page: no local file, share or other handler.
                const QUrl url(BrowserAddress(m_files.first()), QUrl::StrictMode);
                if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
                    OpenBrowser(url);
                else
                    ShowUpdateError(kNotHttpsAddress.arg(m_files.first().left(200)));
            }
        } else {
            DownloadNextFile(true);
        }
    } else if (OnLaterUpgrade) {
        OnLaterUpgrade(*this);
    }
}

bool TWebUpdater::UpdateAvailable(const QString& text) const
{
    if (VersionControl == byNumber)
        return CompareVersions(InfoFileValue(text, QStringLiteral("version")), VersionNumber) > 0;
    // A missing or unreadable date is not newer: today would offer every
    // release as new on the day it is read.
    const QDate release = ParseVersionDate(InfoFileValue(text, QStringLiteral("date")));
    const QDate running = ParseVersionDate(VersionDate);
    return release.isValid() && running.isValid() && release > running;
}

QString TWebUpdater::BrowserAddress(const QString& address)
{
    return address.contains(QLatin1String("://")) ? address : QStringLiteral("https://") + address;
}

// ---- download phase -------------------------------------------------------

QString TWebUpdater::programPath() const
{
    // An empty ProgramPath means the running executable.
    return ProgramPath.isEmpty() ? QCoreApplication::applicationFilePath() : ProgramPath;
}

QString TWebUpdater::DownloadFolder() const { return QFileInfo(programPath()).absolutePath() + QLatin1Char('/'); }

const TReleaseFile* TWebUpdater::releaseFileOf(const QString& address) const
{
    for (const TReleaseFile& f : m_releaseFiles)
        if (f.URL == address)
            return &f;
    return nullptr;
}

// Everything that refuses a release is checked before its first byte is
// fetched, so a refusal leaves the program folder as it was.
bool TWebUpdater::startDownloads()
{
    // The order of checks is: the self-update refusal, a signed entry for every address, then
    // acceptable local names. Only after all three are stale downloads removed and the phase
    // started.
    if (const QString refusal = SelfUpdateRefusal ? SelfUpdateRefusal() : QString(); !refusal.isEmpty()) {
        messageBox(UpdateText(0), refusal, MessageIcon::Information, mbOK);
        return false;
    }
    QStringList names;
    for (const QString& address : std::as_const(m_files)) {
        // An address that OnBeginUpgrade put in has no signed digest.
        if (!releaseFileOf(address)) {
            ShowUpdateError(kReleaseFilesNotDescribed);
            return false;
        }
        names << update::localNameOfAddress(address);
    }
    if (const QString why = update::checkLocalFileNames(names); !why.isEmpty()) {
        ShowUpdateError(why + QStringLiteral(".\r\r") + kReleaseNotInstalled);
        return false;
    }
    // Leftovers of an earlier run are removed before the first file of this run arrives.
    update::removeStaleDownloads(DownloadFolder());
    m_manifest = {};
    m_downloadPhase = true;
    return true;
}

void TWebUpdater::DownloadNextFile(bool first)
{
    if (first) {
        m_infoPhase = false;
        m_http.UseCache = true;
        m_fileIndex = 0;
        // A refusal returns before the wizard opens; the information phase is already over by
        // then.
        if (!startDownloads())
            return;
        if (Wizard.Enabled)
            ShowWizard();
    } else {
        ++m_fileIndex;
    }
    // StopUpgrade or AbortUpgrade, called from a handler, clears the phase, so a stopped run
    // fetches nothing more.
    if (!m_downloadPhase)
        return;
    if (m_fileIndex < m_files.size()) {
        const QString address = m_files[m_fileIndex];
        if (m_wizard) {
            m_wizard->FileURL->setText(address);
            m_wizard->FileURL->setCursorPosition(0);
            // For the second of three files, text 9 reads "Downloading 2 of 3".
            m_wizard->AllDownloading->setText(UpdateTextFmt(9, {m_fileIndex + 1, int(m_files.size())}));
            m_wizard->FileSizeLab->clear();
            m_wizard->TransferRateLab->clear();
            m_wizard->EstimatedTimeLeftLab->setText(UpdateText(22));
            m_wizard->ProgressCurrentFile->setValue(0);
        }
        m_currentFile = address;
        m_fileTime = {};
        m_labelsShown.invalidate();
        m_http.URL = address;
        // Each file is stored beside the program under its local name plus the download suffix, so
        // nothing is replaced before the upgrader runs.
        m_http.FileName = DownloadFolder() + update::localNameOfAddress(address) + QLatin1String(update::kDownloadSuffix);
        m_http.TransferBufferSize = ReleaseBufferSize;
        m_http.ProgressInterval = ReleaseProgressInterval;
        m_http.StartTransfer();
        return;
    }
    // Every file is done: the finished wizard's OK button goes on, its
    // title bar asks and aborts.
    if (m_wizard)
        WizardFinished();
    else
        downloadsFinished();
}

void TWebUpdater::ShowWizard()
{
    if (m_wizard)
        m_wizard->CloseWithoutAsking();
    // It belongs to the window that is modal now (the web-update window):
    // as its child it takes clicks and keys and stays above it.
    m_wizard = new TWebUpdaterWizardForm(Wizard.Pic118x218, Wizard.StayOnTop, QApplication::activeModalWidget());
    m_wizard->OnCancelConfirmed = [this] { AbortUpgrade(); };
    // The pointer is cleared before downloadsFinished, so a StopUpgrade during the launch does not
    // close that form again.
    m_wizard->OnFinishPressed = [this] {
        m_wizard = nullptr;
        downloadsFinished();
    };
    m_wizard->show();
}

void TWebUpdater::WizardFinished()
{
    if (m_wizard)
        m_wizard->Finish();
}

void TWebUpdater::downloadsFinished()
{
    // This also covers a wizard finish that arrives after a cancel or a stop.
    if (m_upgradeAborted || !m_downloadPhase)
        return;
    if (OnEndUpgrade)
        OnEndUpgrade(*this);
    // The string is "+", then the restart parameters, then the method digit: " " with method 1
    // gives "+ 1".
    RunUpgrader(QLatin1Char('+') + m_restartParams + QString::number(m_upgradeMethod));
}

void TWebUpdater::fileHeaders(qint64 contentLength, const QDateTime& lastModified, bool& canUpgrade)
{
    m_fileTime = lastModified;
    if (m_wizard)
        m_wizard->FileSizeLab->setText(UpdateTextFmt(6, {double(contentLength) / 1024.0}));
    // Sizes are compared only when the release has more than one file and the server announced a
    // length. The local file must also exist and must not be the program, so the program is always
    // fetched.
    if (MiscFilesUpgrade == mfuOnlyIfSizeDifferent && contentLength != 0 && m_files.size() > 1) {
        QString target = m_http.FileName;
        target.chop(int(qstrlen(update::kDownloadSuffix)));
        const QFileInfo existing(target);
        if (existing.fileName().compare(QFileInfo(programPath()).fileName(), Qt::CaseInsensitive) != 0
            && existing.isFile())
            canUpgrade = contentLength != existing.size();
    }
    if (OnFileStart)
        OnFileStart(*this, m_currentFile, int(contentLength), m_fileTime, canUpgrade);
}

void TWebUpdater::fileProgress()
{
    const qint64 bytes = m_http.BytesTransferred();
    // More than the signed length can only be a wrong file: stop filling the disk.
    if (const TReleaseFile* f = releaseFileOf(m_currentFile); f && bytes > f->Length) {
        m_http.AbortTransfer();
        refuseDownload(QStringLiteral("Il file scaricato \u00ab%1\u00bb non corrisponde a quello pubblicato "
                                      "(danneggiato o incompleto).")
                           .arg(update::localNameOfAddress(m_currentFile)));
        return;
    }
    const int count = int(m_files.size());
    const int percent = m_http.PercentsDone();
    // Each file is worth 100 / count percent: with 3 files, the second (index 1) at 60% gives 60 /
    // 3 + lround(33.3) = 20 + 33 = 53.
    const int total = qMin(100, percent / count + int(std::lround(m_fileIndex * 100.0 / count)));
    const int secondsLeft = m_http.EstimatedTimeLeft();
    if (OnProgress)
        OnProgress(*this, m_currentFile, int(m_http.ContentLength()), int(bytes), m_http.ElapsedTime(), secondsLeft,
                   quint8(percent), quint8(total), m_http.TransferRate());
    if (!m_wizard)
        return;
    m_wizard->ProgressCurrentFile->setValue(qMin(percent, 100));
    m_wizard->ProgressAllFiles->setValue(total);
    // The labels are refreshed at most every 100 ms, but always at 100%, so the final values are
    // shown.
    if (m_labelsShown.isValid() && m_labelsShown.elapsed() < 100 && percent < 100)
        return;
    m_labelsShown.start();
    m_wizard->TransferRateLab->setText(UpdateTextFmt(7, {double(m_http.TransferRate())}));
    const int left = qMax(0, secondsLeft); // no length announced: nothing to tell
    // 3725 seconds left reads "1:02:05".
    m_wizard->EstimatedTimeLeftLab->setText(UpdateTextFmt(8, {left / 3600, left / 60 % 60, left % 60}));
}

void TWebUpdater::fileDone()
{
    const QString address = m_currentFile;
    // From here m_currentFile names the downloaded local file, which verification and OnFileDone
    // receive; DownloadNextFile then sets it to the next address.
    m_currentFile = m_http.FileName;
    const TReleaseFile* release = releaseFileOf(address);
    QString why;
    const std::optional<update::ManifestEntry> entry =
        release ? update::verifyDownloadedFile(m_currentFile, update::localNameOfAddress(address), release->Sha256,
                                               release->Length, &why)
                : std::nullopt;
    if (!entry) {
        // An address with no signed entry yields neither an entry nor a reason, so
        // kReleaseFilesNotDescribed is shown.
        refuseDownload(why.isEmpty() ? kReleaseFilesNotDescribed : why);
        return;
    }
    // The modification and access times are set from the announced date only if the file opens;
    // otherwise it keeps its own times.
    if (m_fileTime.isValid()) {
        QFile file(m_currentFile);
        if (file.open(QIODevice::ReadWrite)) {
            file.setFileTime(m_fileTime, QFileDevice::FileModificationTime);
            file.setFileTime(m_fileTime, QFileDevice::FileAccessTime);
        }
    }
    m_manifest.entries << *entry;
    if (OnFileDone)
        OnFileDone(*this, m_currentFile);
    DownloadNextFile(false);
}

void TWebUpdater::lostFile(int status)
{
    bool continueUpgrade = false;
    if (OnLostFile)
        OnLostFile(*this, m_currentFile, status, continueUpgrade);
    // Only a file the release marks optional may be left out.
    if (!currentFileOptional()) {
        // A run already stopped, for example by the OnLostFile handler, shows no second message.
        if (m_downloadPhase)
            refuseDownload(QStringLiteral("Il file «%1» della nuova versione non è disponibile sul "
                                          "server (errore %2).")
                               .arg(update::localNameOfAddress(m_currentFile))
                               .arg(status));
        return;
    }
    // Without this question the handler's continueUpgrade decides, and it defaults to aborting.
    if (ShowMessages & mLostFile)
        continueUpgrade = messageBox(UpdateText(21) + QStringLiteral(" #") + QString::number(status),
                                     UpdateTextFmt(28, {update::localNameOfAddress(m_currentFile)}),
                                     MessageIcon::Warning, mbYes | mbNo)
            == mbYes;
    if (!m_downloadPhase)
        return; // stopped meanwhile
    // The transfer never writes an error page into the file; nothing of a
    // skipped file stays behind.
    QFile::remove(m_http.FileName);
    if (continueUpgrade)
        skipCurrentFile();
    else
        AbortUpgrade();
}

void TWebUpdater::fileNotSaved()
{
    // The partial file is removed first, also when the run is then refused.
    QFile::remove(m_http.FileName);
    if (!currentFileOptional()) {
        refuseDownload(QStringLiteral("Impossibile salvare il file «%1» nella cartella del programma "
                                      "(disco pieno?).")
                           .arg(update::localNameOfAddress(m_currentFile)));
        return;
    }
    // Yes skips the file only while the run is still going; otherwise the run is aborted.
    if (messageBox(UpdateText(0), UpdateText(30), MessageIcon::Warning, mbYes | mbNo) == mbYes && m_downloadPhase)
        skipCurrentFile();
    else
        AbortUpgrade();
}

bool TWebUpdater::currentFileOptional() const
{
    const TReleaseFile* f = releaseFileOf(m_currentFile);
    // The program's own executable is never optional, even when the release marks it so.
    return f && f->Optional
        && update::localNameOfAddress(f->URL).compare(QFileInfo(programPath()).fileName(), Qt::CaseInsensitive) != 0;
}

// A file left out goes in the list as such: the upgrader then knows the
// release is complete but for it.
void TWebUpdater::skipCurrentFile()
{
    if (const TReleaseFile* f = releaseFileOf(m_currentFile))
        m_manifest.entries << update::ManifestEntry{f->Sha256, f->Length, update::localNameOfAddress(f->URL), false,
                                                    true};
    DownloadNextFile(false);
}

void TWebUpdater::refuseDownload(const QString& why)
{
    // "\r\r" is the paragraph break the update texts use.
    ShowUpdateError(why + QStringLiteral("\r\r") + kReleaseNotInstalled);
    AbortUpgrade();
}

bool TWebUpdater::RunUpgrader(const QString& parameters)
{
    // "+" RestartParams digit, as the upgrader's command line ends.
    const int method = parameters.endsWith(u'1') ? umUseExternalSetup : umSelfUpgrade;
    // "+/afterupgrade0" gives the self-upgrade with restart "/afterupgrade"; "+ 1" gives the
    // external setup with " ".
    const QString restart = parameters.mid(1, parameters.size() - 2);
    // The list handed over must be the signed release, file for file; the
    // program itself is never left out.
    QStringList listed;
    for (const update::ManifestEntry& e : std::as_const(m_manifest.entries)) {
        // A skipped entry for the program cuts the list short, so the comparison below fails and
        // the release is refused.
        if (e.skipped && e.name.compare(QFileInfo(programPath()).fileName(), Qt::CaseInsensitive) == 0)
            break;
        listed << e.name;
    }
    QStringList signedNames;
    for (const TReleaseFile& f : std::as_const(m_releaseFiles))
        signedNames << update::localNameOfAddress(f.URL);
    // Names must match the signed list one for one and in the same order; a skipped optional file
    // still counts, since it keeps its entry.
    if (listed != signedNames) {
        const QString why = QStringLiteral("La nuova versione non è stata scaricata completamente.");
        StopUpgrade();
        ShowUpdateError(why + QStringLiteral("\r\r") + kReleaseNotInstalled);
        return false;
    }
    update::UpgraderLaunch launch;
    launch.programPath = programPath();
    launch.programPid = QCoreApplication::applicationPid();
    launch.method = method;
    launch.restartParams = restart;
    launch.manifest = m_manifest;
    const update::UpgraderLaunchResult result =
        LaunchUpgrader ? LaunchUpgrader(launch) : update::UpgraderLaunchResult{};
    if (!result.ok) {
        StopUpgrade();
        ShowUpdateError(result.error.isEmpty() ? QStringLiteral("Impossibile avviare il programma di aggiornamento.")
                                               : result.error);
        return false;
    }
    // The downloads are the upgrader's now.
    m_downloadPhase = false;
    // The owner may close the program itself; otherwise closeApplication runs.
    if (OnDoOwnCloseAppMethod)
        OnDoOwnCloseAppMethod(*this);
    else
        closeApplication();
    return true;
}

void TWebUpdater::closeApplication()
{
    // The main window's close writes the settings, as at every end.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

// ---- automatic check ------------------------------------------------------

void TWebUpdater::rearmTimer()
{
    m_timer.stop();
    if (m_autoCheck && !m_autoCheckFired) {
        // The timer is armed only while automatic checks are on and none has fired yet.
        m_timer.start(AutoCheckIntervalMs);
        // A timer that fails to start raises Error, so automatic checking never silently stops.
        if (!m_timer.isActive())
            throw Error(QStringLiteral("Non ci sono timers sufficienti"));
    }
}

void TWebUpdater::timerTick()
{
    // When offline or disabled, the tick does nothing and the timer stays armed.
    if (!(OnlineCheck && OnlineCheck()) || !m_autoCheck)
        return; // the timer runs on: tried again at the next tick
    // The fired flag is set first, so rearmTimer stops the timer: an automatic check runs once
    // unless the host proves unreachable.
    m_autoCheckFired = true;
    rearmTimer();
    CheckUpdate();
    // Set after CheckUpdate, because CheckUpdate clears it; the handlers of this check then stay
    // silent.
    m_silentCheck = true;
}

bool TWebUpdater::IsOnline()
{
    // No dial-up state to read here: the computer is on line when its own
    // name resolves to an address other than the loop-back one.
    char name[256] = {};
    // One byte is kept back so the name stays terminated even if it is cut short.
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &result) != 0 || !result)
        return false;
    QString last;
    for (addrinfo* a = result; a; a = a->ai_next) {
        char host[NI_MAXHOST] = {};
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
            last = QString::fromLatin1(host);
    }
    ::freeaddrinfo(result);
    return !last.isEmpty() && last != QLatin1String("127.0.0.1");
}

QString TWebUpdater::UpgraderProgramPath()
{
    // Computed once per process: the temp folder when it exists, otherwise the program folder.
    static const QString path = [] {
        const QString temp = QDir::tempPath();
        const QString folder = QDir(temp).exists() ? QDir(temp).absolutePath() + u'/' : programFolder();
        return folder + QStringLiteral("Upgrader3.exe");
    }();
    return path;
}

} // namespace orv
