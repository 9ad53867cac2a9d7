/*
 * Declares the main window class that ties the procedure tree, the three record lists and the
 * document editor to the data module's tables. Every handler works on the data module's current
 * rows: a tree change moves the procedure table to the bookmark stored in the node, the lists show
 * the matching rows, and the document commands copy the current row's document into a working file
 * for the editor. FormShow rebuilds the tree and resets the start page, both on first show and
 * after each maintenance command. Maintenance closes the archive, runs the installed dialog and
 * then reopens the archive.
 */
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orv { class Tdm; }

namespace orv::ui {

class DocumentEditor;
class FramePanel;
class ShellServices;
class StatusPanel;
class TBandGrid;
class TdlgConf;
class TdlgUserProc;
class TdlgWWWUpdate;

// The main window: procedure tree on the left, the pages "Piano dell'Opera"
// and "Archivio pratiche" on the right, menus and toolbars above, the
// authority's name in the status bar. Each handler is named after its
// control and event; every one is connected through orv::command.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // The data module, editor and shell pointers are only stored here. Most handlers check the one
    // they need for null first and do nothing when it is missing.
    TfrmMain(Tdm* dm, DocumentEditor* editor, ShellServices* shell, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Life cycle.
    void FormShow();
    void FormActivate();
    void FormClose();

    // Procedure tree.
    void BuildTree();
    // Does nothing for a null node or for one not yet placed in a tree widget.
    static void SetNodeBold(QTreeWidgetItem* node, bool bold);
    // Acts only on nodes that BuildTree tied to a procedure row; group nodes and a null node are
    // ignored.
    void TreeChange(QTreeWidgetItem* node);
    void TreeClick();
    void TreeEnter();
    void btnNodePrevClick();
    void btnNodeNextClick();
    void btnNodeExpClick();
    void btnNodeCollapseClick();

    // Pages.
    void btnDocumentiClick();
    void btnArchivioClick();
    void Documenti1Click();
    void Archiviopratiche1Click();

    // List navigation.
    void btnDocFirstClick();
    void btnDocPrevClick();
    void btnDocNextClick();
    void btnDocLastClick();
    void btnUserDocFirstClick();
    void btnUserDocPrevClick();
    void btnUserDocNextClick();
    void btnUserDocLastClick();
    void dxGridDocumentiEnter();
    void dxGridPraticheEnter();
    void dxDBGrid2Enter();

    // Documents.
    void btnDocPreviewClick();
    void btndocEditClick();
    void btnUserDocPreviewClick();
    void btnUserDocShowClick();
    // With view true the editor opens read-only; with false, changes can be saved and written
    // back.
    void OpenStandardDocument(bool view);
    void OpenCaseDocument(bool view);
    // The file is taken from the data folder and opened in place, with no working copy.
    void OpenDataFile(const QString& fileName, const QString& title, bool view);

    // Case files.
    void btnPraticaNewClick();
    void btnPraticaModClick();
    void btnPraticaDelClick();
    void btnUserDocNoteClick();
    void btnUserDocRestoreClick();

    // Other commands.
    void btnDatiEnteClick();
    void btnRiparaClick();
    void btnSalvataggioClick();
    void btnRipristinoClick();
    void btnManualeClick();
    void btnAboutClick();
    void Storicodelleversionisoftware1Click();
    void AggiornamentoviaWeb1Click();
    void RichiediassistenzaClick();
    void btnFineClick();
    void StatusBar1DrawPanel();

    // The dialog side of a maintenance command, installed by the maintenance
    // module. The handler closes the archive around it and reopens it, also
    // when it fails; a command without one stays disabled.
    enum class Maintenance { Repair, Backup, Restore };
    // Passing an empty function disables the matching toolbar button and menu entry again.
    void setMaintenanceDialog(Maintenance which, std::function<void()> run);

    TdlgConf* dlgConf() const { return m_dlgConf; }
    TdlgUserProc* dlgUserProc() const { return m_dlgUserProc; }
    TdlgWWWUpdate* dlgWWWUpdate() const { return m_dlgWWWUpdate; }
    QTreeWidget* tree() const { return m_tree; }
    // Set by BuildTree to the node whose text matches the regulation title, or null when there is
    // no such node; clicking it opens the regulation file.
    QTreeWidgetItem* regolamentoNode() const { return m_regolamentoNode; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Also calls FormActivate on each window activation, after the base class has handled the
    // event.
    bool event(QEvent* event) override;
    // Watches the tree for focus and its viewport for left-button releases.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Construction, one part of the window each.
    QWidget* buildCoolBar();
    QToolBar* buildMenuBar();
    QToolBar* buildMainToolBar();
    QToolBar* buildTitleBand();
    QToolBar* buildPageBar();
    QWidget* buildTreePanel();
    QWidget* buildPages();
    QWidget* buildStandardPage();
    QWidget* buildCasePage();
    void buildStatusBar();
    void buildMenus();
    void bindLists();
    void showCaseFileCommands();
    // The handler is a member-function pointer that the button calls on the window; the height
    // defaults to 23.
    QToolButton* sideButton(const char* name, int icon, const QString& hint, void (TfrmMain::*handler)(), int height = 23);
    QToolButton* toolButton(const char* name, int icon, const QString& hint, void (TfrmMain::*handler)());
    QAction* menuEntry(QMenu* menu, const char* name, const QString& text, int icon, void (TfrmMain::*handler)());
    void setFocusFrame(FramePanel* focused);
    QList<QTreeWidgetItem*> allNodes() const;
    void selectNode(QTreeWidgetItem* node);
    // Enables the case-file menu button on the archive page and the documents menu button on the
    // other page, never both.
    void setCaseMenusForPage(bool archivePage);
    void runMaintenance(Maintenance which);
    void reopenArchive();

    Tdm* m_dm;
    DocumentEditor* m_editor;
    ShellServices* m_shell;
    // Makes sure the shell hears of the first show only once, even though FormShow runs again
    // after each maintenance command.
    bool m_shown = false;

    QTreeWidget* m_tree = nullptr;
    QTreeWidgetItem* m_regolamentoNode = nullptr;
    // These four frames are recoloured together by setFocusFrame; all four must be built before
    // any of them takes focus.
    FramePanel* m_pnlTree = nullptr;
    FramePanel* m_pnlProc = nullptr;
    FramePanel* m_pnlUserProc = nullptr;
    FramePanel* m_pnlUserDoc = nullptr;
    TBandGrid* m_dxGridDocumenti = nullptr;
    TBandGrid* m_dxGridPratiche = nullptr;
    TBandGrid* m_dxDBGrid2 = nullptr;
    QTabWidget* m_pageControl = nullptr;
    QWidget* m_tabModulistica = nullptr;
    QWidget* m_tabArchivio = nullptr;
    QToolButton* m_btnDocumenti = nullptr;
    QToolButton* m_btnArchivio = nullptr;
    QToolButton* m_btnMenuDocumenti = nullptr;
    QToolButton* m_btnMenuPratiche = nullptr;
    QToolButton* m_btnPraticaNew = nullptr;
    QAction* m_actDocumenti = nullptr;
    QAction* m_actArchivio = nullptr;
    QStatusBar* m_statusBar = nullptr;
    StatusPanel* m_statusPanel = nullptr;

    QMenu* m_menuImpostazioni = nullptr;
    QMenu* m_menuDocumenti = nullptr;
    QMenu* m_menuPratiche = nullptr;
    QMenu* m_menuUtilita = nullptr;
    QMenu* m_menuHelp = nullptr;

    // Indexed by the Maintenance value: Repair 0, Backup 1, Restore 2. The name tables in
    // setMaintenanceDialog must keep this same order.
    std::function<void()> m_maintenance[3];
    TdlgConf* m_dlgConf = nullptr;
    TdlgUserProc* m_dlgUserProc = nullptr;
    TdlgWWWUpdate* m_dlgWWWUpdate = nullptr;
};

} // namespace orv::ui
