/*
 * Builds the web update dialog around a TWebUpdater. The constructor gives the updater its fixed
 * settings and routes its progress, abort and no-update callbacks to the dialog's handlers. The
 * start button runs OKBtnClick. OKBtnClick shows the notice, stops on a server refusal, and
 * otherwise sets the info-file location, certificate, release key, account and running version
 * before calling CheckUpdate. The other button only rejects the dialog.
 */
#include "ui/main/WWWUpdateDialog.h"

#include "platform/ui/TitleFit.h"

#include "platform/Commands.h"
#include "platform/Dialogs.h"
#include "platform/Version.h"
#include "ui/main/Icons.h"
#include "update/SelfUpdate.h"
#include "update/UpdateServer.h"
#include "update/WebUpdater.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace orv::ui {

const QString kModemNotice = QStringLiteral(
    "Si avverte che se si dispone di una connessione diretta ad Internet\rtramite Modem, tale "
    "connessione non sarà automaticamente chiusa  al\rtermine della procedura di aggiornamento. "
    "Quindi la connessione dovrà\ressere chiusa manualmente");
const QString kUpdateAccount = QStringLiteral("kelma03");
const QString kUpdatePassword = QStringLiteral("RENEWS481qpk");

TdlgWWWUpdate::TdlgWWWUpdate(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgWWWUpdate"));
    setWindowTitle(QStringLiteral("Aggiornamento via Internet"));
    setFixedSize(313, 121);
    keepTitleWhole(this);

    Label1 = new QLabel(QStringLiteral(
        "Il programma effettuerà una verifica sulla disponibilità di una versione più recente del  "
        "programma  e nel caso affermativo avvierà la procedura di aggiornamento."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    Label1->setStyleSheet(QStringLiteral("color: navy;"));
    Label1->setGeometry(6, 2, 301, 52);

    QFont buttonFont(QStringLiteral("Times New Roman"), 9);
    buttonFont.setBold(true);
    avviaagg = new QPushButton(toolbarIcon(15), QStringLiteral("Avvia Aggiornamento"), this);
    avviaagg->setObjectName(QStringLiteral("avviaagg"));
    avviaagg->setFont(buttonFont);
    avviaagg->setGeometry(86, 55, 141, 25);
    esciagg = new QPushButton(toolbarIcon(33), QStringLiteral("Non Aggiornare"), this);
    esciagg->setObjectName(QStringLiteral("esciagg"));
    esciagg->setFont(buttonFont);
    esciagg->setGeometry(86, 81, 141, 25);
    for (QPushButton* b : {avviaagg, esciagg})
        b->setAutoDefault(false);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    // The bar spans the full width along the bottom edge under the buttons. It starts at 0 and
    // keeps its last value between openings.
    ProgressBar1->setGeometry(0, 108, 313, 13);

    aup1 = new TWebUpdater(this);
    aup1->setObjectName(QStringLiteral("aup1"));
    aup1->SetRestartParams(QStringLiteral(" "));
    aup1->VersionControl = byNumber;
    aup1->ShowMessages = kAllUpdateMessages;
    aup1->Wizard.SetLanguage(wlItalian);
    aup1->VersionDateAutoSet = false;
    aup1->VersionDate = QStringLiteral("03/26/2002");
    THttpProxy proxy = aup1->Proxy();
    proxy.ProxyBypass = QStringLiteral("127.0.0.1;");
    aup1->SetProxy(proxy);
    aup1->InfoFile.UpgradeMethod = umUseExternalSetup;
    aup1->InfoFile.UpgradeMsg = QStringLiteral("Versione 3.12 del 23/03/2002");
    aup1->InfoFile.Files = QStringList{kUpdateServer + QStringLiteral("/update/KELMA03/Setup312.exe")};
    aup1->VersionNumber = QStringLiteral("3.12");
    // Of all the progress values the updater reports, only the percentage is used.
    aup1->OnProgress = [this](TWebUpdater&, const QString&, int, int, int, int, quint8 percentsDone, quint8, float) {
        aup1Progress(percentsDone);
    };
    aup1->OnAborted = [this](TWebUpdater&) { aup1Aborted(); };
    aup1->OnNoUpdateAvailable = [this](TWebUpdater&) { aup1NoUpdateAvailable(); };
    aup1->Loaded();

    connect(avviaagg, &QPushButton::clicked, this, command(this, &TdlgWWWUpdate::OKBtnClick));
    connect(esciagg, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgWWWUpdate::OKBtnClick()
{
    showMessage(kModemNotice);
    // The notice is shown even when the server then refuses. A non-empty refusal text stops the
    // check before any updater setting changes.
    if (const QString refusal = UpdateServerRefusal(); !refusal.isEmpty()) {
        showMessage(refusal, MessageIcon::Critical);
        return;
    }
    aup1->InfoFileURL = UpdateInfoFileURL();
    aup1->SetCertificateFile(UpdateCertificateFile());
    aup1->ReleasePublicKey = update::trustedReleasePublicKey();
    aup1->SetHTTPUsername(kUpdateAccount);
    aup1->SetHTTPPassword(kUpdatePassword);
    aup1->VersionControl = byNumber;
    // This replaces the version number set in the constructor, so the check always compares
    // against the version of the running program.
    aup1->VersionNumber = programVersion();
    aup1->CheckUpdate();
}

// percentsDone can carry up to 255, so it is capped at the bar's maximum of 100.
void TdlgWWWUpdate::aup1Progress(quint8 percentsDone) { ProgressBar1->setValue(qMin<int>(percentsDone, 100)); }

void TdlgWWWUpdate::aup1Aborted()
{
    // An abort titles the dialog and empties the bar. A check with no update available changes
    // only the title and leaves the bar where it was.
    setWindowTitle(QStringLiteral("Aggiornamento annullato"));
    ProgressBar1->setValue(0);
}

void TdlgWWWUpdate::aup1NoUpdateAvailable() { setWindowTitle(QStringLiteral("Aggiornamento non disponibile")); }

} // namespace orv::ui
