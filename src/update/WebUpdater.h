#pragma once
#include "update/HttpTransfer.h"
#include "update/InfoFile.h"
#include "update/LoginComponent.h"
#include "update/UpdateTexts.h"
#include "update/UpgraderLaunch.h"
#include "update/WizardForm.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

class QUrl;

namespace orv {

enum TUpgradeMethod : int { umSelfUpgrade = 0, umUseExternalSetup = 1, umRedirectToURL = 2 };
enum TVersionControl { byDate, byNumber };
enum TMiscFilesUpgrade { mfuAlwaysDownload, mfuOnlyIfSizeDifferent };

// Which questions and messages the component shows by itself (a set of flags).
enum TWebUpdaterMessage : int {
    mAskUpgrade = 0x01,
    mConnLost = 0x02,
    mHostUnreachable = 0x04,
    mLostFile = 0x08,
    mNoInfoFile = 0x10,
    mNoUpdateAvailable = 0x20,
    mPasswordRequest = 0x40,
};
using TWebUpdaterMessages = int;
constexpr TWebUpdaterMessages kAllUpdateMessages = 0x7F;

// A release described at design time, in the information file's terms;
// nothing at run time reads it.
struct TWebUpdaterInfo {
    QStringList Files;
    TUpgradeMethod UpgradeMethod = umSelfUpgrade;
    QString UpgradeMsg;
};

// The progress wizard's settings and the language of every update text.
class TWebUpdaterWizard {
public:
    bool Enabled = true;
    QPixmap Pic118x218;
    bool StayOnTop = true;

    TWebUpdaterLanguage Language() const { return m_language; }
    // Selects the message table's language for every update component.
    void SetLanguage(TWebUpdaterLanguage language);

private:
    TWebUpdaterLanguage m_language = wlAuto;
};

// The update component. On CheckUpdate it fetches the update information
// file, refuses it unless its signature verifies against ReleasePublicKey,
// decides whether the release is newer, asks the user and hands over to the
// download phase. Every outcome arrives as an event on the user-interface
// thread; no failure is raised to the caller.
//
// Information phase (InfoPhase set):
//   file received, signature good  -> ProcessInfoFile
//   file received, unsigned/altered -> OnInfoFileRefused, error box (unless silent)
//   body over the memory cap        -> OnInfoFileRefused, error box (unless silent)
//   other status                    -> OnNoInfoFile, text 25 with mNoInfoFile
//   200 cut short                   -> OnConnLost, text 31 with mConnLost, StopUpgrade
//   no response                     -> OnHostUnreachable; silent: re-arm the timer,
//                                      else text 26 with mHostUnreachable; StopUpgrade
//   401                             -> OnPasswordRequest, then the password window
//
// Download phase (DownloadNextFile(true), InfoPhase clear): refused at once,
// before anything is fetched, when this copy may not replace its own files
// (a system install: the package manager updates it), when a file's address
// is not in the signed information file or its local name is not a plain
// file name. Otherwise downloads left by an earlier run are removed and each
// file of Files() is fetched into the program folder as "<name>.uTMP":
//   headers           -> FileSizeLab, mfuOnlyIfSizeDifferent skip, OnFileStart
//   progress          -> OnProgress, the wizard's bars and labels
//   done              -> checked against its signed SHA-256 and length (a
//                        mismatch refuses the release), OnFileDone, next file
//   status error      -> OnLostFile; for a file the release marks optional,
//                        question 28 with mLostFile: yes skips the file, no
//                        aborts; any other file refuses the release
//   not saved locally -> optional file: question 30, yes skips, no aborts;
//                        any other file refuses the release
//   header stopped it -> next file
// After the last file the wizard shows its finished state; its OK button
// leads to OnEndUpgrade and RunUpgrader, which hands the verified files to
// the upgrader program and closes the application. A stop or an abort
// removes this run's downloads: the program folder is left as it was.
class TWebUpdater : public TLoginComponent {
public:
    using TNotifyEvent = std::function<void(TWebUpdater& sender)>;
    using TBeginUpgradeEvent = std::function<void(TWebUpdater& sender, const QString& upgradeMsg,
                                                  TUpgradeMethod upgradeMethod, QStringList& files,
                                                  bool& canUpgrade)>;
    using TUpgradeProgressEvent = std::function<void(
        TWebUpdater& sender, const QString& fileURL, int fileSize, int bytesRead, int elapsedTime,
        int estimatedTimeLeft, quint8 percentsDone, quint8 totalPercentsDone, float transferRate)>;
    using TFileStartEvent = std::function<void(TWebUpdater& sender, const QString& fileURL, int fileSize,
                                               const QDateTime& fileTime, bool& canUpgrade)>;
    using TFileDoneEvent = std::function<void(TWebUpdater& sender, const QString& fileName)>;
    using THostUnreachableEvent = std::function<void(TWebUpdater& sender, const QString& url,
                                                     const QString& hostname)>;
    using TLostFileEvent = std::function<void(TWebUpdater& sender, const QString& fileURL, int errorCode,
                                              bool& continueUpgrade)>;
    using THttpPasswordRequestEvent = std::function<void(TWebUpdater& sender, const QString& realm,
                                                         bool& tryAgain)>;

