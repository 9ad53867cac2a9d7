// The manual: its pages hang together, it names every command of the real
// windows, F1 opens the page of the window in use, and the viewer searches
// and prints.
#include "app/ContextHelp.h"
#include "app/ManualSearch.h"
#include "app/ManualViewer.h"
#include "editor/TfrmInsertTab.h"
#include "editor/TfrmTx.h"
#include "support/ScriptedDialogs.h"
#include "support/TestSupport.h"
#include "ui/main/EntityDataDialog.h"
#include "ui/main/MainWindow.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace orv::app {
namespace {

// Ends with a slash so that callers join a page name by plain concatenation, as in sourceManual()
// + page.
QString sourceManual() { return test::sourceDir() + QStringLiteral("/manual/"); }
QString builtManual() { return QStringLiteral(ORVANTA_MANUAL_DIR); }

// Gives bare file names, not paths, of the .html files directly inside the folder; subfolders are
// not searched.
QStringList pages(const QString& folder) { return QDir(folder).entryList({QStringLiteral("*.html")}, QDir::Files); }

// Collects every double-quoted value of the named attribute, in page order; single-quoted or
// unquoted values are not matched. For example, name "href" on <a href="b.html#x"> gives
// "b.html#x".
QStringList attributes(const QString& html, const char* name)
{
    QStringList values;
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(QLatin1String(name)));
    for (auto it = re.globalMatch(html); it.hasNext();)
        values << it.next().captured(1);
    return values;
}

QString readPage(const QString& path) { return QString::fromUtf8(test::readFile(path)); }

// Only these three schemes count as outside the manual; any other link is checked as a file in the
// manual folder.
bool isExternal(const QString& link)
{
    return link.startsWith(QLatin1String("http:")) || link.startsWith(QLatin1String("https:")) ||
           link.startsWith(QLatin1String("mailto:"));
}

// "page.html#part" resolves when the page is there and, with a part, holds
// an anchor of that name.
QString unresolved(const QString& folder, const QString& from, const QString& link)
{
    // section(…, 1) keeps everything after the first '#', so "editor.html#tabelle" gives file
    // "editor.html" and part "tabelle".
    const QString file = link.section(QLatin1Char('#'), 0, 0);
    const QString part = link.section(QLatin1Char('#'), 1);
    // A bare "#part" link has an empty file part and points into the page that holds it.
    const QString target = file.isEmpty() ? from : file;
    if (!QFileInfo::exists(folder + target))
        return from + QStringLiteral(" -> ") + link + QStringLiteral(" (no page)");
    if (!part.isEmpty()) {
        const QString html = readPage(folder + target);
        // An anchor counts whether the target page declares it with name= or with id=.
        if (!attributes(html, "name").contains(part) && !attributes(html, "id").contains(part))
            return from + QStringLiteral(" -> ") + link + QStringLiteral(" (no anchor)");
    }
    // An empty string means the link resolves; callers drop the empties before reporting.
    return {};
}

// Walks the links breadth-first from index.html over the source manual, then requires every page
// found in the folder to have been reached.
TEST(ManualPages, EveryPageIsReachableFromTheIndex)
{
    QSet<QString> reached{QStringLiteral("index.html")};
    QStringList queue{QStringLiteral("index.html")};
    while (!queue.isEmpty()) {
        const QString page = queue.takeFirst();
        for (const QString& link : attributes(readPage(sourceManual() + page), "href")) {
            const QString file = link.section(QLatin1Char('#'), 0, 0);
            // External links and links with only an anchor add no page, and pages already reached
            // are not queued again, so links that loop between pages still let the walk end.
            if (isExternal(link) || file.isEmpty() || reached.contains(file))
                continue;
            reached.insert(file);
            queue << file;
        }
    }
    for (const QString& page : pages(sourceManual()))
        EXPECT_TRUE(reached.contains(page)) << page.toStdString() << " is not reachable from the index";
}

TEST(ManualPages, EveryLinkAndPictureResolvesInTheInstalledManual)
{
    const QString folder = builtManual();
    // With a partial copy every missing page would show up as a fault, so the test stops here with
    // one clear message instead.
    ASSERT_EQ(pages(folder).size(), pages(sourceManual()).size()) << "the manual was not copied beside the program";
    QStringList faults;
    for (const QString& page : pages(folder)) {
        const QString html = readPage(folder + page);
        for (const QString& link : attributes(html, "href"))
            if (!isExternal(link))
                faults << unresolved(folder, page, link);
        // Pictures are resolved against the manual folder alone, so each src must be a path
        // relative to it.
        for (const QString& picture : attributes(html, "src"))
            if (!QFileInfo::exists(folder + picture))
                faults << page + QStringLiteral(" -> ") + picture + QStringLiteral(" (no picture)");
    }
    // F1's pages too: a page renamed in the manual must be renamed there.
    for (const auto& [window, page] : helpPages())
        faults << unresolved(folder, window, page);
    // unresolved() returns an empty string for each link that resolved, so only the real faults
    // remain.
    faults.removeAll(QString());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// Turns every page into plain text through QTextDocument, so tags and entities never match a
// command name. simplified() turns each run of whitespace into one space, so a name that wraps
// across source lines still matches.
QString manualText()
{
    QString text;
    for (const QString& page : pages(sourceManual())) {
        QTextDocument doc;
        doc.setHtml(readPage(sourceManual() + page));
        text += doc.toPlainText() + QLatin1Char('\n');
    }
    return text.simplified();
}

// Drops every '&' mnemonic marker and collapses whitespace, so "&Nuova  pratica" becomes "Nuova
// pratica", as it reads on screen.
QString screenName(QString text) { return text.remove(QLatin1Char('&')).simplified(); }

// Skips separators and hidden actions, and descends into submenus recursively.
void collectMenu(const QMenu* menu, QStringList& names)
{
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        names << screenName(a->text());
        if (a->menu())
            collectMenu(a->menu(), names);
    }
}

