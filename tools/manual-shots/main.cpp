// orvanta-manual-shots OUTPUT_DIR LIBRARY_DIR MANUAL_DIR
// Draws the pictures of the manual from the real windows: the program is
// started offscreen on a data folder built from the bundled library, with a
// sample authority, and each window is saved as PNG the moment it would be
// shown modally. A changed window therefore changes its picture.
#include "DataFolderBuilder.h"
#include "LibrarySource.h"

#include "app/ManualViewer.h"
#include "app/Shell.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/ui/Application.h"
#include "ui/main/MainWindow.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

#include <functional>

namespace {

using orv::ui::TfrmMain;

// One picture: the window to save (its objectName), the command of the main
// window that shows it and, when the window is shown from inside another
// modal window, what to do in that outer window.
struct Shot {
    const char* file;
    const char* window;
    std::function<void(TfrmMain*)> open;
    std::function<void(QWidget*)> inside = {};
};

void trigger(QWidget* window, const char* action)
{
    if (auto* a = window->findChild<QAction*>(QLatin1String(action)))
        a->trigger();
}

// The pictures of the manual. To add a window, add one line here naming its
// PNG, its objectName and the command that opens it, then refer to the PNG
// from its page.
const Shot kShots[] = {
    {"dati-ente.png", "dlgConf", [](TfrmMain* m) { m->btnDatiEnteClick(); }},
    {"pratica.png", "dlgUserProc", [](TfrmMain* m) { m->btnPraticaNewClick(); }},
    {"editor.png", "frmTx", [](TfrmMain* m) { m->btndocEditClick(); }},
    {"inserisci-tabella.png", "frmInsertTab", [](TfrmMain* m) { m->btndocEditClick(); },
     [](QWidget* editor) { trigger(editor, "Inserisci1"); }},
    {"imposta-pagina.png", "frmPageSetup", [](TfrmMain* m) { m->btndocEditClick(); },
     [](QWidget* editor) { trigger(editor, "ImpostaPagina1"); }},
    {"anteprima.png", "frmPreview", [](TfrmMain* m) { m->btndocEditClick(); },
     [](QWidget* editor) { trigger(editor, "AnteprimaStampa1"); }},
    {"aggiornamento-web.png", "dlgWWWUpdate", [](TfrmMain* m) { m->AggiornamentoviaWeb1Click(); }},
    {"storico.png", "dlgHistory", [](TfrmMain* m) { m->Storicodelleversionisoftware1Click(); }},
    {"informazioni.png", "AboutBox", [](TfrmMain* m) { m->btnAboutClick(); }},
    {"riparazione.png", "DlgUtils", [](TfrmMain* m) { m->btnRiparaClick(); }},
    {"salvataggio.png", "DlgBackup", [](TfrmMain* m) { m->btnSalvataggioClick(); }},
    {"ripristino.png", "DlgBackup", [](TfrmMain* m) { m->btnRipristinoClick(); }},
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The window as the user sees it: offscreen windows have no frame, so a
// plain caption bar with the window's title is drawn above the contents.
QImage picture(QWidget* window)
{
    const QPixmap contents = window->grab();
    const int bar = 24;
    QImage image(contents.width(), contents.height() + bar, QImage::Format_RGB32);
    image.fill(QColor(0x0a, 0x24, 0x6a));
    QPainter p(&image);
    QFont f(QStringLiteral("Tahoma"), 9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(8, 0, image.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
    p.drawPixmap(0, bar, contents);
    return image;
}

bool save(QWidget* window, const QString& path)
{
    settle();
    if (picture(window).save(path, "PNG"))
        return true;
    QTextStream(stderr) << "orvanta-manual-shots: cannot write " << path << "\n";
    return false;
}

// Answers every modal window: saves the one the current picture wants, steps
// through the outer ones, and cancels them all so that nothing changes.
class Camera final : public orv::Dialogs {
public:
    explicit Camera(QString folder) : m_folder(std::move(folder)) {}

    void aim(const Shot* shot) { m_shot = shot; m_taken = false; }
    bool taken() const { return m_taken; }
    // The next case-file dialog gets this description and is confirmed.
    void confirmCaseFile(const QString& description) { m_caseFile = description; }

    int message(const orv::MessageRequest& r) override
    {
        QTextStream(stderr) << "orvanta-manual-shots: message: " << r.text << "\n";
        return 0;
    }
    std::optional<QString> input(const orv::InputRequest&) override { return std::nullopt; }
    std::optional<QString> file(orv::FileRequest&) override { return std::nullopt; }
    bool print(orv::PrintRequest&) override { return false; }
    bool printerSetup(QPrinter*) override { return false; }

    int exec(QObject* object) override
    {
        auto* window = qobject_cast<QWidget*>(object);
        if (!window)
            return QDialog::Rejected;
        if (!m_caseFile.isEmpty() && window->objectName() == QLatin1String("dlgUserProc"))
            return confirm(window);
        if (!m_shot)
            return QDialog::Rejected;
        window->show();
        settle();
        if (window->objectName() == QLatin1String(m_shot->window))
            m_taken = save(window, m_folder + QLatin1String(m_shot->file));
        else if (m_shot->inside)
            m_shot->inside(window);
        window->hide();
        return QDialog::Rejected;
    }

private:
    int confirm(QWidget* dialog)
    {
        if (auto* note = dialog->findChild<QLineEdit*>(QStringLiteral("NOTE")))
            note->setText(m_caseFile);
        m_caseFile.clear();
        if (auto* d = qobject_cast<QDialog*>(dialog))
            d->accept();
        return QDialog::Accepted;
    }

    QString m_folder;
    const Shot* m_shot = nullptr;
    bool m_taken = false;
    QString m_caseFile;
};

void writeSampleAuthority(const QString& folder)
{
    QFile ini(folder + QStringLiteral("KELMA.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        throw orv::Error(QStringLiteral("cannot write ") + ini.fileName());
    // The history and the reminder are not due, so nothing else pops up.
    ini.write("[DATIENTE]\r\nCOMUNE=VALLEVERDE\r\nVIA=Piazza del Municipio\r\nNUMERO=1\r\n"
              "CITTA=Valleverde\r\nPROVINCIA=Pavia\r\nTELEFONO=0382 000000\r\nFAX=0382 000001\r\n"
              "MAIL=protocollo@comune.valleverde.example\r\nSERVIZIO=UFFICIO ECONOMATO\r\n"
              "HISTORY3.00=0\r\nSPOT_DATE=10/03/2025\r\n");
}

int run(const QString& output, const QString& libraryDir, const QString& manualDir)
{
    QTemporaryDir program;
    if (!program.isValid())
        throw orv::Error(QStringLiteral("no temporary folder"));
    const QString folder = program.path() + QLatin1Char('/');
    orv::library::buildDataFolder(orv::library::readLibrary(libraryDir), folder + QStringLiteral("DATI"));
    writeSampleAuthority(folder);
    orv::Clock::pinToday(QDate(2025, 3, 12));

    Camera camera(output);
    orv::setDialogs(&camera);
    orv::app::Shell shell;
    shell.start(folder, 0);
    TfrmMain* main = shell.mainWindow();
    main->show();
    settle();

    int failed = 0;
    failed += !save(main, output + QStringLiteral("finestra-principale.png"));
    // A case file to show on the second page and in its dialog.
    camera.confirmCaseFile(QStringLiteral("Fornitura di arredi per la biblioteca comunale"));
    main->btnPraticaNewClick();
    main->Archiviopratiche1Click();
    main->btnUserDocFirstClick();
    failed += !save(main, output + QStringLiteral("archivio-pratiche.png"));
    main->Documenti1Click();
    for (const Shot& shot : kShots) {
        camera.aim(&shot);
        shot.open(main);
        if (!camera.taken()) {
            QTextStream(stderr) << "orvanta-manual-shots: " << shot.window << " was not shown\n";
            ++failed;
        }
    }
    camera.aim(nullptr);
    // The manual's own window, with the results of a search.
    orv::app::TfrmManual* manual = shell.manual();
    manual->resize(760, 520);
    manual->showPage(manualDir, QStringLiteral("index.html"));
    manual->searchBox()->setText(QStringLiteral("nuova pratica"));
    manual->search(manual->searchBox()->text());
    failed += !save(manual, output + QStringLiteral("manuale.png"));
    manual->hide();
    orv::setDialogs(nullptr);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    orv::Application app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: orvanta-manual-shots OUTPUT_DIR LIBRARY_DIR MANUAL_DIR\n";
        return 2;
    }
    QDir().mkpath(args[1]);
    try {
        return run(QDir(args[1]).absolutePath() + QLatin1Char('/'), args[2], QDir(args[3]).absolutePath() + QLatin1Char('/'));
    } catch (const std::exception& e) {
        QTextStream(stderr) << "orvanta-manual-shots: " << e.what() << "\n";
        return 1;
    }
}
