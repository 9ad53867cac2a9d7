/*
 * Lets the user pick table files (*.DAT) under a folder and repairs them one by one, logging each
 * result. Execute scans the folder tree into SrcList, kept sorted, and opens the dialog modally.
 * The arrow buttons move entries between SrcList and DstList, and UpdateButtons keeps them enabled
 * only when their source list has entries. btnRepairClick walks a copy of DstList through
 * repairOne, which points UtilitiesTable at each entry, feeds its progress callback into the gauge
 * and label, and writes a line to Logs. "&Chiudi", Esc or closing the window during a run stop the
 * loop after the current table.
 */
#include "maintenance/ui/TDlgUtils.h"

#include "maintenance/ui/WorkInput.h"
#include "platform/Commands.h"
#include "platform/Dialogs.h"
#include "platform/PendingMessages.h"
#include "storage/Repair.h"
#include "storage/Table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

namespace orv::ui {

namespace {

struct HourGlass {
    HourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QApplication::restoreOverrideCursor(); }
};

// All four move buttons share x = 160, between the two lists, and are stacked by the y passed in.
QToolButton* moveButton(QWidget* parent, const char* name, const QString& text, const QString& hint, int y)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setGeometry(160, y, 24, 24);
    return b;
}

// Both lists allow extended selection, so several entries can move at once.
QListWidget* tableList(QWidget* parent, const char* name, int x)
{
    auto* l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->setGeometry(x, 24, 144, 157);
    return l;
}

} // namespace

// The table object is parented to the dialog, so Qt deletes it with the dialog.
TDlgUtils::TDlgUtils(QWidget* parent) : QDialog(parent), UtilitiesTable(new storage::Table(this))
{
    setObjectName(QStringLiteral("DlgUtils"));
    UtilitiesTable->setObjectName(QStringLiteral("UtilitiesTable"));
    buildLayout();
    UpdateButtons();
}

TDlgUtils::~TDlgUtils() = default;

