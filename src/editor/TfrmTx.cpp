/*
 * Runs the document editor window around a TTextControl, with its button bar, ruler, menus and
 * tool bars built from one set of actions. Opening, closing and activation follow a cycle:
 * FormClose sets OpenPending, and the next show, through FormShow, resets the view and loads
 * DocumentFile. Every activation, through FormActivate, refills the merge fields from
 * entityData(). Modified is set by the control's change signals only while Editable is true, and
 * FormClose asks to save only when it is set. Saving and exporting carry the page size and margins
 * either in the own format's header or in the control's document attributes 0 to 5, which LoadFile
 * reads back in the same order.
 */
#include "editor/TfrmTx.h"

#include "editor/MergeFields.h"
#include "editor/TButtonBar.h"
#include "editor/TRuler.h"
#include "editor/TTextControl.h"
#include "editor/TableCommands.h"
#include "editor/TfrmFind.h"
#include "editor/TfrmInsertTab.h"
#include "editor/TfrmPreview.h"
#include "editor/format/DocumentIO.h"
#include "platform/Commands.h"
#include "platform/Dialogs.h"
#include "platform/HourGlass.h"
#include "platform/EntityData.h"
#include "platform/Error.h"
#include "platform/PendingMessages.h"
#include "platform/SafeFile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

// The editor's icons live in a static library: register them explicitly.
static void initEditorResources() { Q_INIT_RESOURCE(editor); }

namespace orv {
namespace {

// Draws a 22 × 22 table icon: three vertical and four horizontal lines between 3 and 18. gridOnly
// makes them grey and dotted for the grid toggle; otherwise they are solid blue with an orange
// diagonal stroke added for the format command.
QIcon drawnTableIcon(bool gridOnly)
{
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(gridOnly ? QColor(90, 90, 90) : QColor(40, 60, 120), 1, gridOnly ? Qt::DotLine : Qt::SolidLine));
    for (int x : {3, 10, 18})
        p.drawLine(x, 3, x, 18);
    for (int y : {3, 8, 13, 18})
        p.drawLine(3, y, 18, y);
    if (!gridOnly) {
        p.setPen(QPen(QColor(200, 120, 0), 2));
        p.drawLine(12, 20, 20, 12);
    }
    return QIcon(pm);
}

// The eight zoom choices of the combo box. Only the position counts: zooChange turns index i into
// 50 + 10 * i percent and never reads the text.
const char* const kZoomTexts[] = {"50 %", "60%", "70%", "80%", "90%", "100%", "110%", "120%"};
// "*.doc" stays the first choice; RTF is offered by its own name, as clerks
// look for it, and reading and writing also take .docx.
const QString kWordFilter =
    QStringLiteral("Formato Word (*.doc)|*.doc|Formato RTF (*.rtf)|*.rtf|Formato Word 2007 (*.docx)|*.docx");
// Numbers of kWordFilter's entries as the file dialog reports them in filterIndex, counted from 1
// in the filter's order.
enum WordFilterIndex { kFilterDoc = 1, kFilterRtf = 2, kFilterDocx = 3 };

} // namespace

// Builds the window in dependency order. The control comes first, since both dialogs and
// tableCommands act on it. The actions come before the menus and bars that show them, and the
// spelling action before buildMenus puts it into the Modifica menu. Nothing is loaded here:
// FormShow loads the document when the window is shown.
TfrmTx::TfrmTx(QWidget* parent) : QMainWindow(parent), m_printer(QPrinter::HighResolution)
{
    initEditorResources();
    setObjectName(QStringLiteral("frmTx"));
    setWindowTitle(QStringLiteral("Documento"));
    setWindowState(Qt::WindowMaximized);
    resize(1000, 760);

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    bb1 = new TButtonBar(central);
    ruler1 = new TRuler(central);
    tx1 = new TTextControl(central);
    lay->addWidget(bb1);
    lay->addWidget(ruler1);
    lay->addWidget(tx1, 1);
    setCentralWidget(central);

    // Created once and kept: the insert-table dialog inserts straight into tx1, and the find
    // dialog keeps its texts between uses.
    frmInsertTab = new TfrmInsertTab(tx1, this);
    frmFind = new TfrmFind(this);
    // The find dialog's buttons run this window's handlers, which search tx1 with the dialog's
    // texts and options.
    connect(frmFind->btnFindNext, &QPushButton::clicked, this, command(this, &TfrmTx::findNextClick));
    connect(frmFind->btnReplace, &QPushButton::clicked, this, command(this, &TfrmTx::replaceClick));
    connect(frmFind->btnReplaceAll, &QPushButton::clicked, this, command(this, &TfrmTx::replaceAllClick));

    buildActions();
    buildSpellingAction();
    buildMenus();
    buildToolBars();
    buildPageCommands();

    connect(tx1, &TTextControl::OnChange, this, command(this, &TfrmTx::tx1Change));
    connect(tx1, &TTextControl::OnFieldCreated, this, command(this, &TfrmTx::tx1FieldCreated));
    connect(tx1, &TTextControl::OnFieldDeleted, this, command(this, &TfrmTx::tx1FieldDeleted));
    connect(tx1, &TTextControl::OnObjectDeleted, this, command(this, &TfrmTx::tx1ObjectDeleted));
    buildStatusBar(); // after the handlers above, so that it shows Modified as they left it
    // By-reference answers need a direct call.
    connect(tx1, &TTextControl::OnTableCreated, this,
            [this](int id, int& newId) { runGuarded([&] { tx1TableCreated(id, newId); }); }, Qt::DirectConnection);
    // tx1KeyPress may set key to 0, and tx1TableCreated writes newId. Only a direct connection
    // lets these writes reach the variables the control passed before the signal returns.
    connect(tx1, &TTextControl::OnKeyPress, this, [this](int& key) { runGuarded([&] { tx1KeyPress(key); }); },
            Qt::DirectConnection);
}

