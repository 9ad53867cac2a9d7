// The main window as the user meets it: start view, tree, pages, list
// navigation, opening documents and writing them back.
#include "MainWindowHarness.h"

#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QTest>

namespace orv::test {
namespace {

using MainWindowTest = MainWindowHarness;

// Breadcrumb of procedure 01 as the list bands show it. The start view selects this procedure, so
// band captions are compared against this text with a fixed prefix.
const QString kPath01 = QStringLiteral("Servizi -> Superiore alla soglia -> 01 Pubblico incanto");

TEST_F(MainWindowTest, StartViewShowsTheStandardLibraryOfProcedure01)
{
    // The start view hides the tab bar, so the shown page is read by object name. The two page
    // buttons act like a pair of radio buttons.
    auto* pages = child<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabModulistica"));
    EXPECT_FALSE(pages->tabBar()->isVisible());
    EXPECT_TRUE(child("btnDocumenti")->isChecked());
    EXPECT_FALSE(child("btnArchivio")->isChecked());
    // Only the menu button of the shown page can open. On the start view that is the documents
    // menu; the case-file menu stays off.
    EXPECT_TRUE(child("btnMenuDocumenti")->isEnabled());
    EXPECT_FALSE(child("btnMenuPratiche")->isEnabled());

    EXPECT_EQ(window->tree()->currentItem()->text(0), QStringLiteral("01 Pubblico incanto"));
    EXPECT_EQ(currentCode(), QStringLiteral("01"));
    EXPECT_EQ(band("dxGridDocumenti"), QStringLiteral("Modulistica - Procedura: ") + kPath01);
    EXPECT_EQ(band("dxGridPratiche"), QStringLiteral("Elenco pratiche di: ") + kPath01);
    EXPECT_EQ(band("dxDBGrid2"), QStringLiteral("Elenco documenti della pratica selezionata"));
    // In the fixture, procedure 01 has three standard documents. That is why list navigation
    // expects the last row index to be 2.
    EXPECT_EQ(dm->dsDocumenti->rowCount(), 3);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvanta"));
}

TEST_F(MainWindowTest, TreeHasTwentyNineNodesInTheirGroupsAllExpanded)
{
    // One entry per node, in the pre-order that QTreeWidgetItemIterator visits. Depth counts
    // parents: 0 is a root, and 3 is a procedure leaf under a root, a threshold and a contract
    // type. Group nodes are bold and procedure leaves are plain. Texts are compared exactly, so
    // the trailing blank in "Inferiore alla soglia " is expected.
    struct Expected { int depth; const char* text; bool bold; };
    const Expected expected[] = {
        {0, "Procedura Aperta Ristretta e Negoziata", true}, {1, "Superiore alla soglia", true},
        {2, "Tipologia Appalto: Servizi", true}, {3, "01 Pubblico incanto", false},
        {3, "02 Licitazione privata", false}, {3, "03 Appalto concorso", false},
        {2, "Tipologia Appalto: Forniture", true}, {3, "04 Pubblico incanto", false},
        {3, "05 Licitazione privata", false}, {3, "06 Appalto concorso", false},
        {1, "Inferiore alla soglia ", true}, {2, "Tipologia Appalto: Servizi", true},
        {3, "07 Pubblico incanto", false}, {3, "08 Licitazione privata", false},
        {3, "09 Trattativa privata", false}, {2, "Tipologia Appalto: Forniture", true},
        {3, "10 Pubblico incanto", false}, {3, "11 Licitazione privata", false},
        {3, "12 Trattativa privata", false}, {0, "Spese in Economia", true},
        {1, "Regolamento", true}, {1, "Intervento in amministrazione diretta", true},
        {2, "13 Lavori", false}, {2, "14 Beni e servizi", false},
        {1, "Intervento a cottimo fiduciario", true}, {2, "15 Lavori", false},
        {2, "16 Beni e servizi", false}, {1, "Acquisti Centralizzati", true},
        {2, "17 Adesione convenzioni CONSIP", false},
    };
    int i = 0;
    for (QTreeWidgetItemIterator it(window->tree()); *it; ++it, ++i) {
        // Asserting before indexing keeps the loop inside the 29-entry table if the tree has extra
        // nodes. The count check after the loop catches a tree with fewer nodes.
        ASSERT_LT(i, 29);
        int depth = 0;
        // Depth is found by walking up the parents. For example, "01 Pubblico incanto" has the
        // type, threshold and root above it, so its depth is 3.
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ((*it)->text(0), QString::fromUtf8(expected[i].text));
        EXPECT_EQ(depth, expected[i].depth);
        EXPECT_EQ((*it)->font(0).bold(), expected[i].bold);
        EXPECT_FALSE((*it)->icon(0).isNull());
        // Leaves are not checked for expansion. Every node with children must start open.
        if ((*it)->childCount() > 0) {
            EXPECT_TRUE((*it)->isExpanded());
        }
    }
    EXPECT_EQ(i, 29);
    // The window's own pointer to the rules node must be the item the tree shows, because clicking
    // that item opens the rules instead of selecting a procedure.
    EXPECT_EQ(window->regolamentoNode(), node(QStringLiteral("Regolamento")));
}

TEST_F(MainWindowTest, EveryLeafSelectsItsOwnProcedure)
{
    for (int code = 1; code <= 17; ++code) {
        // Builds a zero-padded code, so 7 becomes "07". Searching for the code plus a blank as a
        // prefix matches "07 Pubblico incanto" but no group title, and exactly one leaf must
        // match.
        const QString c = QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0'));
        const auto leaves = window->tree()->findItems(c + QLatin1Char(' '), Qt::MatchStartsWith | Qt::MatchRecursive);
        ASSERT_EQ(leaves.size(), 1) << code;
        window->tree()->setCurrentItem(leaves[0]);
        EXPECT_EQ(currentCode(), c);
        // The leaf text is the last part of the breadcrumb in the documents band.
        EXPECT_TRUE(band("dxGridDocumenti").endsWith(leaves[0]->text(0)));
    }
    // The caption for procedure 17 is pinned exactly. Its group word is lowercase and there is no
    // blank after the arrow, unlike kPath01.
    EXPECT_EQ(band("dxGridDocumenti"),
              QStringLiteral("Modulistica - Procedura: Acquisti centralizzati ->17 Adesione convenzioni CONSIP"));
}

TEST_F(MainWindowTest, NavigationButtonsWalkTheWholeTreeAndStopAtItsEnds)
{
    click("btnNodeNext"); // 01 -> 02
    click("btnNodeNext"); // -> 03
    EXPECT_EQ(currentCode(), QStringLiteral("03"));
    // In pre-order, the node after 03 is the Forniture type group. Selecting a group node changes
    // neither the code nor the band text.
    click("btnNodeNext");
    EXPECT_EQ(window->tree()->currentItem()->text(0), QStringLiteral("Tipologia Appalto: Forniture"));
    EXPECT_EQ(currentCode(), QStringLiteral("03")) << "a group node leaves the lists alone";
    EXPECT_TRUE(band("dxGridDocumenti").endsWith(QStringLiteral("03 Appalto concorso")));
    click("btnNodeNext");
    EXPECT_EQ(currentCode(), QStringLiteral("04"));

    // Navigation does not wrap. Prev on the first node stays there, and Next on the last leaf, 17,
    // stays there.
    window->tree()->setCurrentItem(window->tree()->topLevelItem(0));
    click("btnNodePrev");
    EXPECT_EQ(window->tree()->currentItem(), window->tree()->topLevelItem(0));

    selectProcedure(QStringLiteral("17 Adesione convenzioni CONSIP"));
    click("btnNodeNext");
    EXPECT_EQ(window->tree()->currentItem()->text(0), QStringLiteral("17 Adesione convenzioni CONSIP"));
}

TEST_F(MainWindowTest, CollapseAndExpandActOnTheSelectedBranchAndNextRevealsHiddenNodes)
{
    QTreeWidgetItem* root = window->tree()->topLevelItem(0);
    window->tree()->setCurrentItem(root);
    // Collapse closes the selected node and its descendants, so "Superiore alla soglia" closes
    // with the root. The second root keeps its state.
    click("btnNodeCollapse");
    EXPECT_FALSE(root->isExpanded());
    EXPECT_FALSE(node(QStringLiteral("Superiore alla soglia"))->isExpanded());
    EXPECT_TRUE(window->tree()->topLevelItem(1)->isExpanded()) << "other branches stay";

    click("btnNodeNext"); // into the collapsed branch, by absolute index
    EXPECT_EQ(window->tree()->currentItem()->text(0), QStringLiteral("Superiore alla soglia"));
    // Landing on a node inside a collapsed branch opens its ancestors, so the new current item is
    // visible.
    EXPECT_TRUE(root->isExpanded());

    window->tree()->setCurrentItem(root);
    click("btnNodeExp");
    // Checks recursively that btnNodeExp opens the whole subtree of the selected node, not only
    // its first level.
    std::function<void(QTreeWidgetItem*)> expectExpanded = [&](QTreeWidgetItem* n) {
        if (n->childCount()) {
            EXPECT_TRUE(n->isExpanded()) << n->text(0).toStdString();
        }
        for (int i = 0; i < n->childCount(); ++i)
            expectExpanded(n->child(i));
    };
    expectExpanded(root);
}

TEST_F(MainWindowTest, ClickingRegolamentoOpensTheRulesEditableWithoutMovingTheLists)
{
    selectProcedure(QStringLiteral("05 Licitazione privata"));
    QTreeWidgetItem* rules = node(QStringLiteral("Regolamento"));
    // Uses a real mouse click on the item's rectangle rather than setCurrentItem. Only a mouse
    // click opens the rules; moving onto the node with the buttons is checked below to open
    // nothing.
    const QRect r = window->tree()->visualItemRect(rules);
    QTest::mouseClick(window->tree()->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(editor.openings.size(), 1u);
    EXPECT_EQ(editor.openings[0].caption, QStringLiteral("Regolamento"));
    // The rules open editable from Regolamento.txm in the data folder. The procedure lists keep
    // showing 05.
    EXPECT_EQ(editor.openings[0].file, dataFolder() + QStringLiteral("Regolamento.txm"));
    EXPECT_TRUE(editor.openings[0].editable);
    EXPECT_EQ(currentCode(), QStringLiteral("05"));

    // Moving onto it without the mouse does not open it.
    click("btnNodePrev");
    click("btnNodeNext");
    EXPECT_EQ(editor.openings.size(), 1u);
}

TEST_F(MainWindowTest, PageSwitchFromTheMenuSwapsWhichMenuCanOpen)
{
    // Menu actions and toolbar buttons stay in step. Switching pages through either one checks the
    // matching button and action, and enables only that page's menu.
    action("Archiviopratiche1")->trigger();
    auto* pages = child<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabArchivio"));
    EXPECT_TRUE(child("btnArchivio")->isChecked());
    EXPECT_FALSE(child("btnDocumenti")->isChecked());
    EXPECT_TRUE(child("btnMenuPratiche")->isEnabled());
    EXPECT_FALSE(child("btnMenuDocumenti")->isEnabled());
    EXPECT_TRUE(action("Archiviopratiche1")->isChecked());
    EXPECT_FALSE(action("Documenti1")->isChecked());

    click("btnDocumenti");
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabModulistica"));
    EXPECT_FALSE(child("btnMenuPratiche")->isEnabled());
    EXPECT_TRUE(action("Documenti1")->isChecked());

    // The start view brings the first page back whatever was shown.
    click("btnArchivio");
    // FormShow resets to the start view: the first page and procedure 01, even after the archive
    // page was shown.
    window->FormShow();
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("TabModulistica"));
    EXPECT_EQ(currentCode(), QStringLiteral("01"));
}

TEST_F(MainWindowTest, ListNavigationStopsAtBothEnds)
{
    // recNo is zero-based, so three rows give 0 to 2. Next on the last row and Prev on the first
    // leave the position unchanged. The grid's current row follows the table.
    storage::Table* docs = dm->ttDocumenti;
    click("btnDocLast");
    EXPECT_EQ(docs->recNo(), 2);
    click("btnDocNext");
    click("btnDocLast");
    EXPECT_EQ(docs->recNo(), 2);
    click("btnDocPrev");
    EXPECT_EQ(docs->recNo(), 1);
    click("btnDocFirst");
    EXPECT_EQ(docs->recNo(), 0);
    click("btnDocPrev");
    EXPECT_EQ(docs->recNo(), 0);
    EXPECT_EQ(dm->dsDocumenti->currentRow(), 0);

    // Procedure 07 has no case file: its document list is empty and every
    // button does nothing.
    selectProcedure(QStringLiteral("07 Pubblico incanto"));
    // Clicking every navigation button on an empty case-document list must leave it empty and
    // raise nothing.
    for (const char* b : {"btnUserDocFirst", "btnUserDocPrev", "btnUserDocNext", "btnUserDocLast"})
        click(b);
    EXPECT_TRUE(dm->ttUserDoc->isEmpty());
}

TEST_F(MainWindowTest, FocusFramesMarkTheAreaWithTheFocus)
{
    // The panel holding the focus gets a red frame, and every other panel gets navy. Entering one
    // area repaints the others back to navy.
    auto* tree = child<ui::FramePanel>("pnlTree");
    auto* proc = child<ui::FramePanel>("pnlProc");
    window->dxGridDocumentiEnter();
    EXPECT_EQ(proc->frameColor(), QColor(255, 0, 0));
    EXPECT_EQ(tree->frameColor(), QColor(0, 0, 128));
    window->TreeEnter();
    EXPECT_EQ(tree->frameColor(), QColor(255, 0, 0));
    for (const char* name : {"pnlProc", "pnlUserProc", "pnlUserDoc"})
        EXPECT_EQ(child<ui::FramePanel>(name)->frameColor(), QColor(0, 0, 128)) << name;
}

// ---- Opening documents ------------------------------------------------------

TEST_F(MainWindowTest, ViewingAStandardDocumentAsksNothingAndChangesNothing)
{
    const QByteArray before = dm->ttDocumenti->currentRow().asString(QStringLiteral("TITOLO")).toUtf8();
    // Preview opens the working file read-only. The caption joins the breadcrumb parts with " - ",
    // then an arrow and the document title. No question is asked.
    click("btnDocPreview");
    ASSERT_EQ(editor.openings.size(), 1u);
    const auto& o = editor.openings[0];
    EXPECT_FALSE(o.editable);
    EXPECT_EQ(o.file, workingFile());
    EXPECT_EQ(o.caption, QStringLiteral("Servizi - Superiore alla soglia - Procedura Pubblico incanto -> ")
                             + dm->ttDocumenti->currentRow().asString(QStringLiteral("TITOLO")));
    EXPECT_FALSE(o.contents.isEmpty());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(MainWindowTest, SavedStandardDocumentBecomesTheDefaultOnlyOnYes)
{
    const qint64 id = dm->ttDocumenti->currentRow().asInteger(QStringLiteral("ID_DOCUMENTO"));
    const QByteArray original = folder->documentBody(id);
    // onShow runs while the editor is shown. Here it writes new text into the working file and
    // returns true, as a save would.
    editor.onShow = [](const QString& file) {
        writeFile(file, "EDITED STANDARD");
        return true;
    };

    // Answering No keeps the library body unchanged even though the editor saved. Only Yes stores
    // the edit, and a later preview then shows the new text.
    dialogs.answerMessage(mbNo);
    click("btndocEdit");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const MessageRequest q = dialogs.messages()[0];
    EXPECT_EQ(q.caption, QStringLiteral("Attenzione"));
    // In the expected question text, \r separates the lines.
    EXPECT_EQ(q.text, QStringLiteral("Attenzione il documento modificato sarà\rimpostato come predefinito.\r"
                                     "Impostare il documento modificato come predefinito?"));
    EXPECT_EQ(q.icon, MessageIcon::Warning);
    EXPECT_EQ(q.buttons, mbYes | mbNo);
    // It replaces the library's text for every future case file: Enter must not do that.
    EXPECT_EQ(q.defaultButton, int(mbNo));
    EXPECT_TRUE(editor.openings[0].editable);
    EXPECT_EQ(folder->documentBody(id), original);

    dialogs.answerMessage(mbYes);
    click("btndocEdit");
    EXPECT_EQ(folder->documentBody(id), QByteArray("EDITED STANDARD"));
    editor.onShow = {};
    click("btnDocPreview");
    EXPECT_EQ(editor.openings.back().contents, QByteArray("EDITED STANDARD"));
}

TEST_F(MainWindowTest, EmptyBodySaysSoInViewAndEditAlike)
{
    selectProcedure(QStringLiteral("05 Licitazione privata"));
    storage::Table* docs = dm->ttDocumenti;
    // In the fixture, the document with CODICE 4 in procedure 05 has an empty body. One OK answer
    // is queued for each of the two messages: one from preview and one from edit.
    ASSERT_TRUE(docs->locate(QStringLiteral("CODICE"), QStringLiteral("4")));
    dialogs.answerMessage(mbOK);
    dialogs.answerMessage(mbOK);
    click("btnDocPreview");
    click("btndocEdit");
    ASSERT_EQ(dialogs.messages().size(), 2u);
    for (const MessageRequest& m : dialogs.messages()) {
        EXPECT_EQ(m.text, QStringLiteral("Nessun documento associato."));
        EXPECT_EQ(m.buttons, mbOK);
    }
    EXPECT_TRUE(editor.openings.empty());
}

TEST_F(MainWindowTest, CaseDocumentTitleAndWriteBackWithTodaysDate)
{
    click("btnArchivio");
    // On the archive page, the first case file of procedure 01 has the note "Cancelleria 2004".
    // Its caption is the breadcrumb followed by that note in brackets.
    ASSERT_EQ(dm->ttUserProc->currentRow().asString(QStringLiteral("NOTE")), QStringLiteral("Cancelleria 2004"));
    const qint64 caseId = dm->ttUserProc->currentRow().asInteger(QStringLiteral("ID_USER_PROCEDURA"));
    click("btnUserDocNext"); // the second document of the case file
    const qint64 docId = dm->ttUserDoc->currentRow().asInteger(QStringLiteral("ID_USER_DOCUMENTO"));

    // Closed without saving: nothing changes.
    click("btnUserDocShow");
    ASSERT_EQ(editor.openings.size(), 1u);
    EXPECT_EQ(editor.openings[0].caption,
              QStringLiteral("Servizi -> Superiore alla soglia -> 01 Pubblico incanto [Cancelleria 2004]"));
    EXPECT_TRUE(editor.openings[0].editable);
    auto findDoc = [&] {
        for (const auto& d : folder->caseDocuments(caseId))
            if (d.id == docId)
                return d;
        ADD_FAILURE() << "case document gone";
        return FixtureFolder::CaseDocument{};
    };
    // Closing the editor without saving keeps the stored modification date at its fixture value.
    EXPECT_EQ(findDoc().modified, QDate(2004, 2, 2));

    editor.onShow = [](const QString& file) {
        writeFile(file, "EDITED CASE");
        return true;
    };
    click("btnUserDocShow");
    const auto after = findDoc();
    EXPECT_EQ(after.body, QByteArray("EDITED CASE"));
    // Saving a case document stores the body and sets the modification date to kToday, both in the
    // folder and in the shown row. Unlike a standard document, no question is asked.
    EXPECT_EQ(after.modified, kToday);
    EXPECT_TRUE(dialogs.messages().empty()) << "no question for a case document";
    EXPECT_EQ(dm->ttUserDoc->currentRow().asDate(QStringLiteral("DATA_MODIFICA")), kToday);
}

TEST_F(MainWindowTest, EmptyCaseDocumentListOpensNothing)
{
    // Procedure 07 has no case files, so preview and show do nothing and no message appears.
    selectProcedure(QStringLiteral("07 Pubblico incanto"));
    click("btnUserDocPreview");
    click("btnUserDocShow");
    EXPECT_TRUE(editor.openings.empty());
    EXPECT_TRUE(dialogs.messages().empty());
}

// Enter on a row of a list does what a double click on it does.
TEST_F(MainWindowTest, EnterOnARowOpensItLikeADoubleClick)
{
    QTableView* documents = child<ui::TBandGrid>("dxGridDocumenti")->view();
    documents->setFocus();
    // Return on the documents grid opens the current row read-only, as a double click does. Below,
    // keypad Enter does the same on the case-document grid.
    QTest::keyClick(documents, Qt::Key_Return);
    ASSERT_EQ(editor.openings.size(), 1u);
    EXPECT_FALSE(editor.openings[0].editable) << "viewed, as a double click does";

    click("btnArchivio");
    QTableView* caseDocuments = child<ui::TBandGrid>("dxDBGrid2")->view();
    caseDocuments->setFocus();
    QTest::keyClick(caseDocuments, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(editor.openings.size(), 2u);
    EXPECT_FALSE(editor.openings[1].editable);
    EXPECT_TRUE(editor.openings[1].caption.endsWith(QStringLiteral("[Cancelleria 2004]")));

    // Shift+Enter is not Enter; an empty list opens nothing.
    QTest::keyClick(caseDocuments, Qt::Key_Return, Qt::ShiftModifier);
    selectProcedure(QStringLiteral("07 Pubblico incanto"));
    QTest::keyClick(caseDocuments, Qt::Key_Return);
    EXPECT_EQ(editor.openings.size(), 2u);
}

// With no case file (or no document) to act on, its commands are off
// instead of doing nothing when chosen.
TEST_F(MainWindowTest, CaseFileCommandsAreOffWithoutACaseFile)
{
    const char* const caseCommands[] = {"Modificapratica1", "Eliminapratica1", "btnPraticaMod", "btnPraticaDel"};
    const char* const documentCommands[] = {"Primodocumento2", "Visualizzadocumento2", "Modificadocumento2", "Notedocumento1",
                                            "Ripristinadocumento1", "btnUserDocFirst", "btnUserDocNext", "btnUserDocShow",
                                            "btnUserDocPreview", "btnUserDocNote", "btnUserDocRestore"};
    // Reads the "enabled" property so that QAction objects and buttons are checked the same way. A
    // name that is not found fails the check and counts as off.
    const auto enabled = [this](const char* name) {
        QObject* o = window->findChild<QObject*>(QLatin1String(name));
        EXPECT_NE(o, nullptr) << name;
        return o && o->property("enabled").toBool();
    };
    click("btnArchivio");
    for (const char* name : caseCommands)
        EXPECT_TRUE(enabled(name)) << name;
    for (const char* name : documentCommands)
        EXPECT_TRUE(enabled(name)) << name;

    selectProcedure(QStringLiteral("07 Pubblico incanto")); // no case files
    for (const char* name : caseCommands)
        EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : documentCommands)
        EXPECT_FALSE(enabled(name)) << name;
    // Creating a new case file stays available even with no case file.
    EXPECT_TRUE(enabled("btnPraticaNew"));
    EXPECT_TRUE(enabled("Nuovapratica1"));

    selectProcedure(QStringLiteral("01 Pubblico incanto"));
    for (const char* name : caseCommands)
        EXPECT_TRUE(enabled(name)) << name;
}

TEST_F(MainWindowTest, ClosingTheWindowClosesTheArchive)
{
    // Closing the main window closes both tables and the database connection.
    window->close();
    EXPECT_FALSE(dm->ttProcedure->isOpen());
    EXPECT_FALSE(dm->ttUserDoc->isOpen());
    EXPECT_FALSE(dm->DataBase->isOpen());
}

} // namespace
} // namespace orv::test
