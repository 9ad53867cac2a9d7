/*
 * A top-level window that shows the HTML manual in a QTextBrowser, with a toolbar for contents,
 * history, search and printing. showPage and showContents load a file and bring the window
 * forward. search writes a results page whose links carry the first search word as the URL query.
 * The anchorClicked handler stores that word and the sourceChanged handler finds it once the page
 * has loaded. search reuses the folder last given to showPage, or manualFolder() before any. While
 * a modal dialog is active, showPage makes the window application-modal, and hideEvent reverts
 * that.
 */
#include "app/ManualViewer.h"

#include "app/ManualSearch.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPrinter>
#include <QScreen>
#include <QFileInfo>
#include <QHideEvent>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace orv::app {

QString manualFolder() { return programShareFolder() + QStringLiteral("Manuale/"); }

TfrmManual::~TfrmManual() = default;

// Qt::Window makes it a separate top-level window that is still deleted together with its parent.
TfrmManual::TfrmManual(QWidget* parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("frmManual"));
    setWindowTitle(QStringLiteral("Manuale d'Uso - Orvanta"));
    resize(820, 640);
    m_browser->setObjectName(QStringLiteral("Browser"));
    // External links open outside the program; links to local files load in the viewer.
    m_browser->setOpenExternalLinks(true);

    auto* bar = new QToolBar(this);
    QAction* home = bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Indice"));
    QAction* back = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Indietro"));
    QAction* forward = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Avanti"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(home, &QAction::triggered, m_browser, &QTextBrowser::home);
    connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    // The availability signals fire only when the state changes, so both buttons start disabled to
    // match an empty history.
    back->setEnabled(false);
    forward->setEnabled(false);
    buildSearchAndPrint(bar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_browser, 1);
}

void TfrmManual::showContents(const QString& folder)
{
    const QString index = folder + QStringLiteral("index.html");
    if (QFileInfo::exists(index)) {
        // The search paths let the pages' relative images and links resolve inside the manual
        // folder.
        m_browser->setSearchPaths({folder});
        m_browser->setSource(QUrl::fromLocalFile(index));
    } else {
        m_browser->setHtml(QStringLiteral("<h2>Manuale non disponibile</h2><p>Il file del manuale "
                                          "<b>%1</b> non è stato trovato. Reinstallare il programma "
                                          "per ripristinarlo.</p>").arg(index.toHtmlEscaped()));
    }
    // The window is placed only when it is not visible yet, so a window the user has moved stays
    // where it is.
    if (!isVisible())
        placeOnScreen();
    show();
    raise();
    activateWindow();
}

void TfrmManual::buildSearchAndPrint(QToolBar* bar)
{
    bar->addSeparator();
    m_searchBox = new QLineEdit(bar);
    m_searchBox->setObjectName(QStringLiteral("txtCerca"));
    m_searchBox->setPlaceholderText(QStringLiteral("Cerca nel manuale"));
    m_searchBox->setClearButtonEnabled(true);
    m_searchBox->setMaximumWidth(240);
    bar->addWidget(m_searchBox);
    QAction* find = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Cerca"));
    find->setObjectName(QStringLiteral("actCerca"));
    bar->addSeparator();
    QAction* print = bar->addAction(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Stampa"));
    print->setObjectName(QStringLiteral("actStampa"));
    print->setShortcut(QKeySequence::Print);
    connect(m_searchBox, &QLineEdit::returnPressed, this, [this] { search(m_searchBox->text()); });
    connect(find, &QAction::triggered, this, [this] { search(m_searchBox->text()); });
    connect(print, &QAction::triggered, this, [this] { printPage(); });
    // A page opened from the search results shows the first word found.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        if (m_findAfterLoad.isEmpty())
            return;
        m_browser->find(m_findAfterLoad);
        m_findAfterLoad.clear();
    });
    // Only the results page builds links with a query, so ordinary manual links leave
    // m_findAfterLoad empty.
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.hasQuery())
            m_findAfterLoad = url.query(QUrl::FullyDecoded);
    });
}