TfrmTx::~TfrmTx() = default;

// Creates an action owned by the window. The tooltip is the hint, or the text with its '&' removed
// when no hint is given, so "&Esci" gives "Esci". An icon name becomes the resource
// ":/editor/<name>.png"; an empty name leaves the action without an icon.
QAction* TfrmTx::action(const QString& name, const QString& text, const QString& hint, const QString& icon)
{
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    a->setToolTip(hint.isEmpty() ? QString(text).remove(QLatin1Char('&')) : hint);
    if (!icon.isEmpty())
        a->setIcon(QIcon(QStringLiteral(":/editor/%1.png").arg(icon)));
    return a;
}

void TfrmTx::buildActions()
{
    Salva1 = action(QStringLiteral("Salva1"), QStringLiteral("Salva"), QStringLiteral("Salva documento"), QStringLiteral("document-save"));
    Salva1->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F12), QKeySequence(Qt::CTRL | Qt::Key_S)});
    connect(Salva1, &QAction::triggered, this, command(this, &TfrmTx::salvaClick));
    Stampa1 = action(QStringLiteral("Stampa1"), QStringLiteral("Stampa"), {}, QStringLiteral("document-print"));
    Stampa1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(Stampa1, &QAction::triggered, this, command(this, &TfrmTx::btnstampaClick));
    Impostastampante1 = action(QStringLiteral("Impostastampante1"), QStringLiteral("Imposta stampante"), {}, QStringLiteral("document-properties"));
    connect(Impostastampante1, &QAction::triggered, this, command(this, &TfrmTx::Impostastampante1Click));
    ImportadaformatoWord1 = action(QStringLiteral("ImportadaformatoWord1"), QStringLiteral("Importa da formato Word"), {}, QStringLiteral("document-open"));
    connect(ImportadaformatoWord1, &QAction::triggered, this, command(this, &TfrmTx::btnWordImpClick));
    EsportainWord1 = action(QStringLiteral("EsportainWord1"), QStringLiteral("Esporta in formato Word"), {}, QStringLiteral("document-save-as"));
    connect(EsportainWord1, &QAction::triggered, this, command(this, &TfrmTx::btnWordExpClick));
    Inserisciimmagine1 = action(QStringLiteral("Inserisciimmagine1"), QStringLiteral("Inserisci immagine"), {}, QStringLiteral("image-x-generic"));
    connect(Inserisciimmagine1, &QAction::triggered, this, command(this, &TfrmTx::btnInsertImageClick));
    Paragrafo1 = action(QStringLiteral("Paragrafo1"), QStringLiteral("Paragrafo"), QStringLiteral("Impostazione rientri"), QStringLiteral("format-indent-more"));
    connect(Paragrafo1, &QAction::triggered, this, command(this, &TfrmTx::btnParClick));
    Impostazionerientri1 = action(QStringLiteral("Impostazionerientri1"), QStringLiteral("Impostazione rientri .."), {});
    connect(Impostazionerientri1, &QAction::triggered, this, command(this, &TfrmTx::btnParClick));
    Annulla1 = action(QStringLiteral("Annulla1"), QStringLiteral("Annulla"), QStringLiteral("Annulla l'ultima modifica"));
    Annulla1->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    Annulla1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(Annulla1, &QAction::triggered, this, command(this, &TfrmTx::annullaClick));
    Ripristina1 = action(QStringLiteral("Ripristina1"), QStringLiteral("Ripristina"), QStringLiteral("Ripristina la modifica annullata"));
    Ripristina1->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    Ripristina1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    connect(Ripristina1, &QAction::triggered, this, command(this, &TfrmTx::ripristinaClick));
    Copia1 = action(QStringLiteral("Copia1"), QStringLiteral("Copia"), {}, QStringLiteral("edit-copy"));
    Copia1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(Copia1, &QAction::triggered, this, command(this, &TfrmTx::copiaClick));
    Incolla1 = action(QStringLiteral("Incolla1"), QStringLiteral("Incolla"), {}, QStringLiteral("edit-paste"));
    Incolla1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    connect(Incolla1, &QAction::triggered, this, command(this, &TfrmTx::pastClick));
    actCut = action(QStringLiteral("actCut"), QStringLiteral("Taglia"), {}, QStringLiteral("edit-cut"));
    connect(actCut, &QAction::triggered, this, command(this, &TfrmTx::cutClick));
    // The menu entry acts like its button, so that its shortcut Ctrl+X cuts.
    Taglia1 = action(QStringLiteral("Taglia1"), QStringLiteral("Taglia"), {});
    Taglia1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    connect(Taglia1, &QAction::triggered, this, command(this, &TfrmTx::cutClick));
    Trova1 = action(QStringLiteral("Trova1"), QStringLiteral("Trova ..."), QStringLiteral("Cerca Testo"), QStringLiteral("edit-find"));
    Trova1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(Trova1, &QAction::triggered, this, command(this, &TfrmTx::findClick));
    TrovaSuccessivo1 = action(QStringLiteral("TrovaSuccessivo1"), QStringLiteral("Trova successivo"), {});
    TrovaSuccessivo1->setShortcut(QKeySequence(Qt::Key_F3));
    connect(TrovaSuccessivo1, &QAction::triggered, this, command(this, &TfrmTx::findNextClick));
    Sostituisci1 = action(QStringLiteral("Sostituisci1"), QStringLiteral("Sostituisci ..."), QStringLiteral("Trova e sostituisci"));
    Sostituisci1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(Sostituisci1, &QAction::triggered, this, command(this, &TfrmTx::replaceDialogClick));
    Uscita1 = action(QStringLiteral("Uscita1"), QStringLiteral("&Esci"), QStringLiteral("Chiudi"), QStringLiteral("system-log-out"));
    connect(Uscita1, &QAction::triggered, this, command(this, &TfrmTx::esceClick));
    Inserisci1 = action(QStringLiteral("Inserisci1"), QStringLiteral("Inserisci"), QStringLiteral("IUnserisci tabella"), QStringLiteral("x-office-spreadsheet"));
    connect(Inserisci1, &QAction::triggered, this, command(this, &TfrmTx::btninstableClick));
    actFormatTable = action(QStringLiteral("actFormatTable"), QStringLiteral("Formatta tabella"), {});
    actFormatTable->setIcon(drawnTableIcon(false));
    connect(actFormatTable, &QAction::triggered, this, command(this, &TfrmTx::ToolButton3Click));
    Formatta1 = action(QStringLiteral("Formatta1"), QStringLiteral("Formatta"), {});
    connect(Formatta1, &QAction::triggered, this, command(this, &TfrmTx::ToolButton3Click));
    actGrid = action(QStringLiteral("actGrid"), QStringLiteral("Visualizza griglia tabella"), {});
    actGrid->setIcon(drawnTableIcon(true));
    actGrid->setCheckable(true);
    connect(actGrid, &QAction::triggered, this, command(this, &TfrmTx::btngridClick));
    Visualizzagriglia1 = action(QStringLiteral("Visualizzagriglia1"), QStringLiteral("Visualizza griglia"), {});
    Visualizzagriglia1->setCheckable(true);
    // The menu's check mark follows the grid button rather than its own state. It flips actGrid,
    // and btngridClick applies actGrid's state to the control and copies it back onto this entry,
    // so both show the same.
    connect(Visualizzagriglia1, &QAction::triggered, this, [this] {
        runGuarded([this] {
            actGrid->setChecked(!actGrid->isChecked());
            btngridClick();
        });
    });

    using Handler = void (TfrmTx::*)();
    // Handlers in the order of the zoom steps: i = 0 gives the action "N501" labelled "50%" with
    // N501Click, and i = 7 gives "N1201", "120%" and N1201Click.
    const Handler zoomHandlers[] = {&TfrmTx::N501Click, &TfrmTx::N601Click, &TfrmTx::N701Click, &TfrmTx::N801Click,
                                    &TfrmTx::N901Click, &TfrmTx::N1001Click, &TfrmTx::N1101Click, &TfrmTx::N1201Click};
    for (int i = 0; i < 8; ++i) {
        const int percent = 50 + 10 * i;
        zoomActions[i] = action(QStringLiteral("N%1").arg(percent) + QStringLiteral("1"), QStringLiteral("%1%").arg(percent), {});
        connect(zoomActions[i], &QAction::triggered, this, command(this, zoomHandlers[i]));
    }

    // Ten merge-field commands, kept in mergeActions in this order. buildToolBars names their
    // buttons from a second list that must keep the same order, since it matches the two by index.
    const std::tuple<const char*, const char*, Handler> merge[] = {
        {"btncomune", "Comune", &TfrmTx::btncomuneClick}, {"btnprov", "Prov", &TfrmTx::btnprovClick},
        {"btncitta", "Città", &TfrmTx::btncittaClick},     {"btnvia", "Via", &TfrmTx::btnviaClick},
        {"btnnum", "N.", &TfrmTx::btnnumClick},            {"btnTel", "Tel.", &TfrmTx::btnTelClick},
        {"btnfax", "Fax", &TfrmTx::btnfaxClick},           {"btnmail", "e-Mail", &TfrmTx::btnmailClick},
        {"btnservizio", "servizio", &TfrmTx::btnservizioClick}, {"Button1", "Footer", &TfrmTx::Button1Click},
    };
    int i = 0;
    for (const auto& [name, caption, handler] : merge) {
        QAction* a = action(QStringLiteral("act_") + QString::fromLatin1(name), QString::fromUtf8(caption), {});
        a->setVisible(false); // authoring commands: no command of the program shows them
        connect(a, &QAction::triggered, this, command(this, handler));
        mergeActions[i++] = a;
    }
    // Created here, before buildMenus and buildToolBars add its entries to the Tabelle menu and
    // the table bar.
    tableCommands = new TableCommands(tx1, this);
}

