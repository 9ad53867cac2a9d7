// The procedure tree: its nodes, the procedure each leaf selects, and the
// buttons beside it.
#include "ui/main/MainWindow.h"

#include "data/Tdm.h"
#include "platform/Commands.h"
#include "platform/HourGlass.h"
#include "ui/main/BandGrid.h"
#include "ui/main/Icons.h"
#include "ui/main/ProcedureCatalogue.h"

#include <QMouseEvent>
#include <QToolButton>
#include <QTreeWidget>

namespace orv::ui {

namespace {

// Only leaves whose catalogue entry has a code carry these roles: the row id of their procedure
// row and a true flag. Headings have neither, and TreeChange ignores them.
constexpr int kBookmarkRole = Qt::UserRole;
constexpr int kHasProcedureRole = Qt::UserRole + 1;

} // namespace

void TfrmMain::SetNodeBold(QTreeWidgetItem* node, bool bold)
{
    // A node that is not yet in a tree is left alone. Only column 0 is ever styled.
    if (!node || !node->treeWidget())
        return;
    QFont f = node->font(0);
    f.setBold(bold);
    node->setFont(0, f);
}

// The catalogue is a flat list in tree order, where each entry has a level. `parents` holds the
// last node seen at each level, so a node of level n hangs under parents[n-1]. For levels 0,1,2,1
// the second level-1 node goes under the level-0 node, because the list is cut to the new node's
// level before that node is appended. Nodes without a code are made bold. Painting stays off until
// the whole tree is built.
void TfrmMain::BuildTree()
{
    HourGlass wait;
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    m_regolamentoNode = nullptr;
    storage::Table* procedures = m_dm ? m_dm->ttProcedure : nullptr;
    const bool bound = procedures && procedures->isOpen();

    QList<QTreeWidgetItem*> parents; // the last node of each level
    QTreeWidgetItem* first = nullptr;
    for (const CatalogueNode& n : procedureCatalogue()) {
        // A level with no recorded parent gives nullptr from value(), so the node becomes
        // top-level instead of failing.
        QTreeWidgetItem* parent = n.level > 0 ? parents.value(n.level - 1) : nullptr;
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        node->setText(0, QString::fromUtf8(n.text));
        node->setIcon(0, treeIcon(n.image));
        SetNodeBold(node, n.code == nullptr);
        if (n.code && bound) {
            // A missing code leaves the leaf on whatever row is current.
            procedures->locate(QStringLiteral("CODICE"), QString::fromLatin1(n.code));
            node->setData(0, kBookmarkRole, QVariant::fromValue<quint64>(procedures->bookmark().rowId));
            node->setData(0, kHasProcedureRole, true);
        }
        // The first leaf with a code becomes current once the tree is built. If there is none, the
        // current item is set to nullptr.
        if (n.code && !first)
            first = node;
        // The Regolamento node is found by its text and kept, so that TreeClick can recognise it.
        if (QLatin1String(n.text) == QLatin1String(kRegolamentoText))
            m_regolamentoNode = node;
        parents = parents.mid(0, n.level);
        parents << node;
    }
    m_tree->setUpdatesEnabled(true);
    m_tree->expandAll();
    m_tree->setCurrentItem(first);
}

// Moves ttProcedure to the leaf's stored row. It then builds the band captions of both grids from
// that row's TIPO_APPALTO and SOGLIA and the node text, and puts ttUserDoc back on its first row.
void TfrmMain::TreeChange(QTreeWidgetItem* node)
{
    if (!node || !node->data(0, kHasProcedureRole).toBool() || !m_dm)
        return;
    storage::Table* procedures = m_dm->ttProcedure;
    procedures->gotoBookmark(storage::Bookmark{node->data(0, kBookmarkRole).value<quint64>()});
    const storage::Row row = procedures->currentRow();
    const QString path = procedurePathText(row.asString(QStringLiteral("TIPO_APPALTO")),
                                           row.asString(QStringLiteral("SOGLIA")), node->text(0));
    m_dxGridDocumenti->setBandCaption(kStandardListCaptionPrefix + path);
    m_dxGridPratiche->setBandCaption(kCaseListCaptionPrefix + path);
    m_btnPraticaNew->setToolTip(QStringLiteral("Inserisci una nuova Pratica"));
    if (m_dm->ttUserDoc->isOpen())
        m_dm->ttUserDoc->first();
}

// Only a click on the node recorded during BuildTree does anything. Every other node acts through
// TreeChange.
void TfrmMain::TreeClick()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    if (node && node == m_regolamentoNode)
        OpenDataFile(QStringLiteral("Regolamento.txm"), QStringLiteral("Regolamento"), false);
}

// Focus on the tree and left-button releases on its viewport are handled inside runGuarded. The
// event is always passed on to the base class, so it still reaches the tree.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::FocusIn)
        runGuarded([this] { TreeEnter(); });
    if (watched == m_tree->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        runGuarded([this] { TreeClick(); });
    return QMainWindow::eventFilter(watched, event);
}

// Pre-order over every item, including children of collapsed nodes, so the previous and next
// buttons can step into hidden branches. selectNode expands their ancestors.
QList<QTreeWidgetItem*> TfrmMain::allNodes() const
{
    QList<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        nodes << *it;
    return nodes;
}

void TfrmMain::selectNode(QTreeWidgetItem* node)
{
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    m_tree->setCurrentItem(node);
    m_tree->scrollToItem(node);
}

void TfrmMain::btnNodePrevClick()
{
    const QList<QTreeWidgetItem*> nodes = allNodes();
    // indexOf returns -1 when nothing is current, so neither button moves then. Neither button
    // moves past the first or the last node either.
    const int i = nodes.indexOf(m_tree->currentItem());
    if (i > 0)
        selectNode(nodes[i - 1]);
}

void TfrmMain::btnNodeNextClick()
{
    const QList<QTreeWidgetItem*> nodes = allNodes();
    const int i = nodes.indexOf(m_tree->currentItem());
    if (i >= 0 && i + 1 < nodes.size())
        selectNode(nodes[i + 1]);
}

namespace {
// Children are set before the node itself, so a collapsed branch keeps its inner state set as
// well.
void setExpandedRecursively(QTreeWidgetItem* node, bool expanded)
{
    for (int i = 0; i < node->childCount(); ++i)
        setExpandedRecursively(node->child(i), expanded);
    node->setExpanded(expanded);
}
} // namespace

void TfrmMain::btnNodeExpClick()
{
    if (QTreeWidgetItem* node = m_tree->currentItem())
        setExpandedRecursively(node, true);
}

void TfrmMain::btnNodeCollapseClick()
{
    if (QTreeWidgetItem* node = m_tree->currentItem())
        setExpandedRecursively(node, false);
}

} // namespace orv::ui