void TfrmManual::showPage(const QString& folder, const QString& page)
{
    m_folder = folder;
    // "editor.html#tabelle" gives file "editor.html" and part "tabelle"; without '#' the part is
    // empty.
    const QString file = page.section(QLatin1Char('#'), 0, 0);
    const QString part = page.section(QLatin1Char('#'), 1);
    if (file.isEmpty() || !QFileInfo::exists(folder + file)) {
        showContents(folder);
        return;
    }
    QUrl url = QUrl::fromLocalFile(folder + file);
    if (!part.isEmpty())
        url.setFragment(part);
    m_browser->setSearchPaths({folder});
    m_browser->setSource(url);
    present();
}

void TfrmManual::search(const QString& text)
{
    // A search run before any showPage uses the installed manual folder.
    if (m_folder.isEmpty())
        m_folder = manualFolder();
    const QString words = text.simplified();
    if (words.isEmpty())
        return;
    const std::vector<ManualHit> hits = searchManual(m_folder, words);
    QString html = QStringLiteral("<h2>Ricerca: %1</h2>").arg(words.toHtmlEscaped());
    if (hits.empty())
        html += QStringLiteral("<p>Nessuna pagina del manuale contiene il testo cercato. "
                               "Provare con una parola sola o con una parola diversa.</p>");
    for (const ManualHit& hit : hits) {
        QUrl url = QUrl::fromLocalFile(m_folder + hit.page);
        // Only the first word goes into the query, so only that word is found when a result is
        // opened. The URL is percent-encoded, then HTML-escaped for the attribute.
        url.setQuery(words.section(QLatin1Char(' '), 0, 0));
        html += QStringLiteral("<p><a href=\"%1\"><b>%2</b></a><br>%3</p>")
                    .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), hit.title.toHtmlEscaped(),
                         hit.excerpt.toHtmlEscaped());
    }
    m_browser->setHtml(html);
}

void TfrmManual::printPage()
{
    // The printer is created once and kept, so choices made in the print dialog carry over to the
    // next print.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    PrintRequest request;
    request.printer = m_printer.get();
    if (!dialogs().print(request))
        return;
    m_browser->document()->print(m_printer.get());
}

// Whole on the screen of the window it is opened from, centred there, and
// no larger than that screen leaves free.
void TfrmManual::placeOnScreen()
{
    // The active window is preferred, so the manual opens on the screen where the user is working.
    QWidget* from = QApplication::activeWindow() ? QApplication::activeWindow() : parentWidget();
    QScreen* screen = from && from->screen() ? from->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // Room for the window manager's frame, which is not known before the first show.
    const QSize frame = isWindow() && frameGeometry().size() != size() ? frameGeometry().size() - size() : QSize(16, 40);
    const QSize wanted(820, 640);
    // For example, a free area of 800x600 with a 16x40 frame limits the window to 784x560. On
    // 1280x720, the wanted 820x640 fits as it is.
    resize(wanted.boundedTo(free.size() - frame));
    const QRect outer(QPoint(0, 0), size() + frame);
    // move() positions the frame, so it is the outer rectangle that gets centred. With free 0,0
    // 1280x720 and outer 836x680, the centres are (639,359) and (417,339), which gives
    // move(222,20).
    move(free.center() - outer.center());
}

// Shown over a modal window (F1 in a dialog), the manual must take input
// itself, so it becomes modal too until it is closed.
void TfrmManual::present()
{
    QWidget* modal = QApplication::activeModalWidget();
    const Qt::WindowModality wanted = modal && modal != this ? Qt::ApplicationModal : Qt::NonModal;
    if (windowModality() != wanted) {
        // A new modality takes effect when the window is shown, so it is hidden here and shown
        // again below.
        hide();
        setWindowModality(wanted);
    }
    if (!isVisible())
        placeOnScreen();
    show();
    raise();
    activateWindow();
}

// Closed, it is an ordinary window again, whoever opens it next.
void TfrmManual::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, for example when the window is minimised, so
    // modality is kept. A close by the program resets it.
    if (!event->spontaneous() && windowModality() != Qt::NonModal)
        setWindowModality(Qt::NonModal);
}

} // namespace orv::app