void TfrmTx::buildMenus()
{
    QMenu* documento = menuBar()->addMenu(QStringLiteral("&Documento"));
    documento->setObjectName(QStringLiteral("Documento1"));
    documento->addAction(Paragrafo1);
    documento->addSeparator();
    documento->addAction(Salva1);
    // sepSalva and the other separators stored in this function are hidden along with the editing
    // entries by ApplyEditState, so a read-only window shows no separators left between hidden
    // entries.
    sepSalva = documento->addSeparator();
    documento->addAction(Impostastampante1);
    documento->addAction(Stampa1);
    documento->addSeparator();
    documento->addAction(EsportainWord1);
    documento->addAction(ImportadaformatoWord1);
    documento->addAction(Inserisciimmagine1);
    documento->addSeparator();
    documento->addAction(Uscita1);

    QMenu* modifica = menuBar()->addMenu(QStringLiteral("&Modifica"));
    modifica->setObjectName(QStringLiteral("Modifica1"));
    modifica->addAction(Annulla1);
    modifica->addAction(Ripristina1);
    sepRipristina = modifica->addSeparator();
    modifica->addAction(Taglia1);
    modifica->addAction(Copia1);
    modifica->addAction(Incolla1);
    sepIncolla = modifica->addSeparator();
    modifica->addAction(Trova1);
    modifica->addAction(TrovaSuccessivo1);
    modifica->addAction(Sostituisci1);
    // ControlloOrtografico1 comes from buildSpellingAction, which the constructor runs before this
    // function.
    modifica->addAction(ControlloOrtografico1);
    sepTrova = modifica->addSeparator();
    QMenu* zoom = modifica->addMenu(QStringLiteral("Zoom"));
    zoom->setObjectName(QStringLiteral("Zoom1"));
    for (QAction* a : zoomActions)
        zoom->addAction(a);

    buildListMenu();

    Tabelle = menuBar()->addMenu(QStringLiteral("Tabelle"));
    Tabelle->setObjectName(QStringLiteral("Tabelle1"));
    Tabelle->addAction(Inserisci1);
    // The table commands follow Inserisci1 and come before the format and grid entries.
    tableCommands->addToMenu(Tabelle);
    Tabelle->addSeparator();
    Tabelle->addAction(Formatta1);
    Tabelle->addAction(Visualizzagriglia1);
    Tabelle->addSeparator();
    Tabelle->addAction(Impostazionerientri1);
}

