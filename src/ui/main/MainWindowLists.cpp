// The three lists of the main window: their columns and rows, and the
// buttons that walk them.
#include "ui/main/MainWindow.h"

#include "data/Tdm.h"
#include "ui/main/BandGrid.h"
#include "ui/main/Icons.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QTimer>

#include <functional>

namespace orv::ui {

namespace {

// The design widths, widened where this machine's fonts need more room for
// a whole date or chapter number than the fonts the widths were drawn for.
void bindGrid(TBandGrid* grid, CursorModel* model)
{
    QFont bold = grid->view()->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    QList<int> widths;
    QList<bool> fixed;
    for (const ColumnDef& c : model->columns()) {
        int width = qMax(c.width, fm.horizontalAdvance(c.header) + 14);
        if (c.kind == ColumnDef::Kind::Date)
            width = qMax(width, fm.horizontalAdvance(QStringLiteral("00/00/0000")) + 12);
        else if (c.field.compare(QLatin1String("CALC_CAPITOLO"), Qt::CaseInsensitive) == 0)
            width = qMax(width, fm.horizontalAdvance(QStringLiteral("00.00")) + 12);
        else if (c.field.compare(QLatin1String("lkCODICE_DOC"), Qt::CaseInsensitive) == 0)
            width = qMax(width, fm.horizontalAdvance(QStringLiteral("00")) + 12);
        widths << width;
        fixed << c.fixedWidth;
    }
    grid->bind(model, model->selectionModel(), widths, fixed);
}

// Calls `fit` once the list has a new size and its stretched last column has
// followed: the header resizes that column without telling anyone.
class RefitOnResize : public QObject {
public:
    RefitOnResize(QWidget* viewport, std::function<void()> fit) : QObject(viewport), m_fit(std::move(fit))
    {
        viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            QTimer::singleShot(0, this, m_fit);
        return false;
    }

private:
    std::function<void()> m_fit;
};

// Rows that grow to fit their text, re-measured whenever the range changes
// and whenever a column or the list changes width: the first measure is
// taken at the design widths, before the window has its size, and wraps
// text that fits once the columns fill the list.
void fitRowsToText(TBandGrid* grid, CursorModel* model, int minimum)
{
    QTableView* view = grid->view();
    view->verticalHeader()->setMinimumSectionSize(minimum);
    auto fit = [view] { view->resizeRowsToContents(); };
    QObject::connect(model, &QAbstractItemModel::modelReset, view, fit);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, fit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, view, fit);
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionResized, view, fit);
    new RefitOnResize(view->viewport(), fit);
}

} // namespace

void TfrmMain::bindLists()
{
    if (!m_dm)
        return;
    bindGrid(m_dxGridDocumenti, m_dm->dsDocumenti);
    bindGrid(m_dxGridPratiche, m_dm->dsUserProc);
    bindGrid(m_dxDBGrid2, m_dm->dsUserDoc);
    fitRowsToText(m_dxGridDocumenti, m_dm->dsDocumenti, 18);
    fitRowsToText(m_dxDBGrid2, m_dm->dsUserDoc, 20);
    m_dxGridPratiche->view()->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_dxGridPratiche->view()->verticalHeader()->setDefaultSectionSize(20);
    const int noteColumn = m_dm->dsUserDoc->columnOfField(QStringLiteral("NOTE"));
    if (noteColumn >= 0)
        m_dm->dsUserDoc->setHeaderIcon(noteColumn, toolbarIcon(25));
    for (storage::Table* t : {m_dm->ttUserProc, m_dm->ttUserDoc})
        connect(t, &storage::Table::visibleRowsChanged, this, &TfrmMain::showCaseFileCommands);
    showCaseFileCommands();
}

// The commands on a case file, or on one of its documents, are off while
// there is none to act on, rather than doing nothing when chosen.
void TfrmMain::showCaseFileCommands()
{
    const auto hasRows = [](storage::Table* t) { return t && t->isOpen() && !t->isEmpty(); };
    const bool caseFile = m_dm && hasRows(m_dm->ttUserProc);
    const bool document = caseFile && hasRows(m_dm->ttUserDoc);
    const auto enable = [this](std::initializer_list<const char*> names, bool on) {
        for (const char* name : names)
            for (QObject* o : findChildren<QObject*>(QLatin1String(name)))
                if (auto* a = qobject_cast<QAction*>(o))
                    a->setEnabled(on);
                else if (auto* w = qobject_cast<QWidget*>(o))
                    w->setEnabled(on);
    };
    enable({"Modificapratica1", "Eliminapratica1", "btnPraticaMod", "btnPraticaDel"}, caseFile);
    enable({"Primodocumento2", "Documentoprecedente2", "Documentosuccessivo2", "Ultimodocumento2", "Visualizzadocumento2",
            "Modificadocumento2", "Notedocumento1", "Ripristinadocumento1", "btnUserDocFirst", "btnUserDocPrev",
            "btnUserDocNext", "btnUserDocLast", "btnUserDocPreview", "btnUserDocShow", "btnUserDocNote",
            "btnUserDocRestore"},
           document);
}

namespace {
enum class Move { First, Prior, Next, Last };

// First and previous stop at the beginning, next and last at the end.
void navigate(storage::Table* t, Move move)
{
    if (!t->isOpen())
        return;
    switch (move) {
    case Move::First: if (!t->bof()) t->first(); break;
    case Move::Prior: if (!t->bof()) t->prior(); break;
    case Move::Next: if (!t->eof()) t->next(); break;
    case Move::Last: if (!t->eof()) t->last(); break;
    }
}
} // namespace

void TfrmMain::btnDocFirstClick() { if (m_dm) navigate(m_dm->ttDocumenti, Move::First); }
void TfrmMain::btnDocPrevClick() { if (m_dm) navigate(m_dm->ttDocumenti, Move::Prior); }
void TfrmMain::btnDocNextClick() { if (m_dm) navigate(m_dm->ttDocumenti, Move::Next); }
void TfrmMain::btnDocLastClick() { if (m_dm) navigate(m_dm->ttDocumenti, Move::Last); }
void TfrmMain::btnUserDocFirstClick() { if (m_dm) navigate(m_dm->ttUserDoc, Move::First); }
void TfrmMain::btnUserDocPrevClick() { if (m_dm) navigate(m_dm->ttUserDoc, Move::Prior); }
void TfrmMain::btnUserDocNextClick() { if (m_dm) navigate(m_dm->ttUserDoc, Move::Next); }
void TfrmMain::btnUserDocLastClick() { if (m_dm) navigate(m_dm->ttUserDoc, Move::Last); }

} // namespace orv::ui