// What the user reads on each command: a menu entry's text, a button's
// caption or, for an icon-only button, the name shown when the mouse rests
// on it.
QStringList commandNames(const QWidget* window)
{
    QStringList names;
    if (const auto* main = qobject_cast<const QMainWindow*>(window); main && main->menuWidget())
        if (const auto* bar = qobject_cast<const QMenuBar*>(main->menuWidget()))
            for (const QAction* a : bar->actions()) {
                // Top-level menu titles are listed even when hidden; only the walk into a menu
                // depends on its visibility.
                names << screenName(a->text());
                if (a->menu() && a->isVisible())
                    collectMenu(a->menu(), names);
            }
    // findChildren searches the whole widget tree, so buttons inside toolbars and panels are
    // included. Names starting with "qt_" belong to Qt's own internal widgets, which are skipped
    // here.
    for (const QToolButton* b : window->findChildren<QToolButton*>()) {
        // Buttons of hidden commands are not on screen.
        if ((b->defaultAction() && !b->defaultAction()->isVisible()) || b->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QString caption = screenName(b->text());
        // An icon-only button has an empty caption, so its tooltip supplies the name.
        names << (caption.isEmpty() ? screenName(b->toolTip()) : caption);
        if (b->menu())
            collectMenu(b->menu(), names);
    }
    // A button with neither a caption nor a tooltip leaves an empty entry, which would match any
    // text.
    names.removeAll(QString());
    return names;
}

TEST(ManualPages, NameEveryCommandOfTheMainWindowAndTheEditor)
{
    const QString text = manualText();
    ui::TfrmMain main(nullptr, nullptr, nullptr);
    TfrmTx editor;
    for (const QWidget* window : std::initializer_list<const QWidget*>{&main, &editor}) {
        const QStringList names = commandNames(window);
        // If the list came out empty, the loop below would pass without checking anything; more
        // than 20 names shows the menus and buttons were really found.
        EXPECT_GT(names.size(), 20) << window->objectName().toStdString();
        // A name passes if it appears anywhere in the combined text, ignoring case; it need not be
        // on the window's own page.
        for (const QString& name : names)
            EXPECT_TRUE(text.contains(name, Qt::CaseInsensitive))
                << window->objectName().toStdString() << ": \"" << name.toStdString() << "\" is named on no page";
    }
}

TEST(ContextHelp, F1InADialogOpensThePageOfThatDialog)
{
    TfrmManual viewer;
    // The returned object stays alive for the whole test through the unique_ptr. Its callback
    // loads the requested page from the source manual, so the expected anchor shows up as the URL
    // fragment.
    std::unique_ptr<QObject> help(installContextHelp([&](const QString& page) { viewer.showPage(sourceManual(), page); }));
    ui::TdlgConf conf;
    TfrmTx editor;
    TfrmInsertTab insertTable(nullptr, &editor);
    const struct {
        QWidget* where; // the widget that has the keyboard
        const char* page;
        const char* part;
    } cases[] = {
        {conf.findChild<QLineEdit*>(), "avvio.html", "dati-ente"},
        {&insertTable, "editor.html", "tabelle"},
    };
    for (const auto& c : cases) {
        // findChild returns nullptr when the dialog has no QLineEdit, and the key click must not
        // be sent to null.
        ASSERT_NE(c.where, nullptr);
        viewer.browser()->clear();
        QTest::keyClick(c.where, Qt::Key_F1);
        const QUrl shown = viewer.browser()->source();
        // Only the file name is compared, so the test does not depend on the folder the page was
        // loaded from.
        EXPECT_EQ(QFileInfo(shown.toLocalFile()).fileName(), QLatin1String(c.page)) << c.page;
        EXPECT_EQ(shown.fragment(), QLatin1String(c.part)) << c.page;
    }
}

// While an application-modal dialog is open, a manual opened over it is made application-modal
// too, so it still takes input. Once closed, and with no dialog left open, the next page opens
// non-modal.
TEST(ContextHelp, OverAModalDialogTheManualTakesInputUntilClosed)
{
    TfrmManual viewer;
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    viewer.showPage(sourceManual(), QStringLiteral("avvio.html#dati-ente"));
    EXPECT_EQ(viewer.windowModality(), Qt::ApplicationModal);
    viewer.close();
    dialog.hide();
    EXPECT_EQ(viewer.windowModality(), Qt::NonModal);
    viewer.showPage(sourceManual(), QStringLiteral("index.html"));
    EXPECT_EQ(viewer.windowModality(), Qt::NonModal);
}

// Page a.html has "pratica" twice in its text, once inside <b>. Page b.html has it once in its
// text and once as a class attribute, which must not count.
class ManualSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::writeFile(dir.filePath(QStringLiteral("a.html")),
                        "<html><head><title>Pratiche</title></head><body><p>Nuova <b>pratica</b>: "
                        "la pratica raccoglie i documenti.</p></body></html>");
        test::writeFile(dir.filePath(QStringLiteral("b.html")),
                        "<html><head><title>Editor</title></head><body><p class=\"pratica\">Stampa del "
                        "documento di una Pratica.</p></body></html>");
        // Trailing slash to match the way sourceManual() hands folders to searchManual and
        // showPage.
        folder = dir.path() + QLatin1Char('/');
    }
    QTemporaryDir dir;
    QString folder;
};