// Adds the action to the bar and names the button the bar created for it. The result is null when
// that widget is not a QToolButton; nothing is named then, so callers must check the result before
// using it.
QToolButton* TfrmTx::toolButton(QToolBar* bar, QAction* a, const QString& name)
{
    bar->addAction(a);
    auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a));
    if (b)
        b->setObjectName(name);
    return b;
}

void TfrmTx::buildToolBars()
{
    // A fixed-width empty widget used as spacing between groups of buttons.
    auto gap = [](QToolBar* bar, int width) {
        auto* w = new QWidget(bar);
        w->setFixedWidth(width);
        bar->addWidget(w);
    };
    QToolBar* row1 = addToolBar(QStringLiteral("Documento"));
    row1->setObjectName(QStringLiteral("ToolBar1"));
    row1->setMovable(false);
    toolButton(row1, Salva1, QStringLiteral("salva"));
    toolButton(row1, Stampa1, QStringLiteral("btnstampa"));
    toolButton(row1, Impostastampante1, QStringLiteral("btnPrintSetup"));
    toolButton(row1, ImportadaformatoWord1, QStringLiteral("btnWordImp"));
    toolButton(row1, EsportainWord1, QStringLiteral("btnWordExp"));
    toolButton(row1, Inserisciimmagine1, QStringLiteral("btnInsertImage"));
    toolButton(row1, Paragrafo1, QStringLiteral("btnPar"));
    gap(row1, 12);
    toolButton(row1, Annulla1, QStringLiteral("btnUndo"));
    toolButton(row1, Ripristina1, QStringLiteral("btnRedo"));
    toolButton(row1, Copia1, QStringLiteral("copia"));
    toolButton(row1, Incolla1, QStringLiteral("past"));
    toolButton(row1, actCut, QStringLiteral("cut"));
    toolButton(row1, Trova1, QStringLiteral("find"));

    // Each break puts the next tool bar on a row of its own, so the three bars stack.
    addToolBarBreak();
    QToolBar* row2 = addToolBar(QStringLiteral("Visualizza"));
    row2->setObjectName(QStringLiteral("ToolBar2"));
    row2->setMovable(false);
    gap(row2, 8);
    zoo = new QComboBox(row2);
    zoo->setObjectName(QStringLiteral("zoo"));
    for (const char* t : kZoomTexts)
        zoo->addItem(QString::fromLatin1(t));
    // Index 5 is "100%", the zoom zooChange gives for it (50 + 10 * 5) and the one FormShow sets
    // again.
    zoo->setCurrentIndex(5);
    zoo->setToolTip(QStringLiteral("Zoom"));
    row2->addWidget(zoo);
    // activated is emitted only for a choice the user makes, so setCurrentIndex in FormShow and
    // zoomMenu does not run zooChange again.
    connect(zoo, &QComboBox::activated, this, command(this, &TfrmTx::zooChange));
    gap(row2, 12);
    toolButton(row2, Uscita1, QStringLiteral("ToolButton1"));
    const char* const mergeNames[] = {"btncomune", "btnprov", "btncitta", "btnvia", "btnnum",
                                      "btnTel", "btnfax", "btnmail", "btnservizio", "Button1"};
    // Names are matched to mergeActions by index, in the order set in buildActions. The merge
    // actions have no icons, so their buttons show only the caption, and the buttons stay hidden
    // as long as their actions are hidden.
    for (int i = 0; i < 10; ++i)
        if (QToolButton* b = toolButton(row2, mergeActions[i], QString::fromLatin1(mergeNames[i])))
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);

    addToolBarBreak();
    tbgrid = addToolBar(QStringLiteral("Tabelle"));
    tbgrid->setObjectName(QStringLiteral("tbgrid"));
    tbgrid->setMovable(false);
    toolButton(tbgrid, Inserisci1, QStringLiteral("btninstable"));
    toolButton(tbgrid, actFormatTable, QStringLiteral("ToolButton3"));
    toolButton(tbgrid, actGrid, QStringLiteral("btngrid"));
    // ApplyEditState hides the whole bar, table commands included, when the document is read-only.
    tableCommands->addToBar(tbgrid);
}

// ---------------------------------------------------------------- window events

void TfrmTx::showEvent(QShowEvent* e)
{
    // The base class runs first; FormShow then loads only if a load is pending.
    QMainWindow::showEvent(e);
    runGuarded([this] { FormShow(); });
}