    explicit TWebUpdater(QObject* parent = nullptr);
    ~TWebUpdater() override;

    // Properties.
    void SetHTTPUsername(const QString& value) override;
    void SetHTTPPassword(const QString& value) override;
    bool AutoCheck() const { return m_autoCheck; }
    void SetAutoCheck(bool value);
    TWebUpdaterInfo InfoFile;
    QString InfoFileURL = QStringLiteral("http://");
    THttpProxy Proxy() const { return m_http.Proxy; }
    void SetProxy(const THttpProxy& proxy) { m_http.Proxy = proxy; }
    const QString& RestartParams() const { return m_restartParams; }
    void SetRestartParams(const QString& value);
    TThreadPriority ThreadPriority() const { return m_http.ThreadPriority(); }
    void SetThreadPriority(TThreadPriority priority) { m_http.SetThreadPriority(priority); }
    TMiscFilesUpgrade MiscFilesUpgrade = mfuAlwaysDownload;
    TVersionControl VersionControl = byDate;
    QString VersionDate; // "MM/DD/YYYY"; the day the component was made
    bool VersionDateAutoSet = true;
    QString VersionNumber;
    TWebUpdaterMessages ShowMessages = mAskUpgrade | mConnLost | mLostFile | mPasswordRequest;
    TWebUpdaterWizard Wizard;

    // The key the information file's signature must verify against; the
    // built-in release key unless a test sets another.
    QByteArray ReleasePublicKey;
    // The product a signed information file must name, and the file (beside
    // KELMA.ini) that remembers the highest serial number accepted; empty: no
    // memory.
    QString ReleaseProduct = kReleaseProduct;
    QString ReleaseSerialFile;
    qint64 HighestAcceptedSerial() const;
    // Certificates trusted for https instead of the system's; empty: the system's.
    void SetCertificateFile(const QString& path) { m_http.CAFile = path; }

    // Events.
    TBeginUpgradeEvent OnBeginUpgrade;
    TNotifyEvent OnEndUpgrade;
    TNotifyEvent OnLaterUpgrade;
    TUpgradeProgressEvent OnProgress;
    TFileStartEvent OnFileStart;
    TFileDoneEvent OnFileDone;
    TNotifyEvent OnDoOwnCloseAppMethod;
    TNotifyEvent OnAfterRestart;
    TNotifyEvent OnAborted;
    TNotifyEvent OnConnLost;
    THostUnreachableEvent OnHostUnreachable;
    TNotifyEvent OnNoUpdateAvailable;
    TNotifyEvent OnNoInfoFile;
    TLostFileEvent OnLostFile;
    THttpPasswordRequestEvent OnPasswordRequest;
    // The information file was received but refused: unsigned, altered, too
    // large, or its files lack their digests.
    TNotifyEvent OnInfoFileRefused;
    // The HTTP object's own proxy event (its sender is the HTTP object).
    THttpProxyAuthenticationEvent OnProxyAuthenticationRequest() const { return m_http.OnProxyAuthenticationRequest; }
    void SetOnProxyAuthenticationRequest(THttpProxyAuthenticationEvent e) { m_http.OnProxyAuthenticationRequest = std::move(e); }

    void CheckUpdate();
    void AbortUpgrade();
    void StopUpgrade();
    bool Busy() const { return m_http.TransferBusy(); }
    // After the owner has set the stored properties: fires OnAfterRestart
    // when the program was started with RestartParams.
    void Loaded();
    void Loaded(const QStringList& arguments); // the program's command line, its path first

    // The information file's text, checked and acted on (also for tests).
    void ProcessInfoFile(const QByteArray& file);
    bool UpdateAvailable(const QString& text) const;