void TDlgUtils::buildLayout()
{
    setWindowTitle(QStringLiteral("Riparazione tabelle ..."));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(345, 360);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    SrcLabel = new QLabel(QStringLiteral("Tabelle disponibili:"), this);
    SrcLabel->setObjectName(QStringLiteral("SrcLabel"));
    SrcLabel->setGeometry(8, 6, 144, 16);
    DstLabel = new QLabel(QStringLiteral("Tabelle da riparare:"), this);
    DstLabel->setObjectName(QStringLiteral("DstLabel"));
    DstLabel->setGeometry(193, 6, 144, 16);
    SrcList = tableList(this, "SrcList", 8);
    DstList = tableList(this, "DstList", 193);

    IncludeBtn = moveButton(this, "IncludeBtn", QStringLiteral(">"),
                            QStringLiteral("Invia la Tabella selezionata nella Lista \ndelle tabelle da RIPARARE"), 32);
    IncAllBtn = moveButton(this, "IncAllBtn", QStringLiteral(">>"),
                           QStringLiteral("Invia tutte le Tabelle disponibili\nnella lista delle Tabelle da riparare"), 64);
    ExcludeBtn = moveButton(this, "ExcludeBtn", QStringLiteral("<"),
                            QStringLiteral("Rimuove la Tabella selezionata dalla \nLista delle Tabelle da RIPARARE."), 96);
    ExAllBtn = moveButton(this, "ExAllBtn", QStringLiteral("<<"),
                          QStringLiteral("Svuota la Lista delle Tabelle da riparare"), 128);

    ProgressGauge = new QProgressBar(this);
    ProgressGauge->setObjectName(QStringLiteral("ProgressGauge"));
    ProgressGauge->setRange(0, 100);
    ProgressGauge->setValue(0);
    ProgressGauge->setTextVisible(false);
    ProgressGauge->setGeometry(10, 190, 326, 16);
    ProgressGauge->hide();

    Logs = new QPlainTextEdit(this);
    Logs->setObjectName(QStringLiteral("Logs"));
    Logs->setReadOnly(true);
    Logs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Logs->setGeometry(10, 212, 326, 111);
    Logs->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #c0c0c0; }"));
    // The empty text leaves one empty line at the top, which Label1 covers; log() adds every line
    // after it.
    Logs->setPlainText(QString()); // one empty line, under Label1

    // On the log's empty first line.
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The label's geometry falls inside the log's top-left corner, and raise() keeps it drawn
    // above the text box.
    Label1->setGeometry(14, 215, 300, 15);
    Label1->setStyleSheet(QStringLiteral("QLabel { background: #c0c0c0; }"));
    Label1->raise();

    btnRepair = new QPushButton(QStringLiteral("&Ripara"), this);
    btnRepair->setObjectName(QStringLiteral("btnRepair"));
    btnRepair->setGeometry(180, 330, 75, 25);
    btnRepair->setEnabled(false);
    btnRepair->setAutoDefault(false);
    CancelBtn = new QPushButton(QStringLiteral("&Chiudi"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(261, 330, 75, 25);
    CancelBtn->setAutoDefault(false);

    connect(IncludeBtn, &QToolButton::clicked, this, [this] { IncludeBtnClick(); });
    connect(IncAllBtn, &QToolButton::clicked, this, [this] { IncAllBtnClick(); });
    connect(ExcludeBtn, &QToolButton::clicked, this, [this] { ExcludeBtnClick(); });
    connect(ExAllBtn, &QToolButton::clicked, this, [this] { ExcAllBtnClick(); });
    connect(btnRepair, &QPushButton::clicked, this, [this] { runGuarded([this] { btnRepairClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

// ---- Listing ------------------------------------------------------------------

void TDlgUtils::FindFilesRecursive(const QString& pattern, QStringList& list)
{
    QString p = pattern;
    p.replace(u'\\', u'/');
    const int slash = p.lastIndexOf(u'/');
    // For "C:\Dati\*.DAT", the folder is "C:/Dati/" and the mask is "*.DAT". A pattern with no
    // separator is searched in "./".
    QString folder = slash >= 0 ? p.left(slash + 1) : QStringLiteral("./");
    const QString mask = p.mid(slash + 1);
    QDir dir(folder);

    processMessages();
    // Name filters ignore case: restored files come back in lower case.
    const QStringList files = dir.entryList({mask}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : files)
        list << folder + name;

    processMessages();
    // Links to folders are not followed, so each folder reached is a real subfolder of the one
    // searched.
    const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                                           QDir::Unsorted);
    for (const QString& name : subs) {
        // Folders whose names start with a dot are skipped even when not hidden. The mask is
        // carried down unchanged to each level.
        if (!name.startsWith(u'.'))
            FindFilesRecursive(folder + name + u'/' + mask, list);
        processMessages();
    }
}

void TDlgUtils::Execute(const QString& folder)
{
    m_folder = folder;
    SrcList->clear();
    QStringList found;
    // The folder is joined as it is, so it must end with a separator: "C:\Dati\" gives
    // "C:\Dati\*.DAT".
    FindFilesRecursive(folder + QStringLiteral("*.DAT"), found);
    QString prefix = folder;
    prefix.replace(u'\\', u'/');
    for (const QString& path : std::as_const(found)) {
        // Found paths start with the folder in forward-slash form, matching the prefix built
        // above. "C:/Dati/SUB/X.DAT" becomes "SUB\X.DAT".
        QString entry = path.mid(prefix.size());
        entry.replace(u'/', u'\\'); // "SUB\X.DAT", the engine's form of a name
        addTo(SrcList, entry);
    }
    UpdateButtons();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    dialogs().exec(this);
}

void TDlgUtils::addTo(QListWidget* list, const QString& entry)
{
    // DstList keeps the order in which entries arrive, which is the order they are repaired in.
    if (list == DstList) {
        list->addItem(entry);
        return;
    }
    int row = 0;
    // SrcList stays sorted without regard to case, and a new entry goes after any equal ones.
    // Inserting "b.dat" into [A.DAT, C.DAT] puts it at row 1.
    while (row < list->count() && list->item(row)->text().compare(entry, Qt::CaseInsensitive) <= 0)
        ++row;
    list->insertItem(row, entry);
}

// ---- Moving entries ------------------------------------------------------------------

int TDlgUtils::FirstSelected(QListWidget* list)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            return i;
    // -1 means nothing is selected; SelectAt turns it into row 0.
    return -1;
}

void TDlgUtils::MoveSelected(QListWidget* from, QListWidget* to)
{
    // Rows are walked from the bottom, so takeItem shifts only rows already visited. Selected
    // entries therefore reach DstList last-first.
    for (int i = from->count() - 1; i >= 0; --i) {
        if (!from->item(i)->isSelected())
            continue;
        const QString text = from->item(i)->text();
        addTo(to, text);
        delete from->takeItem(i);
    }
}

void TDlgUtils::SelectAt(QListWidget* list, int index)
{
    list->setFocus();
    if (index < 0)
        index = 0;
    // On an empty list the index ends at -1 and nothing is selected; focus and buttons are still
    // updated.
    if (index > list->count() - 1)
        index = list->count() - 1;
    if (index >= 0)
        list->setCurrentRow(index, QItemSelectionModel::Select);
    UpdateButtons();
}

void TDlgUtils::UpdateButtons()
{
    const bool src = SrcList->count() > 0;
    const bool dst = DstList->count() > 0;
    IncludeBtn->setEnabled(src);
    IncAllBtn->setEnabled(src);
    ExcludeBtn->setEnabled(dst);
    ExAllBtn->setEnabled(dst);
}

void TDlgUtils::IncludeBtnClick()
{
    if (SrcList->count() == 0)
        return;
    btnRepair->setEnabled(true);
    const int index = FirstSelected(SrcList);
    MoveSelected(SrcList, DstList);
    // Reselects the row where the first moved entry was, which now holds the entry that followed
    // it, so repeated clicks move down the list.
    SelectAt(SrcList, index);
}

void TDlgUtils::IncAllBtnClick()
{
    if (SrcList->count() == 0)
        return;
    btnRepair->setEnabled(true);
    for (int i = 0; i < SrcList->count(); ++i)
        DstList->addItem(SrcList->item(i)->text());
    SrcList->clear();
    SelectAt(SrcList, 0);
}

void TDlgUtils::ExcludeBtnClick()
{
    if (DstList->count() == 0)
        return;
    const int index = FirstSelected(DstList);
    MoveSelected(DstList, SrcList);
    SelectAt(DstList, index);
    // Repair stays possible only while DstList has entries.
    btnRepair->setEnabled(DstList->count() > 0);
}

void TDlgUtils::ExcAllBtnClick()
{
    if (DstList->count() == 0)
        return;
    for (int i = 0; i < DstList->count(); ++i)
        addTo(SrcList, DstList->item(i)->text());
    DstList->clear();
    SelectAt(DstList, 0);
    btnRepair->setEnabled(false);
}

// ---- Repairing -------------------------------------------------------------------------

// Each line goes after the ones before, the first empty line included.
void TDlgUtils::log(const QString& line)
{
    QTextCursor cursor(Logs->document());
    cursor.movePosition(QTextCursor::End);
    // Each call starts a new block at the end, so the first logged line lands on the second line,
    // below the label.
    cursor.insertBlock();
    cursor.insertText(line);
    Logs->ensureCursorVisible();
}

void TDlgUtils::btnRepairClick()
{
    // The run pumps messages, so a second click could arrive mid-run; it is ignored.
    if (m_running)
        return;
    // The entries are copied first, so the loop does not depend on DstList while messages are
    // pumped.
    QStringList entries;
    for (int i = 0; i < DstList->count(); ++i)
        entries << DstList->item(i)->text();
    if (entries.isEmpty())
        return;
    // While the tables are repaired only "&Chiudi" (and Esc) may act: the
    // lists must not change under the loop.
    m_running = true;
    m_stopRequested = false;
    const InputDuringWork allow(stopButtonOnly(this, CancelBtn));
    // One copy folder is worked out per run, from the folder and the current time, and all tables
    // of the run share it.
    const QString copyFolder = storage::repairCopyFolder(m_folder, QDateTime::currentDateTime());
    try {
        for (const QString& entry : std::as_const(entries)) {
            // The stop is checked before each table, so a table already begun is always finished.
            if (m_stopRequested) {
                log(QStringLiteral("Riparazione interrotta: le altre tabelle non sono state riparate."));
                break;
            }
            repairOne(entry, copyFolder);
        }
    } catch (...) {
        // Gauge and run flag are reset before the exception goes on to runGuarded, so the dialog
        // can be closed again.
        ProgressGauge->hide();
        ProgressGauge->setValue(0);
        m_running = false;
        throw;
    }
    m_running = false;
}

void TDlgUtils::repairOne(const QString& entry, const QString& copyFolder)
{
    UtilitiesTable->setFolder(m_folder);
    UtilitiesTable->setTableName(entry);
    Label1->setText(entry);
    // The wait cursor lasts until this table is done and is restored even if the repair throws
    // something other than std::exception.
    HourGlass wait;
    // Messages are pumped twice so that the label and then the shown, emptied gauge are painted
    // before the repair blocks.
    processMessages();
    ProgressGauge->setValue(0);
    ProgressGauge->show();
    processMessages();
    // The progress callback is set per table and cleared after it, so the table never calls into
    // the dialog outside a repair.
    UtilitiesTable->OnRepairProgress = [this](storage::Table& sender, quint16 percent) {
        RepairProgress(sender, percent);
    };
    try {
        const storage::RepairReport report = UtilitiesTable->repair(copyFolder);
        const QString lost = storage::lossDescription(report);
        // An empty loss description means nothing was lost, and then no saved copy is reported.
        if (lost.isEmpty()) {
            log(QStringLiteral("Tabella ") + entry + QStringLiteral(": Riparata."));
        } else {
            log(QStringLiteral("Tabella ") + entry + QStringLiteral(": Riparata (") + lost + QStringLiteral(")."));
            log(QStringLiteral("   Copia dei file prima della riparazione: ")
                + QDir::toNativeSeparators(report.savedCopy));
        }
    } catch (const std::exception&) {
        // A failed table is logged and the loop goes on with the next entry; other exception types
        // reach btnRepairClick.
        log(QStringLiteral("Tabella ") + entry + QStringLiteral(": Errore durante la riparazione."));
    }
    UtilitiesTable->OnRepairProgress = nullptr;
    ProgressGauge->hide();
    ProgressGauge->setValue(0);
}

void TDlgUtils::RepairProgress(storage::Table& sender, quint16 percent)
{
    // The label takes its table name from the sender rather than from the entry passed to
    // repairOne.
    Label1->setText(QStringLiteral(" Riparazione Tabella ") + sender.tableName() + QStringLiteral("..."));
    ProgressGauge->setValue(qMin<int>(percent, 100));
    // The pump lets a click on "&Chiudi" set the stop request while the repair is in progress.
    processMessages();
}

// ---- Closing -------------------------------------------------------------------------------

void TDlgUtils::CancelBtnClick()
{
    // During a run the table being repaired is finished first.
    if (m_running) {
        m_stopRequested = true;
        return;
    }
    QDialog::reject();
}

// Esc takes the same path, so during a run it only asks to stop.
void TDlgUtils::reject() { CancelBtnClick(); }

void TDlgUtils::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        m_stopRequested = true;
        // Closing the window during a run is refused and turned into a stop request, like
        // "&Chiudi".
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace orv::ui
