/*
 * Data module holding the archive's database, four tables linked master to detail (procedures,
 * their standard documents, case files, and case-file documents), a query, and one CursorModel per
 * table. DataModuleCreate points the database at the data folder and opens the tables, repairing
 * damaged ones and reporting any data the repair lost. The case-file operations run over these
 * tables: a new case file gets a copy of every document of the current procedure, a deletion
 * removes its documents by SQL, a restore copies a standard body again, and write-back loads an
 * edited working file into a blob. Repair progress and busy hooks are optional; NewCaseFile needs
 * the case-file dialog set.
 */
#include "data/Tdm.h"

#include "data/ArchiveSchema.h"
#include "platform/EntityData.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/PendingMessages.h"
#include "platform/ProgramFolder.h"
#include "platform/ShortDate.h"
#include "storage/EngineError.h"
#include "storage/FolderSwap.h"
#include "storage/Repair.h"

#include <QBuffer>
#include <QDir>

namespace orv {
namespace {

// These fields exist only in the tables' rows: one is calculated and two are looked up.
const QString kCalcCapitolo = QStringLiteral("CALC_CAPITOLO");
const QString kLkCodiceDoc = QStringLiteral("lkCODICE_DOC");
const QString kLkTitoloDoc = QStringLiteral("lkTITOLO_DOC");

// With the module as parent, the table is deleted along with it.
storage::Table* makeTable(const QString& objectName, QObject* parent)
{
    auto* t = new storage::Table(parent);
    t->setObjectName(objectName);
    return t;
}

// Reading a field of the current row, empty when the range is empty: the
// restore question is asked even then.
QString currentText(storage::Table* t, const QString& field)
{
    if (!t->isOpen() || t->isEmpty())
        return QString();
    return t->currentRow().asString(field);
}

// Same as currentText, giving a null date for a closed or empty table.
QDate currentDate(storage::Table* t, const QString& field)
{
    if (!t->isOpen() || t->isEmpty())
        return QDate();
    return t->currentRow().asDate(field);
}

} // namespace

// True for a closed or empty table; callers check it before reading the current row.
bool isEmptyList(storage::Table* t) { return !t->isOpen() || t->isEmpty(); }

Tdm::Tdm(QObject* parent)
    : QObject(parent),
      DataBase(new storage::Database(QStringLiteral("DB_KELMA"), this)),
      ttProcedure(makeTable(QStringLiteral("ttProcedure"), this)),
      ttDocumenti(makeTable(QStringLiteral("ttDocumenti"), this)),
      ttUserProc(makeTable(QStringLiteral("ttUserProc"), this)),
      ttUserDoc(makeTable(QStringLiteral("ttUserDoc"), this)),
      sysQr(new storage::Query(DataBase, this)),
      dsProcedure(new CursorModel(ttProcedure, QStringLiteral("CODICE"),
                                  {{QStringLiteral("Codice"), QStringLiteral("CODICE"), 40},
                                   {QStringLiteral("Procedura"), QStringLiteral("DESCR"), 300}},
                                  this)),
      dsDocumenti(new CursorModel(ttDocumenti, QStringLiteral("ID_DOCUMENTO"),
                                  {{QStringLiteral("#"), kCalcCapitolo, 40, true},
                                   {QStringLiteral("Titolo del documento"), QStringLiteral("TITOLO"), 500}},
                                  this)),
      dsUserProc(new CursorModel(ttUserProc, QStringLiteral("ID_USER_PROCEDURA"),
                                 {{QStringLiteral("Data creazione"), QStringLiteral("DATA_CREAZIONE"), 80, false,
                                   true, ColumnDef::Kind::Date},
                                  {QStringLiteral("Descrizione della pratica"), QStringLiteral("NOTE"), 352, true}},
                                 this)),
      dsUserDoc(new CursorModel(ttUserDoc, QStringLiteral("ID_USER_DOCUMENTO"),
                                {{QStringLiteral("#"), kLkCodiceDoc, 20, true, true},
                                 {QStringLiteral("Data modifica"), QStringLiteral("DATA_MODIFICA"), 73, false, false,
                                  ColumnDef::Kind::Date},
                                 {QStringLiteral("Documento"), kLkTitoloDoc, 270},
                                 {QStringLiteral("Note"), QStringLiteral("NOTE"), 261, true}},
                                this))
{
    setObjectName(QStringLiteral("dm"));
    sysQr->setObjectName(QStringLiteral("sysQr"));
    dsProcedure->setObjectName(QStringLiteral("dsProcedure"));
    dsDocumenti->setObjectName(QStringLiteral("dsDocumenti"));
    dsUserProc->setObjectName(QStringLiteral("dsUserProc"));
    dsUserDoc->setObjectName(QStringLiteral("dsUserDoc"));

    // All four tables share the one database.
    for (storage::Table* t : {ttProcedure, ttDocumenti, ttUserProc, ttUserDoc})
        t->setDatabase(DataBase);

    ttProcedure->setTableName(schema::kProcedureTable);

    ttDocumenti->setTableName(schema::kDocumentiTable);
    ttDocumenti->setIndexName(schema::kCodiceProceduraIdx);
    // ttDocumenti and ttUserProc follow ttProcedure's CODICE, and ttUserDoc follows ttUserProc's
    // ID_USER_PROCEDURA, each through the index set just before.
    ttDocumenti->setMasterSource(ttProcedure, {QStringLiteral("CODICE")});
    ttDocumenti->addCalculatedField(kCalcCapitolo, storage::FieldType::Text, schema::kCalcCapitoloWidth);
    // The callback captures this, and the destructor removes it.
    ttDocumenti->OnCalcFields = [this](storage::Row& row) { ttDocumentiCalcFields(row); };

    ttUserProc->setTableName(schema::kUserProcTable);
    ttUserProc->setIndexName(schema::kIdProceduraIdx);
    ttUserProc->setMasterSource(ttProcedure, {QStringLiteral("CODICE")});

    ttUserDoc->setTableName(schema::kUserDocTable);
    ttUserDoc->setIndexName(schema::kIdProceduraIdx);
    ttUserDoc->setMasterSource(ttUserProc, {QStringLiteral("ID_USER_PROCEDURA")});
    // Resolved through ttDocumenti, which holds the current procedure's
    // documents; a case file's documents always belong to that procedure.
    ttUserDoc->addLookupField({kLkCodiceDoc, storage::FieldType::Integer, 0, QStringLiteral("ID_DOCUMENTO"),
                               ttDocumenti, QStringLiteral("ID_DOCUMENTO"), QStringLiteral("CODICE")});
    ttUserDoc->addLookupField({kLkTitoloDoc, storage::FieldType::Text, schema::kTitoloWidth,
                               QStringLiteral("ID_DOCUMENTO"), ttDocumenti, QStringLiteral("ID_DOCUMENTO"),
                               QStringLiteral("TITOLO")});
}

Tdm::~Tdm()
{
    // The models must not react to the tables closing while the children go.
    for (CursorModel* ds : {dsProcedure, dsDocumenti, dsUserProc, dsUserDoc})
        ds->detach();
    // Closing errors are swallowed, as a destructor must not throw.
    try {
        CloseTables();
        DataBase->close();
    } catch (...) {
    }
    ttDocumenti->OnCalcFields = nullptr;
}

void Tdm::setCaseFileDialog(CaseFileDialog* dialog) { m_caseFileDialog = dialog; }
void Tdm::setRepairProgressFactory(RepairProgressFactory factory) { m_repairProgressFactory = std::move(factory); }
void Tdm::setBusyHook(std::function<void(bool)> hook) { m_busyHook = std::move(hook); }

void Tdm::setBusy(bool busy)
{
    // With no hook set, busy changes do nothing.
    if (m_busyHook)
        m_busyHook(busy);
}

// --- Opening and closing -------------------------------------------------------

void Tdm::DataModuleCreate()
{
    // Reopening first closes the database, so DataModuleCreate can run again after the data folder
    // changes.
    if (DataBase->isOpen())
        DataBase->close();
    DataBase->setFolder(dataFolder());
    // An interrupted restore is recovered before the database opens its files, and its note is
    // shown as a warning.
    if (const QString note = storage::recoverInterruptedRestore(dataFolder()); !note.isEmpty())
        showMessage(note, MessageIcon::Warning);
    DataBase->open();
    OpenTables();
}

void Tdm::OpenTables()
{
    // Losses from an earlier opening are dropped. Those found so far are still shown if a later
    // table throws, and the error is then passed on.
    m_repairLosses.clear();
    try {
        OpenTableWithRepair(ttProcedure);
        OpenTableWithRepair(ttDocumenti);
        OpenTableWithRepair(ttUserDoc);
        OpenTableWithRepair(ttUserProc);
    } catch (...) {
        reportRepairLosses();
        throw;
    }
    reportRepairLosses();
}

void Tdm::reportRepairLosses() noexcept
{
    // The list is cleared before the message is shown, so no loss is reported twice. Being
    // noexcept, the method swallows a failing message box.
    if (m_repairLosses.isEmpty())
        return;
    const QString text = QStringLiteral("La riparazione automatica non ha recuperato tutti i dati:\r\r") +
                         m_repairLosses.join(QStringLiteral("\r\r"));
    m_repairLosses.clear();
    try {
        showMessage(text, MessageIcon::Warning);
    } catch (...) {
    }
}

void Tdm::CloseTables()
{
    ttProcedure->close();
    ttDocumenti->close();
    ttUserProc->close();
    ttUserDoc->close();
}

void Tdm::OpenTableWithRepair(storage::Table* table)
{
    try {
        table->open();
        return;
    } catch (const storage::EngineError& e) {
        // Only damage leads to repair. Other engine errors are silent, and exceptions that are not
        // engine errors pass to the caller.
        if (!e.isDamage())
            return; // not damage (locked, missing...): the table stays closed, silently
    }

    // With no factory, or a factory that makes no view, the repair runs without a progress window.
    std::unique_ptr<RepairProgressView> view = m_repairProgressFactory ? m_repairProgressFactory() : nullptr;
    if (view)
        view->setPercent(0);
    // The callback holds the local view by reference; finish removes it before the method returns,
    // on both the normal and the error path.
    table->OnRepairProgress = [&view](storage::Table& sender, quint16 percent) {
        if (view) {
            view->setText(QStringLiteral(" Riparazione Tabella ") + sender.tableName() + QStringLiteral("..."));
            view->setPercent(percent);
        }
        processMessages();
    };
    // The callback is cleared before the view goes, as it refers to that view.
    auto finish = [&] {
        table->OnRepairProgress = nullptr;
        if (view)
            view->close();
        view.reset();
    };

    try {
        processMessages();
        if (view)
            view->show();
        table->setExclusive(true);
        try {
            // The repair first saves a copy of the files in a folder named from the table's folder
            // and the current time; a partial recovery is recorded together with that copy's path.
            const storage::RepairReport report =
                table->repair(storage::repairCopyFolder(table->folder(), QDateTime::currentDateTime()));
            const QString lost = storage::lossDescription(report);
            if (!lost.isEmpty())
                m_repairLosses << QStringLiteral("Tabella %1: %2.\rCopia dei file prima della riparazione:\r%3")
                                      .arg(table->tableName(), lost, QDir::toNativeSeparators(report.savedCopy));
        } catch (const std::exception&) {
            // A repair that fails is reported, and the table is still reopened below.
            showMessage(QStringLiteral("Attenzione la Tabella \"%1\" risulta danneggiata\rin modo irreversibile "
                                       "oppure é in uso da un altro\rUtente. Utilizzare il menu Utilità e la "
                                       "funzione\rRiparazione archivi per ripristinarla.")
                            .arg(table->tableName()));
        }
        // If this reopen throws, the outer handler still clears the exclusive mode and the
        // progress view before passing the error on.
        table->setExclusive(false);
        table->open();
    } catch (...) {
        table->setExclusive(false);
        finish();
        throw;
    }
    finish();
}

// --- Large objects -----------------------------------------------------------------

qint64 Tdm::LoadBlobFromFile(storage::Field field, const QString& fileName)
{
    return field.loadFromFile(fileName);
}

void Tdm::SaveBlobToFile(storage::Field field, const QString& fileName)
{
    field.saveToFile(fileName);
}

// --- Calculated field --------------------------------------------------------------

void Tdm::ttDocumentiCalcFields(storage::Row& row)
{
    // A procedure "A" with CODICE 12 gives "A.12"; an unreadable CODICE gives "A?". The result is
    // cut to the calculated field's width.
    try {
        const QString procedura = row.asString(QStringLiteral("CODICE_PROCEDURA"));
        QString capitolo;
        try {
            const qint64 numero = row.asInteger(QStringLiteral("CODICE"));
            capitolo = procedura + QLatin1Char('.') + QString::number(numero);
        } catch (const std::exception&) {
            capitolo = procedura + QLatin1Char('?');
        }
        row.setValue(kCalcCapitolo, capitolo.left(schema::kCalcCapitoloWidth));
    } catch (...) {
        // A calculation never raises: the cell stays empty.
    }
}

// --- Case files ---------------------------------------------------------------------

void Tdm::copyBody(storage::Field target)
{
    // Through a memory buffer, as the copy must be byte for byte whatever the field holds.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // Reads the body of ttDocumenti's current row, so callers position that table first; rewinding
    // lets the target load from the first byte.
    ttDocumenti->fieldByName(QStringLiteral("BODY")).saveToDevice(buffer);
    buffer.seek(0);
    target.loadFromDevice(buffer);
}

void Tdm::NewCaseFile()
{
    // Without the dialog there is nothing to confirm the new case file, so this is an error, not a
    // silent return.
    if (!m_caseFileDialog)
        throw Error(QStringLiteral("La finestra della pratica non è disponibile."));

    m_caseFileDialog->setCaption(ttProcedure->fieldByName(QStringLiteral("DESCR")).asString() +
                                 QStringLiteral(" - ") + QStringLiteral("Nuova pratica"));
    // The date is set before the dialog opens, so the dialog shows today's date; a dialog error or
    // any answer other than OK cancels the pending insert.
    ttUserProc->append();
    int result = 0;
    try {
        ttUserProc->fieldByName(QStringLiteral("DATA_CREAZIONE")).setAsDate(Clock::today());
        result = dialogs().exec(m_caseFileDialog->window());
    } catch (...) {
        ttUserProc->cancel();
        throw;
    }
    if (result != ResultOK) {
        ttUserProc->cancel();
        return;
    }
    ttUserProc->post();

    // The bookmark returns the user to the document they were on once every document has been
    // walked.
    storage::Bookmark mark = ttDocumenti->bookmark();
    // The position is restored only if the bookmark is still valid; the bookmark is freed and busy
    // cleared either way.
    auto goBack = [&] {
        if (mark.isValid() && ttDocumenti->bookmarkValid(mark))
            ttDocumenti->gotoBookmark(mark);
        ttDocumenti->freeBookmark(mark);
        setBusy(false);
    };
    setBusy(true);
    try {
        // Every document of the current procedure becomes one case-file document, with today's
        // date, a copy of the body, and the source's ID_DOCUMENTO.
        ttDocumenti->first();
        while (!ttDocumenti->eof()) {
            ttUserDoc->append();
            try {
                ttUserDoc->fieldByName(QStringLiteral("DATA_MODIFICA")).setAsDate(Clock::today());
                copyBody(ttUserDoc->fieldByName(QStringLiteral("USER_DOC")));
                ttUserDoc->fieldByName(QStringLiteral("ID_DOCUMENTO"))
                    .setAsInteger(ttDocumenti->fieldByName(QStringLiteral("ID_DOCUMENTO")).asInteger());
                ttUserDoc->post();
            } catch (...) {
                // The document that failed was never written; a pending insert
                // would otherwise be posted half-made by the next move.
                if (ttUserDoc->state() != storage::TableState::Browse)
                    ttUserDoc->cancel();
                throw;
            }
            ttDocumenti->next();
            // Messages are processed between documents while busy is set.
            processMessages();
        }
    } catch (...) {
        // A failure in goBack is swallowed so that the original error is the one rethrown; the
        // posted case file keeps the documents written before the failure.
        try {
            goBack();
        } catch (...) {
        }
        throw;
    }
    goBack();
}

void Tdm::DeleteCaseFile()
{
    // With no case file there is nothing to delete.
    if (isEmptyList(ttUserProc))
        return;
    sysQr->close();
    sysQr->clearSql();
    try {
        const qint64 id = ttUserProc->fieldByName(QStringLiteral("ID_USER_PROCEDURA")).asInteger();
        sysQr->addSql(QStringLiteral("Delete From USER_DOCUMENTI"));
        // All documents of the case file are deleted first, then the case file row. Errors are
        // shown in a dialog and not rethrown.
        sysQr->addSql(QStringLiteral("Where ID_USER_PROCEDURA = %1").arg(id));
        sysQr->execSql();
        ttUserProc->remove();
    } catch (const std::exception&) {
        messageBox(QStringLiteral("Attenzione"), QStringLiteral("Si è verificato un errore durante l'eliminazione."),
                   MessageIcon::Critical, mbOK, mbOK);
    }
    sysQr->close();
}

// --- Case-file documents --------------------------------------------------------------

void Tdm::SetDocumentNote(const QString& note)
{
    ttUserDoc->edit();
    // The note is cut to the field's width. A current case-file document must exist.
    ttUserDoc->fieldByName(QStringLiteral("NOTE")).setAsString(note.left(schema::kUserDocNoteWidth));
    ttUserDoc->post();
}

void Tdm::RestoreDocument(const QString& title)
{
    const QString text =
        QStringLiteral("Attenzione il documento selezionato:\r\rNumero Doc.: ") + currentText(ttUserDoc, kLkCodiceDoc) +
        QStringLiteral("\r") + QStringLiteral("Documento: ") + currentText(ttUserDoc, kLkTitoloDoc) +
        QStringLiteral("\r") + QStringLiteral("Data modifica: ") +
        formatShortDateOrZero(currentDate(ttUserDoc, QStringLiteral("DATA_MODIFICA"))) + QStringLiteral("\"") +
        QStringLiteral("\r") + QStringLiteral("\r") +
        QStringLiteral("sarà ripristinato con il rispettivo documento della modulistica generale.") +
        QStringLiteral("\r") + QStringLiteral("Sostituire il documento?");
    // No is the default answer, so a plain Enter leaves the document as it is.
    const int answer = messageBox(QStringLiteral("Ripristino documento - ") + title, text, MessageIcon::Information,
                                  mbYes | mbNo, mbNo);
    if (answer != mbYes)
        return;
    if (isEmptyList(ttUserDoc))
        return;
    const qint64 idDocumento = ttUserDoc->fieldByName(QStringLiteral("ID_DOCUMENTO")).asInteger();
    // Locating also moves ttDocumenti's cursor, which is where copyBody reads from. A document
    // outside the current procedure's list is not found, and nothing happens.
    if (!ttDocumenti->locate(QStringLiteral("ID_DOCUMENTO"), idDocumento))
        return;
    ttUserDoc->edit();
    try {
        copyBody(ttUserDoc->fieldByName(QStringLiteral("USER_DOC")));
        ttUserDoc->post();
    } catch (...) {
        // A half-loaded body must not be posted by a later move.
        if (ttUserDoc->state() != storage::TableState::Browse)
            ttUserDoc->cancel();
        throw;
    }
}

// --- Write-back -----------------------------------------------------------------------

void Tdm::writeBack(storage::Table* table, const QString& blobField, bool stampToday, const QString& workingFile)
{
    try {
        table->edit();
        LoadBlobFromFile(table->fieldByName(blobField), workingFile);
        if (stampToday)
            table->fieldByName(QStringLiteral("DATA_MODIFICA")).setAsDate(Clock::today());
        table->post();
    } catch (const std::exception& e) {
        int code = 0;
        if (const auto* oe = dynamic_cast<const Error*>(&e))
            code = oe->code();
        try {
            if (table->state() != storage::TableState::Browse)
                table->cancel();
        } catch (...) {
        }
        throw Error(QStringLiteral("Il documento modificato non è stato salvato nell'archivio:\r%1\r\r"
                                   "Il testo modificato è ancora nel file di lavoro \"%2\"; "
                                   "l'archivio conserva il documento precedente.")
                        .arg(errorText(e), QDir::toNativeSeparators(workingFile)),
                    code);
    }
}

void Tdm::WriteBackCaseDocument(const QString& workingFile)
{
    // Case-file documents get today's modification date; standard documents are written without a
    // date stamp.
    writeBack(ttUserDoc, QStringLiteral("USER_DOC"), true, workingFile);
}

void Tdm::WriteBackStandardDocument(const QString& workingFile)
{
    writeBack(ttDocumenti, QStringLiteral("BODY"), false, workingFile);
}

} // namespace orv