TEST_F(ManualSearchTest, FindsPagesHoldingEveryWordMostOccurrencesFirst)
{
    // Case and the spaces around the query do not matter. a.html comes first because it holds 2
    // occurrences against 1 in b.html.
    const auto hits = searchManual(folder, QStringLiteral("  PRATICA  "));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].page, QStringLiteral("a.html"));
    EXPECT_EQ(hits[0].title, QStringLiteral("Pratiche"));
    EXPECT_EQ(hits[1].count, 1) << "markup is not text";
    EXPECT_TRUE(hits[1].excerpt.contains(QStringLiteral("Pratica")));

    // Each word must be present: only b.html holds both "pratica" and "stampa".
    const auto both = searchManual(folder, QStringLiteral("pratica stampa"));
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].page, QStringLiteral("b.html"));
    EXPECT_TRUE(searchManual(folder, QStringLiteral("zanzara")).empty());
    // A query of only spaces yields no hits rather than matching every page.
    EXPECT_TRUE(searchManual(folder, QStringLiteral("   ")).empty());
}

TEST_F(ManualSearchTest, ViewerListsTheResultsAndSaysWhenThereAreNone)
{
    TfrmManual viewer;
    viewer.showPage(folder, QStringLiteral("a.html"));
    viewer.search(QStringLiteral("stampa"));
    // The results page replaces the shown page and links only to b.html, the one page holding
    // "stampa".
    EXPECT_TRUE(viewer.browser()->toHtml().contains(QStringLiteral("b.html")));
    EXPECT_FALSE(viewer.browser()->toHtml().contains(QStringLiteral("a.html")));

    // A click on a result opens its page at the word looked for.
    viewer.resize(600, 400);
    viewer.show();
    QTextCursor link = viewer.browser()->document()->find(QStringLiteral("Editor"));
    ASSERT_FALSE(link.isNull());
    // cursorRect gives the narrow rectangle at the cursor position, which is the end of the found
    // "Editor". Moving 8 px left puts the click inside the link text.
    const QPoint at = viewer.browser()->cursorRect(link).center() - QPoint(8, 0);
    QTest::mouseClick(viewer.browser()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(QFileInfo(viewer.browser()->source().toLocalFile()).fileName(), QStringLiteral("b.html"));
    // The selection keeps the page's own casing, "Stampa", although the search was for "stampa".
    EXPECT_EQ(viewer.browser()->textCursor().selectedText(), QStringLiteral("Stampa"));

    viewer.search(QStringLiteral("zanzara"));
    EXPECT_TRUE(viewer.browser()->toPlainText().contains(QStringLiteral("Nessuna pagina")));
}

TEST_F(ManualSearchTest, PrintsThePageOnlyWhenThePrintDialogIsConfirmed)
{
    // The scripted answers are used in order: first the print dialog is cancelled, then confirmed.
    // expectAllUsed checks both were taken.
    test::ScriptedDialogs dialogs;
    TfrmManual viewer;
    viewer.showPage(folder, QStringLiteral("a.html"));
    const QString pdf = dir.filePath(QStringLiteral("pagina.pdf"));
    dialogs.answerPrint(false);
    viewer.printPage();
    // The printer exists after the first call even though it was cancelled, so its output can be
    // sent to a PDF file before the confirmed call.
    ASSERT_NE(viewer.printer(), nullptr);
    viewer.printer()->setOutputFormat(QPrinter::PdfFormat);
    viewer.printer()->setOutputFileName(pdf);
    // A cancelled dialog must leave no file behind.
    EXPECT_FALSE(QFileInfo::exists(pdf));
    dialogs.answerPrint(true);
    viewer.printPage();
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    dialogs.expectAllUsed();
}

} // namespace
} // namespace orv::app
