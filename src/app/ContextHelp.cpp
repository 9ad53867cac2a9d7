/*
 * Opens the manual page for the widget that has the focus when F1 is pressed. One application-wide
 * event filter catches the key press. It then walks from the receiving widget up through its
 * parents. For each widget it compares the object name and the class name without namespace
 * against the table, in table order. The first match gives the page, or index.html when none
 * matches, and the page is passed to the callback given at installation.
 */
#include "app/ContextHelp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace orv::app {

const std::vector<std::pair<QString, QString>>& helpPages()
{
    // For a single widget, the first matching entry wins. helpPageFor asks the focused widget
    // before its parents, so a tab inside frmMain gets its own page rather than the window's.
    static const std::vector<std::pair<QString, QString>> pages = {
        // Main window: the part with the focus first, then the window.
        {QStringLiteral("TabModulistica"), QStringLiteral("piano.html")},
        {QStringLiteral("TabArchivio"), QStringLiteral("pratiche.html")},
        {QStringLiteral("pnlTree"), QStringLiteral("finestra.html#albero")},
        {QStringLiteral("frmMain"), QStringLiteral("finestra.html")},
        {QStringLiteral("dlgConf"), QStringLiteral("avvio.html#dati-ente")},
        {QStringLiteral("dlgSpotBox"), QStringLiteral("avvio.html#promemoria")},
        {QStringLiteral("dlgUserProc"), QStringLiteral("pratiche.html#nuova")},
        {QStringLiteral("frmTx"), QStringLiteral("editor.html")},
        {QStringLiteral("frmInsertTab"), QStringLiteral("editor.html#tabelle")},
        {QStringLiteral("frmPageSetup"), QStringLiteral("editor.html#pagina")},
        {QStringLiteral("frmPreview"), QStringLiteral("editor.html#anteprima")},
        {QStringLiteral("dlgTableFormat"), QStringLiteral("editor.html#tabelle")},
        {QStringLiteral("dlgParagraph"), QStringLiteral("editor.html#paragrafo")},
        {QStringLiteral("dlgWWWUpdate"), QStringLiteral("aggiornamento.html")},
        {QStringLiteral("dlgHistory"), QStringLiteral("assistenza.html#storico")},
        {QStringLiteral("AboutBox"), QStringLiteral("assistenza.html#informazioni")},
        {QStringLiteral("frmManual"), QStringLiteral("assistenza.html#manuale")},
        // Maintenance windows, named by class so that any object name works.
        {QStringLiteral("DlgDPDbOnProgress"), QStringLiteral("utilita.html")},
        {QStringLiteral("TDlgUtils"), QStringLiteral("utilita.html")},
        {QStringLiteral("TDlgBackup"), QStringLiteral("utilita.html")},
    };
    return pages;
}

namespace {

QString bareClassName(const QWidget* widget)
{
    const QString name = QString::fromLatin1(widget->metaObject()->className());
    // Qt class names include their namespace, so "orv::app::TfrmManual" becomes "TfrmManual".
    // Without a colon, lastIndexOf gives -1 and mid(0) keeps the whole name.
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

QString pageOf(const QWidget* widget)
{
    const QString className = bareClassName(widget);
    for (const auto& [key, page] : helpPages())
        if (key == widget->objectName() || key == className)
            return page;
    return {};
}

class ContextHelpFilter final : public QObject {
public:
    ContextHelpFilter(std::function<void(const QString&)> open, QObject* parent)
        : QObject(parent), m_open(std::move(open))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees every event of every object in the application, so anything other than
        // an F1 key press passes through untouched.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // F1 delivered to an object that is not a widget is left to Qt.
        if (!widget)
            return false;
        m_open(helpPageFor(widget));
        return true; // handled once, not again by the parents
    }

private:
    std::function<void(const QString&)> m_open;
};

} // namespace

QString helpPageFor(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QString page = pageOf(w);
        if (!page.isEmpty())
            return page;
    }
    return QStringLiteral("index.html");
}

QObject* installContextHelp(std::function<void(const QString& page)> open)
{
    // qApp must already exist: it becomes the filter's parent, and deleting it removes the filter.
    auto* filter = new ContextHelpFilter(std::move(open), qApp);
    qApp->installEventFilter(filter);
    return filter;
}

} // namespace orv::app