    // The release files of the accepted release, in order, and their addresses.
    const QList<TReleaseFile>& ReleaseFiles() const { return m_releaseFiles; }
    QStringList& Files() { return m_files; }
    int UpgradeMethod() const { return m_upgradeMethod; }
    // Starts (first) or continues the download phase.
    void DownloadNextFile(bool first);
    // The progress wizard: created and filled; switched to its finished state.
    void ShowWizard();
    void WizardFinished();
    TWebUpdaterWizardForm* WizardForm() const { return m_wizard.data(); }
    // "+" RestartParams and the method's digit: starts the upgrader program
    // with the verified files and closes the application. False (and an
    // error box; the program stays open) when the upgrader does not start.
    bool RunUpgrader(const QString& parameters);
    // The verified files of the running download phase.
    const update::ReleaseManifest& VerifiedFiles() const { return m_manifest; }
    // The folder that receives the downloads: the program's own.
    QString DownloadFolder() const;

    // State, for the owner and tests.
    bool InfoPhase() const { return m_infoPhase; }
    bool SilentCheck() const { return m_silentCheck; }
    bool AutoCheckFired() const { return m_autoCheckFired; }
    bool UpgradeAborted() const { return m_upgradeAborted; }
    bool AutoCheckTimerActive() const { return m_timer.isActive(); }
    THttpTransfer& Http() { return m_http; }

    // Seams: whether the computer is on line (the automatic check waits for
    // it), how an address is opened in the web browser, and the timer's period.
    std::function<bool()> OnlineCheck;
    std::function<bool(const QUrl&)> OpenBrowser;
    int AutoCheckIntervalMs = 10000;
    // Why this copy may not update itself; empty when it may.
    std::function<QString()> SelfUpdateRefusal;
    // Writes out and starts the upgrader program.
    std::function<update::UpgraderLaunchResult(const update::UpgraderLaunch&)> LaunchUpgrader;
    // The program's executable; empty: this process's own.
    QString ProgramPath;
    // Bytes per read of a release file: large enough that the progress
    // events cost little beside the transfer.
    int ReleaseBufferSize = 64 * 1024;
    // Progress of a release file at most every this many milliseconds (and
    // at each new percentage): the wizard moves smoothly, and the transfer
    // does not wait for the user interface after every block.
    int ReleaseProgressInterval = 25;

    static bool IsOnline();
    // The upgrader program's path: "Upgrader3.exe" in the temporary folder,
    // or in the program's folder when there is none.
    static QString UpgraderProgramPath();
    // Method 2: the address as the browser gets it ("https://" when it has no
    // scheme); only an https address is opened.
    static QString BrowserAddress(const QString& address);

private:
    void connectHttp();
    void rearmTimer();
    void timerTick();
    void infoFileDone(QIODevice* data);
    void infoFileFailed();
    void noInfoFile();
    void connectionLost();
    void hostUnreachable();
    void passwordRequest(const QString& realm, bool& tryAgain);
    void refuseInfoFile(const QString& why);
    void noUpdate();
    void beginUpgrade(const QString& text);
    // Download phase.
    QString programPath() const;
    bool startDownloads();
    void fileHeaders(qint64 contentLength, const QDateTime& lastModified, bool& canUpgrade);
    void fileProgress();
    void fileDone();
    void lostFile(int status);
    void fileNotSaved();
    void refuseDownload(const QString& why);
    QString checkReleaseStamp(const QString& text);
    bool currentFileOptional() const;
    void skipCurrentFile();
    void downloadsFinished();
    void closeApplication();
    const TReleaseFile* releaseFileOf(const QString& address) const;

    THttpTransfer m_http;
    QTimer m_timer;
    bool m_autoCheck = false;
    QString m_restartParams = QStringLiteral("/afterupgrade");
    bool m_infoPhase = false;
    bool m_silentCheck = false;
    bool m_autoCheckFired = false;
    bool m_upgradeAborted = false;
    int m_upgradeMethod = 0;
    QStringList m_files;
    QList<TReleaseFile> m_releaseFiles;
    // Download phase.
    bool m_downloadPhase = false;
    int m_fileIndex = 0;
    QString m_currentFile; // the address, then the local path
    QDateTime m_fileTime;
    QPointer<TWebUpdaterWizardForm> m_wizard;
    update::ReleaseManifest m_manifest;
    QElapsedTimer m_labelsShown; // the wizard's labels change at most ten times a second
};

// The refusals of an information file, shown in the error box.
extern const QString kInfoFileNotSigned;
extern const QString kInfoFileTooLarge;
extern const QString kReleaseFilesNotDescribed;
// A release refused during the download phase: the reason, then this.
extern const QString kReleaseNotInstalled;
// A signed file refused for its product, its expiry or its serial number.
extern const QString kInfoFileOtherProduct;
extern const QString kInfoFileExpired;
extern const QString kInfoFileReplayed;
// Method 2 with an address that is not an https web page.
extern const QString kNotHttpsAddress;

} // namespace orv
