#include "update/WebUpdater.h"

#include "platform/Clock.h"
#include "platform/Commands.h"
#include "platform/Error.h"
#include "platform/ProgramFolder.h"
#include "update/ReleaseSignature.h"
#include "update/UpdateForms.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>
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
const QString kDownloadNotAvailable = QStringLiteral(
    "Questa versione del programma non può ancora scaricare e installare da sola la nuova "
    "versione. Per installarla rivolgersi all' assistenza tecnica.");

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
    VersionDate = Clock::today().toString(QStringLiteral("MM/dd/yyyy"));
    ReleasePublicKey = BuiltInReleasePublicKey();
    OnlineCheck = &TWebUpdater::IsOnline;
    OpenBrowser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    connect(&m_timer, &QTimer::timeout, this, [this] { runGuarded([this] { timerTick(); }); });
}

TWebUpdater::~TWebUpdater()
{
    m_timer.stop();
    m_http.OnDone = nullptr;
    m_http.OnHTTPError = nullptr;
    m_http.OnConnectionLost = nullptr;
    m_http.OnHostUnreachable = nullptr;
    m_http.OnPasswordRequest = nullptr;
    m_http.OnTransferFailed = nullptr;
    m_http.AbortTransfer();
}

void TWebUpdater::connectHttp()
{
    m_http.OnDone = [this](THttpTransfer&, const QString&, QIODevice* data, qint64) {
        if (m_infoPhase)
            infoFileDone(data);
    };
    m_http.OnHTTPError = [this](THttpTransfer&, int, QIODevice*) {
        if (m_infoPhase)
            noInfoFile();
    };
    m_http.OnTransferFailed = [this](THttpTransfer& http) {
        if (m_infoPhase && http.LocalFailure())
            infoFileFailed();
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
    m_restartParams = value.isEmpty() ? QStringLiteral(" ") : value;
}

void TWebUpdater::CheckUpdate()
{
    m_upgradeAborted = false;
    m_silentCheck = false;
    if (Busy())
        return;
    m_infoPhase = true;
    m_http.UseCache = false;
    m_http.URL = InfoFileURL;
    m_http.FileName.clear();
    m_http.StartTransfer();
}

void TWebUpdater::AbortUpgrade()
{
    m_upgradeAborted = true;
    StopUpgrade();
    if (OnAborted)
        OnAborted(*this);
}

void TWebUpdater::StopUpgrade()
{
    m_http.AbortTransfer();
    CloseUpgradeQuestion();
}

void TWebUpdater::Loaded() { Loaded(QCoreApplication::arguments()); }

void TWebUpdater::Loaded(const QStringList& arguments)
{
    // The stored account reaches the HTTP object through the setters.
    SetHTTPUsername(HTTPUsername());
    SetHTTPPassword(HTTPPassword());
    if (OnAfterRestart && arguments.size() > 1 && arguments[1] == m_restartParams)
        OnAfterRestart(*this);
}

// ---- information phase ----------------------------------------------------

void TWebUpdater::infoFileDone(QIODevice* data)
{
    ProcessInfoFile(data ? data->readAll() : QByteArray());
}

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
    if (!m_silentCheck)
        ShowUpdateError(why);
}

void TWebUpdater::ProcessInfoFile(const QByteArray& file)
{
    m_files.clear();
    m_releaseFiles.clear();
    if (VerifyInfoFile(file, ReleasePublicKey) != SignatureCheck::Valid) {
        refuseInfoFile(kInfoFileNotSigned);
        return;
    }
    const QString text = QString::fromLatin1(SignedPart(file));
    m_releaseFiles = ReadFileList(text);
    for (const TReleaseFile& f : m_releaseFiles)
        m_files << f.URL;
    if (!UpdateAvailable(text) || m_files.isEmpty()) {
        noUpdate();
        return;
    }
    beginUpgrade(text);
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
    if (canUpgrade && (!(ShowMessages & mAskUpgrade) || AskUpgrade(*this, message))) {
        if (m_upgradeMethod == umRedirectToURL) {
            if (!m_files.isEmpty() && OpenBrowser)
                OpenBrowser(QUrl(BrowserAddress(m_files.first())));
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
    return address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address;
}

// ---- download phase -------------------------------------------------------

void TWebUpdater::DownloadNextFile(bool first)
{
    if (first) {
        m_infoPhase = false;
        m_http.UseCache = true;
        m_fileIndex = 0;
    }
    // Installing a release is not built yet: say so rather than pretend.
    ShowUpdateError(kDownloadNotAvailable);
    StopUpgrade();
}

// ---- automatic check ------------------------------------------------------

void TWebUpdater::rearmTimer()
{
    m_timer.stop();
    if (m_autoCheck && !m_autoCheckFired) {
        m_timer.start(AutoCheckIntervalMs);
        if (!m_timer.isActive())
            throw Error(QStringLiteral("Non ci sono timers sufficienti"));
    }
}

void TWebUpdater::timerTick()
{
    if (!(OnlineCheck && OnlineCheck()) || !m_autoCheck)
        return; // the timer runs on: tried again at the next tick
    m_autoCheckFired = true;
    rearmTimer();
    CheckUpdate();
    m_silentCheck = true;
}

bool TWebUpdater::IsOnline()
{
    // No dial-up state to read here: the computer is on line when its own
    // name resolves to an address other than the loop-back one.
    char name[256] = {};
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
    static const QString path = [] {
        const QString temp = QDir::tempPath();
        const QString folder = QDir(temp).exists() ? QDir(temp).absolutePath() + u'/' : programFolder();
        return folder + QStringLiteral("Upgrader3.exe");
    }();
    return path;
}

} // namespace orv