bool TfrmTx::event(QEvent* e)
{
    // Qt handles the event first and its result is returned unchanged; window activation also runs
    // FormActivate.
    const bool result = QMainWindow::event(e);
    if (e->type() == QEvent::WindowActivate)
        runGuarded([this] { FormActivate(); });
    return result;
}

// closes starts true, and only FormClose's answer changes it.
void TfrmTx::closeEvent(QCloseEvent* e)
{
    bool closes = true;
    runGuarded([&] { closes = FormClose(); });
    if (closes)
        e->accept();
    else
        e->ignore();
}

// Runs on every show but acts only when OpenPending is set, which FormClose does, so a window
// shown again without being closed keeps its text. It sets the wait cursor, which FormActivate
// takes back, resets the table numbering, sets the zoom to 100 and the grid to off, and applies
// Editable to the control and the menus. It then loads DocumentFile; a failed load empties the
// window.
void TfrmTx::FormShow()
{
    if (!OpenPending)
        return;
    if (!m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    OpenPending = false;
    // tx1TableCreated hands out table ids from this value, so each opened document starts its
    // numbering anew.
    NextTableId = 10;
    tx1->setButtonBarHandle(bb1);
    tx1->setRulerHandle(ruler1);
    zoo->setCurrentIndex(5);
    tx1->setZoomFactor(100);
    tx1->setTableGridLines(false);
    actGrid->setChecked(false);
    Visualizzagriglia1->setChecked(false);
    tx1->setFocus();
    // Edit mode is 0 when Editable and 1 otherwise; showEmptyAfterFailedLoad uses 1 for its
    // read-only page.
    tx1->setEditMode(Editable ? 0 : 1);
    ApplyEditState(Editable);
    if (!LoadFile(DocumentFile, 3))
        showEmptyAfterFailedLoad();
}

// The control must not go on showing the document opened before under this
// caption: saving would write that other text over this one. An empty,
// read-only page is shown instead and nothing is ever saved.
void TfrmTx::showEmptyAfterFailedLoad()
{
    // Editable and Modified are cleared so that neither the save command nor FormClose's question
    // can write this empty page over the stored file, and ApplyEditState(false) hides the save
    // entries. m_loadError holds LoadFile's reason for the message.
    tx1->document().clear();
    tx1->setSelStart(0);
    Editable = false;
    tx1->setEditMode(1);
    ApplyEditState(false);
    Modified = false;
    Saved = false;
    errorBox(QStringLiteral("Il documento non può essere aperto:\r%1\r\r"
                            "La finestra resta vuota e in sola lettura; il documento salvato non viene modificato.")
                 .arg(m_loadError));
}

void TfrmTx::FormActivate()
{
    if (m_activating)
        return; // the pending messages below may activate us again
    m_activating = true;
    // Clears m_activating whenever the function leaves, by return or by exception, so one failed
    // activation does not block every later one.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_activating};
    tx1->hide();
    processMessages();
    tx1->show();
    processMessages();
    // Merge fields are filled on every activation, so values changed in entityData() while another
    // window was active show up when the editor comes back.
    FillMergeFields();
    tx1->setFocus();
    showStatus();
    // Takes back the wait cursor FormShow set for the load.
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
}

// Returns whether the window may close: Yes saves, No drops the edits, and any other answer keeps
// the window open. OpenPending is set on each close that goes ahead, so the next show reloads
// DocumentFile from disk.
bool TfrmTx::FormClose()
{
    if (Modified) {
        // "Annulla" (also Esc and the box's close button) keeps the editor
        // open with its text: one key must not throw the edits away.
        const int answer = messageBox(QStringLiteral("Salva modifiche"), QStringLiteral("Salvare le modifiche ?"),
                                      MessageIcon::Question, mbYes | mbNo | mbCancel, mbYes);
        if (answer != mbYes && answer != mbNo)
            return false;
        if (answer == mbYes) {
            HourGlass wait;
            SaveFile(DocumentFile);
        }
    }
    OpenPending = true;
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
    return true;
}

// ---------------------------------------------------------------- load and save

bool TfrmTx::LoadFile(const QString& file, int format)
{
    // Flags and the last error are reset first, so a failed load leaves Modified false and
    // m_loadError holding the reason for showEmptyAfterFailedLoad.
    Modified = false;
    Saved = false;
    m_loadError.clear();
    try {
        // The own format starts with a header of doc::kHeaderSize bytes carrying the page setup.
        // The page goes to the control before the document, which is read from documentOffset on.
        if (format == doc::OwnFormat) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) {
                m_loadError = QStringLiteral("il file \"%1\" non può essere letto (%2).").arg(file, f.errorString());
                return false;
            }
            const QByteArray leading = f.read(doc::kHeaderSize);
            f.close();
            const doc::FileHeader h = doc::decodeHeader(leading);
            tx1->setPageMarginL(h.page.marginLeft);
            tx1->setPageMarginT(h.page.marginTop);
            tx1->setPageMarginR(h.page.marginRight);
            tx1->setPageMarginB(h.page.marginBottom);
            tx1->setPageHeight(h.page.height);
            tx1->setPageWidth(h.page.width);
            tx1->LoadDocument(file, h.documentOffset, doc::OwnFormat, false);
        } else {
            tx1->LoadDocument(file, 0, format, false);
            using Setter = void (TTextControl::*)(int);
            // Attributes 0 to 5 hold the width, the height and the left, top, right and bottom
            // margins, the order in which SaveFile and btnWordExpClick write them. Only positive
            // values are taken, so a file without them keeps the control's current page.
            const Setter setters[] = {&TTextControl::setPageWidth,   &TTextControl::setPageHeight,
                                      &TTextControl::setPageMarginL, &TTextControl::setPageMarginT,
                                      &TTextControl::setPageMarginR, &TTextControl::setPageMarginB};
            for (int i = 0; i < 6; ++i)
                if (const int v = tx1->DocumentAttribute(i); v > 0)
                    (tx1->*setters[i])(v);
            tx1->setSelStart(0);
            tx1->setViewMode(2);
            // Cleared again after the load, so that no change signal raised by the load leaves the
            // fresh document marked as modified.
            Modified = false;
        }
        return true;
    } catch (const std::exception& e) {
        m_loadError = errorText(e);
        return false;
    }
}

