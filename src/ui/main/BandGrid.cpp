/*
 * Builds a read-only list widget: a bold caption label stacked above a QTableView whose vertical
 * header is replaced by a narrow indicator that draws a triangle beside the current row instead of
 * row numbers. bind() attaches a model and an optional outside selection model, applies design
 * column widths, and links the selection's current-row changes to a repaint of the indicator. An
 * event filter on the view turns focus-in into entered() and an unmodified Enter on a valid
 * current row into doubleClicked(), the same signal a mouse double click emits.
 */
#include "ui/main/BandGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orv::ui {
namespace {

// The row indicator: a narrow column that marks the current row with a
// small triangle instead of numbering the rows.
class RowIndicator : public QHeaderView {
public:
    explicit RowIndicator(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

protected:
    // Every section gets the button fill plus a right and a bottom line; save and restore keep the
    // brush and pen changes from reaching the next section painted.
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override
    {
        p->save();
        p->fillRect(rect, palette().button());
        p->setPen(palette().mid().color());
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        const QItemSelectionModel* selection = selectionModel();
        // Before bind, or with no current index, there is no selection to match, so no triangle is
        // drawn.
        if (selection && selection->currentIndex().isValid() && selection->currentIndex().row() == logicalIndex) {
            const QPoint c = rect.center();
            // The triangle points right, 4 pixels wide and 8 high around the section centre, which
            // fits the 14-pixel header width set below.
            const QPolygon triangle({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()), QPoint(c.x() - 2, c.y() + 4)});
            p->setBrush(Qt::black);
            p->setPen(Qt::NoPen);
            p->drawPolygon(triangle);
        }
        p->restore();
    }
};

} // namespace

TBandGrid::TBandGrid(const QString& name, QWidget* parent)
    : QWidget(parent), m_band(new QLabel(this)), m_view(new QTableView(this))
{
    setObjectName(name);
    m_view->setObjectName(name + QStringLiteral("View"));
    m_band->setObjectName(name + QStringLiteral("Band"));
    QFont bandFont(QStringLiteral("Tahoma"), 9);
    bandFont.setBold(true);
    m_band->setFont(bandFont);
    m_band->setStyleSheet(QStringLiteral(
        "QLabel { color: navy; background: palette(button); border: 1px solid palette(mid);"
        " padding: 2px 4px; }"));

    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAlternatingRowColors(false);
    m_view->setVerticalHeader(new RowIndicator(m_view));
    m_view->verticalHeader()->setVisible(true);
    m_view->verticalHeader()->setDefaultSectionSize(20);
    m_view->verticalHeader()->setFixedWidth(14);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    // The height comes from the font, not from the sections' size hints,
    // which carry design widths only.
    m_view->horizontalHeader()->setFixedHeight(QFontMetrics(m_view->font()).height() + 8);
    m_view->setWordWrap(true);
    m_view->setStyleSheet(QStringLiteral("QHeaderView::section:horizontal { color: navy; }"));
    // The filter is on the view itself, so eventFilter reacts only when the watched object is
    // m_view.
    m_view->installEventFilter(this);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this] { emit doubleClicked(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_band);
    layout->addWidget(m_view, 1);
}

QString TBandGrid::bandCaption() const { return m_band->text(); }

void TBandGrid::setBandCaption(const QString& caption) { m_band->setText(caption); }

void TBandGrid::bind(QAbstractItemModel* model, QItemSelectionModel* selection, const QList<int>& widths,
                     const QList<bool>& fixed)
{
    m_view->setModel(model);
    if (selection)
        m_view->setSelectionModel(selection);
    // This uses whichever selection model the view ended up with, passed in or created by
    // setModel. Without this connection the indicator would keep its old triangle until the header
    // happened to repaint.
    if (m_view->selectionModel())
        connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, m_view->verticalHeader()->viewport(),
                qOverload<>(&QWidget::update));
    QHeaderView* header = m_view->horizontalHeader();
    for (int i = 0; i < widths.size(); ++i) {
        m_view->setColumnWidth(i, widths[i]);
        // The last column's resize mode is left alone and it is stretched to the width.
        // fixed.value(i) gives false past the list's end, so such columns are Interactive.
        // Example: widths {80,120,200} with fixed {true} gives column 0 Fixed, column 1
        // Interactive and column 2 stretched.
        if (i + 1 < widths.size())
            header->setSectionResizeMode(i, fixed.value(i) ? QHeaderView::Fixed : QHeaderView::Interactive);
    }
}

bool TBandGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::FocusIn)
        emit entered();
    // Enter on a row does what a double click does.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Masking out KeypadModifier lets the keypad Enter count as unmodified, while Shift or
        // Ctrl with Enter pass on. Returning true keeps the view from also handling the key.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && m_view->currentIndex().isValid()) {
            emit doubleClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orv::ui
