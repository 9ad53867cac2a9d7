/*
 * Runs a save of the archive's table files into a backup file, or a restore from one, behind a
 * small modal dialog. ShowBackup and ShowRestore store the mode in the dialog's "Tag" property and
 * open the dialog through FormShow, which resets it. The OK button leads to OKBtnClick, which
 * marks the run on CancelBtn's "Tag", lets only the stop button through, and calls RunBackup or
 * RunRestore. Those check the typed path, ask for confirmation, then hand backup1 to the
 * maintenance engine. backup1's progress and next-disk callbacks pump messages and read
 * StopRequested, which "&Chiudi" or closing the window set during a run.
 */
#include "maintenance/ui/TDlgBackup.h"

#include "maintenance/ArchiveMaintenance.h"
#include "maintenance/ui/WorkInput.h"
#include "platform/Commands.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/PendingMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>

namespace orv::ui {

namespace {

// Shows the wait cursor for the lifetime of the object, and puts the cursor back on scope exit
// even when an exception leaves.
struct HourGlass {
    HourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QApplication::restoreOverrideCursor(); }
};

bool isDisketteTarget(const QString& typed)
{
    // Only the first character decides, in either case: "a:\KELMA.001" and "B:\x" both count as
    // diskette targets.
    return !typed.isEmpty() && (typed[0].toUpper() == u'A' || typed[0].toUpper() == u'B');
}

// Where the file button's dialog opens when the edit box names no folder
// that exists, and where the archive is proposed without a diskette drive.
QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // When no documents location is reported, or it is not an existing folder, the home folder is
    // used instead.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// The path shown in the edit box for a path of this machine: one under a
// diskette folder reads "a:\..." again, so that the diskette rules, which
// read the text as typed, still apply to it.
QString shownPath(const QString& path)
{
    QString shown = toDisplayPath(path);
    // The first character is lowered only when the display form differs from the machine path, so
    // that the diskette test sees the "a:" form.
    if (shown != path)
        shown[0] = shown[0].toLower();
    return shown;
}

// Why the backup cannot be written where the user asked, or empty. Said in
// Italian before the engine would fail with its own English text.
QString notAFileName(const QString& typed)
{
    if (typed.trimmed().isEmpty())
        return QStringLiteral("Indicare il file in cui salvare gli archivi.");
    // The check uses the machine form of the path, so a typed Windows-style folder is recognised
    // as a folder too.
    if (QFileInfo(fromWindowsPath(typed)).isDir())
        return QStringLiteral("Il percorso ") + typed
            + QStringLiteral(" è una cartella.\rAggiungere il nome del file, per esempio KELMA.001.");
    return QString();
}

// Asked after the diskette question: the diskette may have been put in meanwhile.
QString missingFolder(const QString& typed)
{
    const QFileInfo target(fromWindowsPath(typed));
    if (target.absoluteDir().exists())
        return QString();
    // The drive message is chosen only for text of the form "a:..." or "b:...". Any other missing
    // folder gets the generic message with its full native path.
    if (isDisketteTarget(typed) && typed.size() >= 2 && typed[1] == u':')
        return QStringLiteral("Il drive ") + typed[0].toUpper()
            + QStringLiteral(": non è disponibile.\rInserire il dischetto o scegliere un'altra cartella.");
    return QStringLiteral("La cartella ") + QDir::toNativeSeparators(target.absolutePath())
        + QStringLiteral(" non esiste.\rScegliere un'altra cartella.");
}

} // namespace

TDlgBackup::TDlgBackup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgBackup"));
    buildLayout();
    // Settings for every run. RunBackup and RunRestore change only the size limit and the
    // next-disk callback afterwards.
    backup1.setCompressionLevel(clMax);
    backup1.setBackupMode(bmAll);
    backup1.setRestoreMode(rmAll);
    backup1.setMaxSize(0);
    backup1.setSetArchiveFlag(false);
    backup1.setRestoreFullPath(false);
    backup1.setSaveFileID(false);
    // The progress callback is set once for the dialog's lifetime; it updates the bar and returns
    // the stop request to the engine.
    backup1.OnProgress = [this](TBackupFile& s, const QString& f, TPercentage p, bool& c) { backup1Progress(s, f, p, c); };
}