void TfrmTx::SaveFile(const QString& file)
{
    try {
        // The format follows the file name alone. Only the own format gets the header; any other
        // format carries the page through the document attributes.
        const doc::Format format = doc::formatForFileName(file);
        if (format == doc::OwnFormat) {
            // Written under a fresh name beside the file and renamed over it,
            // so that a failure never leaves a file with a header and half a
            // document, and no link put beside it is ever written through.
            doc::PageSetup page;
            page.marginLeft = tx1->PageMarginL();
            page.marginTop = tx1->PageMarginT();
            page.marginRight = tx1->PageMarginR();
            page.marginBottom = tx1->PageMarginB();
            page.height = tx1->PageHeight();
            page.width = tx1->PageWidth();
            // Header and document are built in memory first and written by writeFileSafely in one
            // call, with permission bits 0666.
            const QByteArray bytes = doc::encodeHeader(page) + doc::save(tx1->document(), doc::OwnFormat);
            QString why;
            if (!writeFileSafely(file, bytes, 0666, &why))
                throw Error(why);
        } else {
            // Stored where LoadFile reads them back: 0 width, 1 height, 2 to 5 left, top, right
            // and bottom margin.
            tx1->setDocumentAttribute(0, tx1->PageWidth());
            tx1->setDocumentAttribute(1, tx1->PageHeight());
            tx1->setDocumentAttribute(2, tx1->PageMarginL());
            tx1->setDocumentAttribute(3, tx1->PageMarginT());
            tx1->setDocumentAttribute(4, tx1->PageMarginR());
            tx1->setDocumentAttribute(5, tx1->PageMarginB());
            tx1->SaveDocument(file, 0, format, false);
        }
        // Reached only after a successful write; on any std::exception the flags stay as they were
        // and the error box names the file.
        Modified = false;
        Saved = true;
    } catch (const std::exception&) {
        errorBox(QStringLiteral("Errore salvando il documento ") + file);
    }
}

void TfrmTx::errorBox(const QString& text) { messageBox(applicationTitle(), text, MessageIcon::Critical, mbOK, mbOK); }

// Shows or hides everything that changes the document. Separators are actions too, so they are
// hidden together with the entries around them. The spelling entry also needs the control's spell
// checker, and tableCommands->update() then enables its commands for the new mode.
void TfrmTx::ApplyEditState(bool editable)
{
    tbgrid->setVisible(editable);
    Tabelle->menuAction()->setVisible(editable);
    Formato->menuAction()->setVisible(editable);
    tableCommands->update();
    for (QAction* a : {Paragrafo1, Salva1, actCut, Copia1, Incolla1, Inserisciimmagine1, Taglia1, Annulla1, Ripristina1, Sostituisci1, sepRipristina, sepSalva, sepIncolla, sepTrova})
        a->setVisible(editable);
    ControlloOrtografico1->setVisible(editable && tx1->spellCheckAvailable());
    applyPageEditState(editable);
}

// ---------------------------------------------------------------- commands

void TfrmTx::salvaClick()
{
    HourGlass wait;
    SaveFile(DocumentFile);
    showStatus();
}

void TfrmTx::btnstampaClick()
{
    tx1->setPrintZoom(100);
    const int pages = tx1->CurrentPages();
    PrintRequest request;
    request.printer = &m_printer;
    request.minPage = 0;
    request.maxPage = pages;
    request.fromPage = 1;
    request.toPage = pages;
    if (!dialogs().print(request))
        return;
    // A range reaching outside the document prints the pages it holds.
    const int first = request.allPages ? 1 : std::max(1, request.fromPage);
    // Example with 5 pages: a range of 3 to 9 prints pages 3 to 5, a range of 0 to 2 prints pages
    // 1 and 2, and all pages prints 1 to 5.
    const int last = request.allPages ? pages : std::min(pages, request.toPage);
    printPages(*tx1, m_printer, first, last);
}

void TfrmTx::Impostastampante1Click() { dialogs().printerSetup(&m_printer); }

void TfrmTx::btnWordImpClick()
{
    // No is the default answer, so Enter keeps the current document.
    if (messageBox(QStringLiteral("Attenzione"), QStringLiteral("Il documento corrente andrà\rperso. Continuare comunque?"),
                   MessageIcon::Warning, mbYes | mbNo, mbNo) != mbYes)
        return;
    FileRequest request;
    request.kind = FileRequest::Open;
    request.caption = QStringLiteral("Importazione da Formato Word");
    request.filter = kWordFilter;
    request.defaultExt = QStringLiteral("doc");
    const auto name = dialogs().file(request);
    if (!name)
        return;
    LoadFile(*name, doc::Word);
    showStatus();
}

