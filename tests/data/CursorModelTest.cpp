// The item models the main window's lists are bound to.

#include "DataTestSupport.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSize>

namespace orv::test {
namespace {

// Checks the item models behind the main window's lists against the tables they show: column
// headers, header size hints and per-column bold fonts, the key role, the two-way link between
// each list's selection and its table cursor, the error box shown when a selection move fails, and
// model consistency while the archive changes, closes and reopens. SetUp attaches a
// QAbstractItemModelTester in Fatal mode to each of the four models, so any inconsistent signal or
// data aborts the test at once. TearDown drops the testers before the base fixture is torn down.
class CursorModelTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // The four models are cast to their common base so a single initializer list can hold them
        // all.
        for (QAbstractItemModel* m : {static_cast<QAbstractItemModel*>(dm->dsDocumenti),
                                      static_cast<QAbstractItemModel*>(dm->dsUserProc),
                                      static_cast<QAbstractItemModel*>(dm->dsUserDoc),
                                      static_cast<QAbstractItemModel*>(dm->dsProcedure)})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                m, QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    void TearDown() override
    {
        // The testers are destroyed before the base teardown runs, so none is left watching the
        // models while the data module is taken down.
        testers.clear();
        DataModuleTest::TearDown();
    }
    static QStringList headers(const QAbstractItemModel* m)
    {
        QStringList h;
        for (int c = 0; c < m->columnCount(); ++c)
            h << m->headerData(c, Qt::Horizontal).toString();
        return h;
    }
    // Reads each column's header size hint and keeps only its width; a column with no size hint
    // gives a default QSize, whose width is -1.
    static QList<int> widths(const QAbstractItemModel* m)
    {
        QList<int> w;
        for (int c = 0; c < m->columnCount(); ++c)
            w << m->headerData(c, Qt::Horizontal, Qt::SizeHintRole).toSize().width();
        return w;
    }
    // Reads the font role of row 0 only; on an empty model the index is invalid, the variant is
    // empty and the default QFont it converts to is not bold.
    static QList<bool> bold(const QAbstractItemModel* m)
    {
        QList<bool> b;
        for (int c = 0; c < m->columnCount(); ++c)
            b << m->index(0, c).data(Qt::FontRole).value<QFont>().bold();
        return b;
    }
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(CursorModelTest, ColumnsOfTheThreeLists)
{
    selectProcedure(QStringLiteral("05"));
    EXPECT_EQ(headers(dm->dsDocumenti), (QStringList{"#", "Titolo del documento"}));
    EXPECT_EQ(widths(dm->dsDocumenti), (QList<int>{40, 500}));
    EXPECT_EQ(bold(dm->dsDocumenti), (QList<bool>{true, false}));

    EXPECT_EQ(headers(dm->dsUserProc), (QStringList{"Data creazione", "Descrizione della pratica"}));
    EXPECT_EQ(widths(dm->dsUserProc), (QList<int>{80, 352}));
    EXPECT_EQ(bold(dm->dsUserProc), (QList<bool>{false, true}));

    EXPECT_EQ(headers(dm->dsUserDoc), (QStringList{"#", "Data modifica", "Documento", "Note"}));
    EXPECT_EQ(widths(dm->dsUserDoc), (QList<int>{20, 73, 270, 261}));
    EXPECT_EQ(bold(dm->dsUserDoc), (QList<bool>{true, false, false, true}));
    EXPECT_TRUE(dm->dsUserDoc->columns()[0].fixedWidth);

    // Key role: the key field of the row.
    EXPECT_EQ(dm->dsUserDoc->index(0, 2).data(CursorModel::KeyRole).toLongLong(),
              dm->ttUserDoc->rowAt(0).asInteger(QStringLiteral("ID_USER_DOCUMENTO")));
    // columnOfField maps a field name to the column showing it, here the Documento column.
    EXPECT_EQ(dm->dsUserDoc->columnOfField(QStringLiteral("lkTitolo_Doc")), 2);
    // The number column has no editable flag, so a view cannot open an in-place editor on it.
    EXPECT_FALSE(dm->dsUserDoc->flags(dm->dsUserDoc->index(0, 0)).testFlag(Qt::ItemIsEditable));
}

TEST_F(CursorModelTest, SelectionAndCursorMoveTogether)
{
    selectProcedure(QStringLiteral("05"));
    QItemSelectionModel* selection = dm->dsDocumenti->selectionModel();
    // Selecting the procedure leaves the current index on the first row, where the cursor is.
    EXPECT_EQ(selection->currentIndex().row(), 0);

    // The user selects a row: the cursor goes there.
    selection->setCurrentIndex(dm->dsDocumenti->index(4, 1),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Model rows and table records both count from zero: row 4 is record 4, whose CODICE is 5.
    EXPECT_EQ(dm->ttDocumenti->recNo(), 4);
    EXPECT_EQ(dm->ttDocumenti->fieldByName(QStringLiteral("CODICE")).asString(), QStringLiteral("5"));

    // Code moves the cursor: the selection follows.
    QList<int> reported;
    // Connected after the selection-driven move, so only the cursor moves made by code below are
    // recorded.
    QObject::connect(dm->dsDocumenti, &CursorModel::currentRowChanged, [&](int row) { reported << row; });
    dm->ttDocumenti->next();
    EXPECT_EQ(selection->currentIndex().row(), 5);
    EXPECT_TRUE(selection->isRowSelected(5));
    EXPECT_EQ(selection->selectedRows().size(), 1);
    dm->ttDocumenti->last();
    EXPECT_EQ(selection->currentIndex().row(), 6);
    // One signal per cursor move: next reached row 5 and last reached row 6, the seventh and final
    // document.
    EXPECT_EQ(reported, (QList<int>{5, 6}));

    // Selecting a case file brings its documents into the list below.
    dm->dsUserProc->selectionModel()->setCurrentIndex(
        dm->dsUserProc->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(dm->ttUserProc->fieldByName(QStringLiteral("NOTE")).asString(), QStringLiteral("Carta per fotocopie"));
    // The dependent list now holds the seven documents of the second case file, all with the same
    // modification date in column 1.
    EXPECT_EQ(column(dm->dsUserDoc, 1), QStringList(7, QStringLiteral("10/01/2005")));
    // Changing the case file resets the dependent list's current row to its first document.
    EXPECT_EQ(dm->dsUserDoc->selectionModel()->currentIndex().row(), 0);

    // An empty list has no selection.
    selectProcedure(QStringLiteral("07"));
    // Procedure 07 has no case files, so both dependent lists are empty, and currentRow reports -1
    // when there is no row.
    EXPECT_FALSE(dm->dsUserProc->selectionModel()->hasSelection());
    EXPECT_FALSE(dm->dsUserDoc->selectionModel()->currentIndex().isValid());
    EXPECT_EQ(dm->dsUserDoc->currentRow(), -1);
}

TEST_F(CursorModelTest, AFailedMoveOfTheSelectionIsShownInTheStandardErrorBox)
{
    selectProcedure(QStringLiteral("05"));
    QItemSelectionModel* selection = dm->dsDocumenti->selectionModel();
    // A pending change that cannot be posted: its row is deleted meanwhile.
    const qint64 id = dm->ttDocumenti->fieldByName(QStringLiteral("ID_DOCUMENTO")).asInteger();
    // The title is changed in edit state and the row is then deleted directly through the system
    // query, so posting it during the selection move must fail.
    dm->ttDocumenti->edit();
    dm->ttDocumenti->fieldByName(QStringLiteral("TITOLO")).setAsString(QStringLiteral("Cambiato"));
    dm->sysQr->addSql(QStringLiteral("Delete From ST_DOCUMENTI"));
    dm->sysQr->addSql(QStringLiteral("Where ID_DOCUMENTO = %1").arg(id));
    dm->sysQr->execSql();
    // Supplies the OK answer for the error box the failed post raises.
    dialogs.answerMessage(mbOK);

    selection->setCurrentIndex(dm->dsDocumenti->index(4, 1),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    ASSERT_EQ(dialogs.messages().size(), 1u);
    const MessageRequest shown = dialogs.messages()[0];
    EXPECT_EQ(shown.caption, applicationTitle());
    EXPECT_EQ(shown.text, QStringLiteral("La riga è stata eliminata."));
    EXPECT_EQ(shown.icon, MessageIcon::Critical);
    // After the failure the selection is not left on row 4 but matches wherever the cursor stayed.
    EXPECT_EQ(selection->currentIndex().row(), dm->dsDocumenti->currentRow()) << "the selection stays on the cursor";
    // Discards the edit that can no longer be posted, so the table goes back to browsing.
    dm->ttDocumenti->cancel();
}

TEST_F(CursorModelTest, ModelsStayConsistentThroughEveryChange)
{
    // The testers check every signal the models send while the archive changes.
    for (const char* code : {"05", "07", "01", "17", "05"})
        selectProcedure(QString::fromUtf8(code));
    // The dialog that NewCaseFile executes is answered by setting the case file's note and
    // returning ResultOK, as a user would fill it in and confirm.
    dialogs.answerExec([&](QObject*) {
        dm->ttUserProc->fieldByName(QStringLiteral("NOTE")).setAsString(QStringLiteral("Nuova"));
        return Tdm::ResultOK;
    });
    dm->NewCaseFile();
    // The new case file becomes the third row and the current one, and gets seven documents.
    EXPECT_EQ(dm->dsUserProc->rowCount(), 3);
    EXPECT_EQ(dm->dsUserProc->selectionModel()->currentIndex().row(), 2);
    EXPECT_EQ(dm->dsUserDoc->rowCount(), 7);

    dm->ttUserDoc->moveTo(3);
    dm->SetDocumentNote(QStringLiteral("una nota"));
    EXPECT_EQ(dm->dsUserDoc->index(3, 3).data().toString(), QStringLiteral("una nota"));
    EXPECT_EQ(dm->dsUserDoc->selectionModel()->currentIndex().row(), 3);

    // A row in edit state shows its pending values.
    dm->ttUserProc->edit();
    dm->ttUserProc->fieldByName(QStringLiteral("NOTE")).setAsString(QStringLiteral("In modifica"));
    // The pending edit buffer is shown through the model before any post; after cancel the model
    // shows the stored note again, the one set by the dialog answer.
    EXPECT_EQ(dm->dsUserProc->index(2, 1).data().toString(), QStringLiteral("In modifica"));
    dm->ttUserProc->cancel();
    EXPECT_EQ(dm->dsUserProc->index(2, 1).data().toString(), QStringLiteral("Nuova"));

    dm->DeleteCaseFile();
    EXPECT_EQ(dm->dsUserProc->rowCount(), 2);

    // With the tables closed every model is empty and any index is invalid, so data returns an
    // empty variant.
    dm->CloseTables();
    EXPECT_EQ(dm->dsDocumenti->rowCount(), 0);
    EXPECT_EQ(dm->dsUserDoc->rowCount(), 0);
    EXPECT_FALSE(dm->dsDocumenti->index(0, 0).data().isValid());
    dm->OpenTables();
    // After reopening, the list holds three rows instead of the seven of procedure 05 selected
    // earlier, and its current index is back on row 0.
    EXPECT_EQ(dm->dsDocumenti->rowCount(), 3);
    EXPECT_EQ(dm->dsDocumenti->selectionModel()->currentIndex().row(), 0);
}

} // namespace
} // namespace orv::test