void TDlgBackup::buildLayout()
{
    setWindowTitle(QStringLiteral("Dialog"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(313, 126);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 297, 81);

    txtFileName = new QLineEdit(this);
    txtFileName->setObjectName(QStringLiteral("txtFileName"));
    txtFileName->setGeometry(18, 20, 251, 21);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setToolTip(QStringLiteral("Scegli il file"));
    SpeedButton1->setGeometry(271, 19, 23, 22);

    prog = new QProgressBar(this);
    prog->setObjectName(QStringLiteral("prog"));
    prog->setRange(0, 100);
    prog->setTextVisible(false);
    prog->setGeometry(18, 56, 276, 21);

    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(149, 96, 75, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("&Chiudi"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(230, 96, 75, 25);
    CancelBtn->setAutoDefault(false);

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { runGuarded([this] { SpeedButton1Click(); }); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { runGuarded([this] { OKBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

// The run marker lives in the "Tag" property of the close button: 1 while a backup or restore is
// running, else 0 or unset.
bool TDlgBackup::running() const { return CancelBtn->property("Tag").toInt() == 1; }

void TDlgBackup::setRunning(bool on) { CancelBtn->setProperty("Tag", on ? 1 : 0); }

// ---- Showing -----------------------------------------------------------------------

void TDlgBackup::ShowBackup(const QString& archiveName)
{
    m_archiveName = archiveName;
    // mode() reads this property back, so it must be set before FormShow picks the title and
    // button text.
    setProperty("Tag", int(SaveMode));
    showModally();
}

void TDlgBackup::ShowRestore(const QString& archiveName, const QString& targetFolder)
{
    m_archiveName = archiveName;
    m_targetFolder = targetFolder;
    setProperty("Tag", int(RestoreMode));
    showModally();
}

void TDlgBackup::showModally()
{
    FormShow();
    // The dialog is centred on the primary screen, and stays where it is when no screen is
    // reported.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    dialogs().exec(this);
}

void TDlgBackup::FormShow()
{
    prog->hide();
    prog->setValue(0);
    CancelBtn->setText(QStringLiteral("&Chiudi"));
    txtFileName->setText(proposedPath(m_archiveName));
    if (mode() == SaveMode) {
        setWindowTitle(QStringLiteral("Salvataggio archivi"));
        OKBtn->setText(QStringLiteral("&Salvataggio"));
    } else {
        setWindowTitle(QStringLiteral("Ripristino archivi"));
        OKBtn->setText(QStringLiteral("&Ripristino"));
    }
}

QString TDlgBackup::proposedPath(const QString& archiveName)
{
    // The diskette only where there is a diskette drive: elsewhere it would
    // ask for a diskette and then fail.
    if (QFileInfo(disketteFolder(0)).isDir())
        return QStringLiteral("a:\\") + archiveName;
    return QDir::toNativeSeparators(QDir(documentsFolder()).filePath(archiveName));
}

void TDlgBackup::SpeedButton1Click()
{
    // A backup goes to a new file as often as not: a save dialog takes a
    // name that does not exist yet; a restore needs one that does.
    const bool save = mode() == SaveMode;
    FileRequest request;
    request.kind = save ? FileRequest::Save : FileRequest::Open;
    request.caption = save ? QStringLiteral("Salva gli archivi nel file") : QStringLiteral("File da ripristinare");
    request.filter = QStringLiteral("File di Backup|*.*");
    request.fileMustExist = !save;
    request.overwritePrompt = false; // the backup asks itself
    const QFileInfo current(fromWindowsPath(txtFileName->text().trimmed()));
    // Text naming an existing folder, or empty text, counts as no file name: the dialog then opens
    // in the documents folder with no name filled in.
    const bool named = !txtFileName->text().trimmed().isEmpty() && !current.isDir();
    // For "C:\Dati\KELMA.001" with C:\Dati present, the dialog opens in C:\Dati with KELMA.001
    // proposed. If C:\Dati is missing, it opens in the documents folder, keeping the name.
    request.initialDir = named && current.absoluteDir().exists() ? current.absolutePath() : documentsFolder();
    request.fileName = named ? current.fileName() : QString();
    if (const std::optional<QString> chosen = dialogs().file(request))
        txtFileName->setText(shownPath(*chosen));
}

// ---- Running -----------------------------------------------------------------------

void TDlgBackup::OKBtnClick()
{
    setRunning(true);
    OKBtn->setEnabled(false);
    StopRequested = false;
    // Cleared so that a disk prompt left over from an earlier run does not count as a repeat in
    // DiskNeeded.
    m_lastDiskAsked = 0;
    prog->setValue(0);
    prog->show();
    auto idle = [this] {
        prog->hide();
        setRunning(false);
        OKBtn->setEnabled(true);
    };
    // Only "&Chiudi" (a stop request) gets through the pumps of the run.
    const InputDuringWork allow(stopButtonOnly(this, CancelBtn));
    try {
        if (mode() == RestoreMode)
            RunRestore();
        else
            RunBackup();
    } catch (...) {
        // Bar, marker and OK button are restored before the exception goes on to runGuarded;
        // otherwise the dialog would stay marked as running and could not be closed.
        idle();
        throw;
    }
    idle();
}

void TDlgBackup::RunBackup()
{
    const QString path = txtFileName->text();
    if (const QString why = notAFileName(path); !why.isEmpty()) {
        showMessage(why, MessageIcon::Warning);
        return;
    }
    // The file is overwritten only after an explicit Yes; No is the default answer.
    if (QFileInfo::exists(fromWindowsPath(path))
        && messageBox(QStringLiteral("ATTENZIONE"),
                      QStringLiteral("Attenzione il file selezionato già eseiste.\rSovrascrivere il file?"),
                      MessageIcon::Question, mbYes | mbNo, mbNo) != mbYes)
        return;
    m_archiveName = path;
    // The size limit and disk callback are reset on each run, so a diskette run does not leave its
    // limit on a later run to a plain file.
    backup1.setMaxSize(0);
    backup1.OnNeedDisk = nullptr;
    const bool diskette = isDisketteTarget(path);
    if (diskette) {
        backup1.setMaxSize(kDisketteSize);
        backup1.OnNeedDisk = [this](TBackupFile& s, quint16 id, bool& c) { DiskNeeded(s, id, c); };
        if (messageBox(QStringLiteral("Salvataggio archivi"),
                       QStringLiteral("Attenzione assicurarsi che il dischetto(i) sia formattato.\r"
                                      "Inserire un dischetto nel drive A.\rContinuare?"),
                       MessageIcon::Question, mbYes | mbNo, mbNo) != mbYes)
            return;
    }
    // The folder is checked only after the diskette question, so a diskette inserted while the
    // question was open is found.
    if (const QString why = missingFolder(path); !why.isEmpty()) {
        showMessage(why, MessageIcon::Warning);
        return;
    }
    bool ok = false;
    {
        // The wait cursor covers only the engine call and is gone before any message box below.
        HourGlass wait;
        ok = maintenance::backupReplacing(backup1, FileList, m_archiveName);
    }
    if (ok)
        showMessage(QStringLiteral("Salvataggio completato con successo"));
    else if (StopRequested && backup1.lastError() == 0)
        // A diskette set is written in place: what was on the diskettes is gone.
        showMessage(diskette ? QStringLiteral("Salvataggio interrotto. Il salvataggio sui dischetti è incompleto e "
                                              "non può essere ripristinato:\rripetere il salvataggio.")
                             : QStringLiteral("Salvataggio interrotto. Il file di salvataggio precedente non è stato "
                                              "toccato."));
    else
        showMessage(QStringLiteral("Errore durante il Salvataggio."));
}

void TDlgBackup::RunRestore()
{
    const QString path = txtFileName->text();
    if (!QFileInfo::exists(fromWindowsPath(path))) {
        showMessage(QStringLiteral("Il file di ripristino ") + path + QStringLiteral("\r")
                    + QStringLiteral("non esiste. Selezionare un file valido."));
        return;
    }
    if (messageBox(QStringLiteral("Ripristino archivio di Backup"),
                   QStringLiteral("Attenzione tutti i dati dell'archivio\rcorrente saranno sostituiti con i dati di "
                                  "backup.\rContinuare con l'operazione di ripristino?"),
                   MessageIcon::Question, mbYes | mbNo, mbNo) != mbYes)
        return;
    m_archiveName = path;
    backup1.setMaxSize(0);
    // A restore always accepts disk prompts, since the file read may belong to a diskette set.
    backup1.OnNeedDisk = [this](TBackupFile& s, quint16 id, bool& c) { DiskNeeded(s, id, c); };
    maintenance::RestoreOutcome outcome;
    QString escaped;
    {
        HourGlass wait;
        try {
            // Exceptions are kept as text, so that the message can be shown after the wait cursor
            // is gone and the outcome checks below still run.
            outcome = maintenance::restoreStaged(backup1, m_archiveName, m_targetFolder, {/*tablesOnly=*/true});
        } catch (const std::exception& e) {
            escaped = errorText(e);
        }
    }
    if (outcome.ok) {
        QString text = QStringLiteral("Ripristino completato con successo");
        if (!outcome.skipped.isEmpty())
            text += QStringLiteral("\r\rNon ripristinati perché non sono tabelle dell'archivio:\r")
                + outcome.skipped.join(QStringLiteral(", "));
        showMessage(text);
        return;
    }
    // The interrupted message is shown only when the stop left no exception, no failure text and
    // no engine error behind.
    if (StopRequested && escaped.isEmpty() && outcome.failure.isEmpty() && backup1.lastError() == 0) {
        showMessage(QStringLiteral("Ripristino interrotto. I dati dell'archivio non sono stati modificati."));
        return;
    }
    if (!escaped.isEmpty())
        showMessage(escaped, MessageIcon::Critical);
    else if (!outcome.failure.isEmpty())
        showMessage(outcome.failure, MessageIcon::Critical);
    // This generic line also follows the specific message when there is one, so a failure shows
    // two boxes.
    showMessage(QStringLiteral("Errore nel Ripristino."));
}

void TDlgBackup::DiskNeeded(TBackupFile&, quint16 diskId, bool& cont)
{
    // Asked again for the same disk, the user may give up instead of
    // looking for a diskette that is not there.
    const bool again = diskId == m_lastDiskAsked;
    // A first prompt offers only OK. Asked for disk 2 twice in a row, the second prompt adds
    // Cancel, and Cancel there stops the run.
    m_lastDiskAsked = diskId;
    const int answer = messageBox(applicationTitle(), QStringLiteral("Inserire il disco n. ") + QString::number(diskId),
                                  MessageIcon::None, again ? (mbOK | mbCancel) : mbOK, mbOK);
    cont = !StopRequested && (!again || answer == mbOK);
}

void TDlgBackup::backup1Progress(TBackupFile&, const QString&, TPercentage percent, bool& cont)
{
    // The percentage is clamped to 100 for the bar. Pumping messages is what lets a click on
    // "&Chiudi" reach StopRequested during the run.
    prog->setValue(qMin<int>(percent, 100));
    processMessages();
    cont = !StopRequested;
}

// ---- Closing -----------------------------------------------------------------------

void TDlgBackup::CancelBtnClick()
{
    // During a run the button only asks the engine to stop, at its next progress or disk callback;
    // the dialog stays open.
    if (running()) {
        StopRequested = true;
        return;
    }
    QDialog::reject();
}

// Esc goes through the same path, so it cannot close the dialog mid-run either.
void TDlgBackup::reject() { CancelBtnClick(); }

void TDlgBackup::closeEvent(QCloseEvent* event)
{
    if (running()) {
        StopRequested = true;
        // Closing the window during a run is refused and turned into a stop request.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace orv::ui