void TfrmTx::btnWordExpClick()
{
    FileRequest request;
    request.kind = FileRequest::Save;
    request.caption = QStringLiteral("Esportazione in formato Word");
    request.filter = kWordFilter;
    request.defaultExt = QStringLiteral("doc");
    request.fileName = QStringLiteral("Senza nome");
    auto name = dialogs().file(request);
    if (!name)
        return;
    // The type chosen in the dialog wins over the ending it added itself.
    const QFileInfo info(*name);
    auto endsIn = [&](const char* suffix) { return info.suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0; };
    const bool docx = request.filterIndex == kFilterDocx || endsIn("docx");
    const bool rtf = !docx && (request.filterIndex == kFilterRtf || endsIn("rtf"));
    if (docx && !endsIn("docx"))
        name = endsIn("doc") ? *name + QLatin1Char('x') : *name + QStringLiteral(".docx");
    if (rtf && !endsIn("rtf"))
        name = endsIn("doc") ? info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".rtf")
                             : *name + QStringLiteral(".rtf");
    try {
        // Page size and margins go into attributes 0 to 5, where LoadFile looks for them on
        // import.
        tx1->setDocumentAttribute(0, tx1->PageWidth());
        tx1->setDocumentAttribute(1, tx1->PageHeight());
        tx1->setDocumentAttribute(2, tx1->PageMarginL());
        tx1->setDocumentAttribute(3, tx1->PageMarginT());
        tx1->setDocumentAttribute(4, tx1->PageMarginR());
        tx1->setDocumentAttribute(5, tx1->PageMarginB());
        // Word 2007 for .docx, otherwise the RTF that every Word opens as a .doc.
        if (docx)
            tx1->SaveDocx(*name);
        else if (rtf)
            tx1->SaveDocument(*name, 0, doc::Rtf, false);
        else
            tx1->SaveDocument(*name, 0, doc::Word, false);
    } catch (const std::exception&) {
        errorBox(QStringLiteral("Errore esportando il documento ") + *name);
    }
}

void TfrmTx::btnInsertImageClick()
{
    FileRequest request;
    request.kind = FileRequest::Open;
    request.caption = QStringLiteral("Inserisci immagine");
    request.filter = tx1->ImageFilters();
    request.filterIndex = 1;
    request.fileMustExist = true;
    const auto name = dialogs().file(request);
    if (!name)
        return;
    try {
        tx1->InsertImageFile(0, *name, -1, 100, 100, 0, 0, 0);
        // Modified follows Editable as in the change handlers; a failed insert leaves it unchanged
        // and shows the file name.
        Modified = Editable;
    } catch (const std::exception&) {
        errorBox(QStringLiteral("L'immagine non può essere inserita: ") + *name + QStringLiteral("."));
    }
}

void TfrmTx::btnParClick() { tx1->ShowParagraphDialog(); }
void TfrmTx::annullaClick() { tx1->Undo(); }
void TfrmTx::ripristinaClick() { tx1->Redo(); }
void TfrmTx::copiaClick() { tx1->ClipboardAction(2); }
void TfrmTx::pastClick() { tx1->ClipboardAction(3); }
void TfrmTx::cutClick() { tx1->ClipboardAction(1); }

void TfrmTx::findClick()
{
    // The first search uses no options. The text is also put into the find dialog, so F3 and the
    // dialog's buttons go on with it and with the dialog's options. An empty answer is stored but
    // not searched, and the next Trova successivo then asks again.
    const auto text = dialogs().input({QStringLiteral("Cerca"), QStringLiteral("Testo da cercare"), QString()});
    if (!text)
        return;
    // "Trova successivo" goes on with this text, with the dialog's options.
    frmFind->edFind->setText(*text);
    if (!text->isEmpty() && !tx1->FindText(*text, -1, 0))
        notFound(*text);
}

void TfrmTx::findNextClick()
{
    // With no text to search for yet, it asks for one instead.
    const QString text = frmFind->edFind->text();
    if (text.isEmpty()) {
        findClick();
        return;
    }
    if (!tx1->FindText(text, -1, frmFind->options()))
        notFound(text);
}

void TfrmTx::replaceDialogClick()
{
    dialogs().exec(frmFind);
}

void TfrmTx::replaceClick()
{
    const QString text = frmFind->edFind->text();
    if (text.isEmpty())
        return;
    // The first press finds, the next ones replace what was found and find on.
    tx1->ReplaceSelection(text, frmFind->edReplace->text(), frmFind->options());
    if (!tx1->FindText(text, -1, frmFind->options()))
        notFound(text);
}

void TfrmTx::replaceAllClick()
{
    const QString text = frmFind->edFind->text();
    if (text.isEmpty())
        return;
    const int count = tx1->ReplaceAll(text, frmFind->edReplace->text(), frmFind->options());
    if (count == 0)
        notFound(text);
    else
        messageBox(QStringLiteral("Sostituisci"), QStringLiteral("Sostituzioni effettuate: %1.").arg(count), MessageIcon::Information, mbOK, mbOK);
}

void TfrmTx::notFound(const QString& text)
{
    messageBox(QStringLiteral("Trova"), QStringLiteral("Il testo \"%1\" non è stato trovato.").arg(text), MessageIcon::Information, mbOK, mbOK);
}

// Index i sets 50 + 10 * i percent: 0 gives 50, 5 gives 100 and 7 gives 120. Any index outside 0
// to 7 is ignored.
void TfrmTx::zooChange(int index)
{
    if (index < 0 || index > 7)
        return;
    tx1->setZoomFactor(50 + 10 * index);
}

// Sets the combo box first, because setCurrentIndex does not emit activated and would not apply
// the zoom by itself.
void TfrmTx::zoomMenu(int index)
{
    zoo->setCurrentIndex(index);
    zooChange(index);
}

void TfrmTx::esceClick() { close(); }

void TfrmTx::btninstableClick() { dialogs().exec(frmInsertTab); }

void TfrmTx::ToolButton3Click() { tx1->ShowTableFormatDialog(); }

// actGrid has already been toggled when this runs, either by its own click or by the menu entry's
// handler. Its state goes to the control and to the menu's check mark.
void TfrmTx::btngridClick()
{
    const bool down = actGrid->isChecked();
    tx1->setTableGridLines(down);
    Visualizzagriglia1->setChecked(down);
}

// ---------------------------------------------------------------- control events

void TfrmTx::tx1Change() { Modified = Editable; }
// Each change, field or object event counts as an edit only while Editable is true, so a read-only
// window never asks to save on closing.
void TfrmTx::tx1FieldCreated(int) { Modified = Editable; }
void TfrmTx::tx1FieldDeleted(int) { Modified = Editable; }
void TfrmTx::tx1ObjectDeleted() { Modified = Editable; }

// Gives each new table the next id and advances the counter, which FormShow starts at 10: the
// first table gets 10, the next gets 11. The cast keeps the counter within the 16-bit signed
// range.
void TfrmTx::tx1TableCreated(int, int& NewTableId)
{
    NewTableId = NextTableId;
    NextTableId = qint16(NextTableId + 1);
}

// Acts only on key 8 when the caret is on a field that can be deleted. Any other key, or a caret
// outside a field, passes through unchanged. After a Yes, key is set to 0 through the direct
// connection before the field is deleted, and the document is marked modified as in the change
// handlers.
void TfrmTx::tx1KeyPress(int& key)
{
    if (key != 8)
        return;
    const int id = tx1->FieldAtInputPos();
    if (id <= 0)
        return;
    // The flag is read on the field at the caret: the field that happened to
    // be current before says nothing about the one about to be deleted.
    tx1->setFieldCurrent(id);
    if (!tx1->FieldDeleteable())
        return;
    if (messageBox(QStringLiteral("Elimina"), QStringLiteral("Eliminare il campo?"), MessageIcon::Question, mbYes | mbNo, mbNo) != mbYes)
        return;
    key = 0;
    tx1->setFieldCurrent(id);
    tx1->DeleteCurrentField(true);
    Modified = Editable;
}

// ---------------------------------------------------------------- merge fields

// The fill is not the user's work: Ctrl+Z must never turn a field back into
// its stored text. A fill that changed the text also leaves the older undo
// steps pointing at positions that moved, so the history starts again after
// it; a fill that changed nothing (every activation after the first, as a
// rule) leaves the history alone.
void TfrmTx::FillMergeFields()
{
    QTextDocument* part = tx1->activeDocument();
    const int revision = part->revision();
    fillFields();
    if (part->revision() != revision)
        part->clearUndoRedoStacks();
}

// Walks every field, from id 0 on through NextFieldId, until it returns 0 or less. A field whose
// tag has no merge key is left alone. Any other field is made current, unlocked when its key asks
// for it, and given the text mergeFieldText builds from the entity value stored under the key.
void TfrmTx::fillFields()
{
    const EntityData& data = entityData();
    int id = 0;
    while ((id = tx1->NextFieldId(id, 0)) > 0) {
        const MergeKey* key = findMergeKey(tx1->FieldTag(id));
        if (!key)
            continue;
        tx1->setFieldCurrent(id);
        if (key->unlock) {
            tx1->setFieldChangeable(true);
            tx1->setFieldDeleteable(true);
        }
        tx1->setFieldText(mergeFieldText(*key, data.value(QString::fromLatin1(key->key))));
    }
}

void TfrmTx::InsertMergeField(const QString& key)
{
    // A field cannot hold another, so insertion is refused with a message while the caret is
    // inside one.
    if (tx1->FieldAtInputPos() != 0) {
        showMessage(QStringLiteral("Un campo non può essere inserito\rall'interno di un campo"));
        return;
    }
    // A blank is typed at the caret and the caret steps back before it, so the new field is
    // followed by that blank. The field shows "[key]" and carries the key as its tag for
    // fillFields. It stays locked against change and deletion until a merge key unlocks it.
    tx1->setSelLength(0);
    tx1->setSelText(QStringLiteral(" "));
    tx1->setSelStart(tx1->SelStart() - 1);
    tx1->InsertFieldWithText(QStringLiteral("[") + key + QStringLiteral("]"));
    const int id = tx1->FieldCurrent();
    tx1->setFieldKindCode(id, 16);
    tx1->setFieldTag(id, key);
    tx1->setFieldChangeable(false);
    tx1->setFieldDeleteable(false);
    // Selects the field together with the character before it: a field from 10 to 19 gives a
    // selection starting at 9 and 10 characters long.
    tx1->setSelStart(tx1->FieldStart() - 1);
    tx1->setSelLength(tx1->FieldEnd() - tx1->FieldStart() + 1);
    tx1->setFocus();
}

void TfrmTx::WriteCaseNumberFooter()
{
    // Cancelled or empty input writes nothing.
    const auto answer = dialogs().input({QStringLiteral("Numero paratica"), QString(), QString()});
    if (!answer || answer->isEmpty())
        return;
    const QString text = caseNumberText(*answer);
    // The edit mode is saved, switched to 0 for writing and restored at the end, so the footer can
    // be written even in a read-only window. The text replaces the selection set in part 4, and
    // part 0 is made active again afterwards.
    const int editMode = tx1->EditMode();
    tx1->setEditMode(0);
    tx1->setHeaderFooter(4);
    tx1->ActivateHeaderFooterPart(4);
    tx1->setSelStart(0);
    tx1->setSelLength(-1);
    tx1->setSelText(text);
    tx1->setSelLength(0);
    tx1->ActivateHeaderFooterPart(0);
    tx1->setEditMode(editMode);
}

} // namespace orv
